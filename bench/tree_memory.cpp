// Memory of a process that decodes and shows a large tree payload, refresh after refresh, as
// the poller (decoding and preparing the rows and records on a thread of its own) and the main
// window do. The answers alternate between two estates that differ in 1 % of their checks, so
// that every refresh is decoded and applied.
// Reports the peak resident size (VmHWM) over the decode and first refresh and over all of them,
// and the resident size (VmRSS) after 1 and after 20 refreshes. The answers wait in files, so
// that the figures are the program's.
//
// Usage: tree_memory [leaves]   (default 100000)

#include <malloc.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include <QApplication>
#include <QSignalBlocker>

#include "bench/bench_window.h"
#include "bench/payload_gen.h"
#include "support/poller_thread_access.h"
#include "support/process_status.h"

namespace {

constexpr int REFRESHES = 20;

// A field of /proc/self/status in megabytes.
double status_mb(const std::string& field)
{
    return static_cast<double>(korvel::test::process_status(field)) / 1024.0;
}

// Sets the kernel's peak to the present resident size.
bool reset_peak()
{
    std::ofstream clear_refs("/proc/self/clear_refs");
    clear_refs << "5";
    return bool(clear_refs.flush());
}

// One thread of its own for every decode, as the poller has.
class PollerLikeThread {
public:
    PollerLikeThread()
        : thread_([this] {
              std::unique_lock lock(mutex_);
              while (true) {
                  ready_.wait(lock, [this] { return job_ || stopping_; });
                  if (stopping_) {
                      return;
                  }
                  job_();
                  job_ = nullptr;
                  ready_.notify_all();
              }
          })
    {}
    ~PollerLikeThread()
    {
        {
            const std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        ready_.notify_all();
        thread_.join();
    }
    PollerLikeThread(const PollerLikeThread&) = delete;
    PollerLikeThread& operator=(const PollerLikeThread&) = delete;

    void run(std::function<void()> job)
    {
        std::unique_lock lock(mutex_);
        job_ = std::move(job);
        ready_.notify_all();
        ready_.wait(lock, [this] { return !job_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable ready_;
    std::function<void()> job_;
    bool stopping_ = false;
    std::thread thread_;
};

} // namespace

int main(int argc, char** argv)
{
    const int leaves = argc > 1 ? std::atoi(argv[1]) : 100000;
    korvel::bench::use_offscreen_by_default();
    QApplication app(argc, argv);
    korvel::sim::Server server(korvel::bench::tiny_estate());
    server.start();
    std::unique_ptr<korvel::MainWindow> window = korvel::bench::idle_window(server);

    // The server's answers, as the poller receives them, in files: the benchmark holds none of
    // them in memory, and what made them is given back first.
    korvel::bench::TextFiles texts;
    double megabytes = 0;
    {
        const korvel::json base = korvel::bench::make_tree_payload(leaves);
        const std::string text = base.dump();
        megabytes = double(text.size()) / 1e6;
        texts.add(text);
        texts.add(korvel::bench::with_changed_checks(base, 1, 0).dump());
    }
    malloc_trim(0);
    const double before = status_mb("VmRSS");
    if (!reset_peak()) {
        std::fprintf(stderr, "cannot reset the peak through /proc/self/clear_refs\n");
        return 1;
    }

    PollerLikeThread worker;
    double after_first = 0.0;
    double peak = 0.0;
    for (int refresh = 1; refresh <= REFRESHES; ++refresh) {
        // As a cycle of the poller does, on a thread of its own; then the window takes it.
        korvel::PollerThread& poller = korvel::MainWindowAccess{*window}.poller();
        std::string answer = texts.read(std::size_t(refresh % 2));
        worker.run([&poller, &answer] {
            const QSignalBlocker quiet(poller);
            korvel::PollerThreadAccess{poller}.hand_over(korvel::RawAnswer{200, std::move(answer)});
        });
        korvel::MainWindowAccess{*window}.on_tree_ready();
        // The poller frees the tree before on its thread once the window has shown this one.
        worker.run([&poller] { korvel::PollerThreadAccess{poller}.free_released(); });
        korvel::bench::settle();
        if (refresh == 1) {
            peak = status_mb("VmHWM");
            after_first = status_mb("VmRSS");
        }
    }
    const double after_last = status_mb("VmRSS");
    const double peak_all = status_mb("VmHWM");

    std::printf("tree payload: %d leaves, %.1f MB of text\n", leaves, megabytes);
    std::printf("RSS before the first decode:           %8.1f MB\n", before);
    std::printf("peak RSS, decode and first refresh:    %8.1f MB\n", peak);
    std::printf("peak RSS, all %d refreshes:            %8.1f MB\n", REFRESHES, peak_all);
    std::printf("RSS after 1 refresh:                   %8.1f MB\n", after_first);
    std::printf("RSS after %d refreshes:                %8.1f MB (%+.1f %% against 1)\n", REFRESHES,
                after_last, (after_last / after_first - 1.0) * 100.0);
    window.reset();
    server.stop();
    return 0;
}
