// Memory of a process that decodes and shows a large tree payload, refresh after refresh, as
// the poller (decoding and preparing the rows on a thread of its own) and the main window do.
// Reports the peak resident size (VmHWM) over the decode and first refresh, and the resident size
// (VmRSS) after 1 and after 20 refreshes.
//
// Usage: tree_memory [leaves]   (default 100000)

#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <future>
#include <memory>
#include <string>

#include <QApplication>

#include "bench/bench_window.h"
#include "bench/payload_gen.h"

namespace {

constexpr int REFRESHES = 20;

// A field of /proc/self/status in megabytes.
double status_mb(const std::string& field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field + ":", 0) == 0) {
            return std::strtod(line.c_str() + field.size() + 1, nullptr) / 1024.0;
        }
    }
    return 0.0;
}

// Sets the kernel's peak to the present resident size.
bool reset_peak()
{
    std::ofstream clear_refs("/proc/self/clear_refs");
    clear_refs << "5";
    return bool(clear_refs.flush());
}

} // namespace

int main(int argc, char** argv)
{
    const int leaves = argc > 1 ? std::atoi(argv[1]) : 100000;
    korvel::bench::use_offscreen_by_default();
    QApplication app(argc, argv);
    korvel::sim::Server server(korvel::bench::tiny_estate());
    server.start();
    std::unique_ptr<korvel::MainWindow> window = korvel::bench::idle_window(server);

    // The server's answer, as the poller receives it; what made it is given back first.
    const std::string text = korvel::bench::make_tree_payload(leaves).dump();
    malloc_trim(0);
    const double before = status_mb("VmRSS");
    if (!reset_peak()) {
        std::fprintf(stderr, "cannot reset the peak through /proc/self/clear_refs\n");
        return 1;
    }

    double after_first = 0.0;
    double peak = 0.0;
    for (int refresh = 1; refresh <= REFRESHES; ++refresh) {
        // As the poller does: decode, rows and the way from the tree shown, on its thread.
        const std::shared_ptr<const korvel::TreeRows> shown =
            korvel::MainWindowAccess{*window}.shown();
        korvel::TreeUpdate update =
            std::async(std::launch::async, [&text, &shown] {
                const korvel::json payload = korvel::parse_json(text).value();
                return korvel::tree_update(
                    shown, std::make_shared<const korvel::TreeRows>(korvel::tree_rows(payload)));
            }).get();
        korvel::MainWindowAccess{*window}.show_tree(update);
        korvel::bench::settle();
        update = {};
        if (refresh == 1) {
            peak = status_mb("VmHWM");
            after_first = status_mb("VmRSS");
        }
    }
    const double after_last = status_mb("VmRSS");

    std::printf("tree payload: %d leaves, %.1f MB of text\n", leaves, double(text.size()) / 1e6);
    std::printf("RSS before the first decode:           %8.1f MB\n", before);
    std::printf("peak RSS, decode and first refresh:    %8.1f MB\n", peak);
    std::printf("RSS after 1 refresh:                   %8.1f MB\n", after_first);
    std::printf("RSS after %d refreshes:                %8.1f MB (%+.1f %% against 1)\n", REFRESHES,
                after_last, (after_last / after_first - 1.0) * 100.0);
    window.reset();
    server.stop();
    return 0;
}
