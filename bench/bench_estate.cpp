// What an operator with a large estate feels: the longest time the GUI thread's event loop is
// blocked, for each thing the user does or the poller brings, in the real main window
// offscreen with tree payloads handed in.
//
// The main window as it is, medians of several passes (the rows and the diff are made off the
// GUI thread, as the poller makes them, and not timed here). A baseline is this benchmark
// built from an earlier commit and run beside it. The stall probe is a 2 ms timer; a stall
// is the longest gap between its firings, less the interval, from just before the action
// until 150 ms after it. Memory is tree_memory's.
//
// Usage: bench_estate [leaves] [passes] [start]   (default 100000 and 3). With "start", only
// the start and the first full build are measured.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <QApplication>
#include <QSettings>
#include <QSignalBlocker>
#include <QSortFilterProxyModel>
#include <QStandardItemModel>
#include <QTimer>
#include <QTreeView>

#include "api/json_fast.h"
#include "bench/bench_window.h"
#include "bench/payload_gen.h"
#include "core/overview_filter.h"
#include "core/settings.h"
#include "core/tree_model.h"
#include "core/tree_update.h"
#include "support/fresh_tree.h"
#include "support/poller_thread_access.h"

namespace korvel {
namespace {

using Access = MainWindowAccess;

using bench::Figures;
using bench::stall_ms;
using bench::thread_cpu_ms;
using bench::wall_ms;

// A tree answer through the window's own poller, as a cycle hands it over (decode, rows,
// records and the diff; nothing when it equals the last): on this thread, untimed by the
// stall probe. The window takes it with on_tree_ready.
void hand_over(MainWindow& window, RawAnswer answer)
{
    // The window takes the tree when the benchmark says, not by the queued signal.
    const QSignalBlocker quiet(Access{window}.poller());
    PollerThreadAccess{Access{window}.poller()}.hand_over(std::move(answer));
}

void hand_over(MainWindow& window, const std::string& text)
{
    hand_over(window, RawAnswer{200, text});
}

// The rows and the diff as the poller makes them, against what the window shows.
TreeUpdate prepared(MainWindow& window, const json& payload)
{
    return tree_update(Access{window}.shown(), rows_of(payload));
}

void type_text(MainWindow& window, const QString& text)
{
    Access{window}.search().setText(text);
}

enum class Mode { Plain, Expanded, Search };

const char* mode_name(Mode mode)
{
    switch (mode) {
    case Mode::Plain:
        return "";
    case Mode::Expanded:
        return ", all expanded";
    case Mode::Search:
        return ", with a search";
    }
    return "";
}

} // namespace
} // namespace korvel

int main(int argc, char** argv)
{
    using namespace korvel;
    const int leaves = argc > 1 ? std::atoi(argv[1]) : 100000;
    const int passes = argc > 2 ? std::atoi(argv[2]) : 3;
    const bool start_only = argc > 3 && std::string(argv[3]) == "start";
    bench::use_offscreen_by_default();
    QApplication app(argc, argv);
    sim::Server server(bench::tiny_estate());
    server.start();

    const json base = bench::make_tree_payload(leaves);
    const std::string text = base.dump();
    std::printf("estate: %d leaves, %.1f MB of tree payload, %d passes\n", leaves,
                double(text.size()) / 1e6, passes);
    Figures f;

    // Start: the poller decodes the answer and prepares its rows, records and diff on its
    // thread; then the GUI thread takes the tree (records, first build) and paints. Beside it,
    // the decode alone.
    {
        for (int pass = 0; pass < passes; ++pass) {
            // Each start is a first one: no view kept by an earlier window, so the columns
            // are fitted to the tree.
            QSettings(QSettings::IniFormat, QSettings::UserScope, ORG, APP)
                .remove(QStringLiteral("overview"));
            std::unique_ptr<MainWindow> window = bench::idle_window(server);
            f.add("start: of which the decode (FastJson)",
                  wall_ms([&] { (void)FastJson::parse(text); }));
            const double prepare = wall_ms([&] { hand_over(*window, text); });
            const double build = wall_ms([&] {
                Access{*window}.on_tree_ready();
                bench::settle();
            });
            f.add("start: decode, rows, records, diff (poller thread)", prepare);
            f.add("start: take, first build and paint (GUI)", build);
            f.add("start -> tree drawn, total", prepare + build);
            // The same answer again, as every poll brings it while nothing changes (its text
            // as the client hands it over, made before the clock starts).
            RawAnswer again{200, text};
            const double cpu = thread_cpu_ms();
            hand_over(*window, std::move(again));
            Access{*window}.on_tree_ready();
            f.add("unchanged poll: poller and GUI thread CPU (fetch aside), ms",
                  thread_cpu_ms() - cpu);
        }
    }

    // The fetch of an unchanged tree answer over HTTP: the client's CPU (the server runs on
    // threads of its own), for a stand-in estate of the same order.
    {
        sim::Server big(bench::estate_of(leaves));
        big.start();
        KorvelClient client(big.base_url(), big.issue_token("admin"));
        // Each answer written into the memory of the one before, as the poller does.
        std::string room = client.tree_status_raw().body;
        for (int pass = 0; pass < passes; ++pass) {
            const double cpu = thread_cpu_ms();
            room = client.tree_status_raw(std::move(room)).body;
            f.add("unchanged poll: fetch, client CPU, ms", thread_cpu_ms() - cpu);
        }
        std::printf("fetch: the stand-in server's tree answer, %.1f MB\n",
                    double(room.size()) / 1e6);
        big.stop();
    }

    auto window = bench::idle_window(server);
    hand_over(*window, text);
    Access{*window}.on_tree_ready();
    bench::settle();
    const auto reset_view = [&](MainWindow& w, Mode mode) {
        type_text(w, QString());
        Access{w}.tree().collapseAll();
        bench::open_like_a_user(Access{w}.tree(), Access{w}.proxy(), Access{w}.model());
        if (mode == Mode::Expanded) {
            Access{w}.expand_everything();
        }
        if (mode == Mode::Search) {
            type_text(w, QString::fromLatin1(bench::SEARCH_TEXT));
        }
        bench::settle();
    };

    for (int pass = 0; pass < passes; ++pass) {
        // The first load, as a returning user starts: an empty model, and the view that the
        // last window saved (some rows opened, the header). The rows are made off the GUI
        // thread, as the poller makes them.
        QSettings(QSettings::IniFormat, QSettings::UserScope, ORG, APP)
            .remove(QStringLiteral("overview"));
        {
            std::unique_ptr<MainWindow> last = bench::idle_window(server);
            Access{*last}.show_tree(prepared(*last, base));
            bench::open_like_a_user(Access{*last}.tree(), Access{*last}.proxy(),
                                    Access{*last}.model());
            Access{*last}.save_view();
            std::unique_ptr<MainWindow> fresh = bench::idle_window(server);
            const TreeUpdate first = prepared(*fresh, base);
            f.add("first full build (GUI): window",
                  stall_ms([&] { Access{*fresh}.show_tree(first); }));
        }
        if (start_only) {
            continue;
        }
        const json changed = bench::with_changed_checks(base, 1, pass);
        const json churned = bench::with_churned_hosts(base, 5, pass);
        const std::string& base_text = text;
        const std::string changed_text = changed.dump();
        const std::string churned_text = churned.dump();
        for (const Mode mode : {Mode::Plain, Mode::Expanded, Mode::Search}) {
            reset_view(*window, mode);
            const std::string suffix = mode_name(mode);
            struct Case {
                std::string name;
                const json* payload;
                const std::string& text;
            };
            for (const Case& c :
                 {Case{"refresh, nothing changed", &base, base_text},
                  Case{"refresh, 1 % of checks changed", &changed, changed_text},
                  Case{"refresh, 5 % hosts added + 5 % removed", &churned, churned_text}}) {
                // Off the GUI thread in the program: handed over before the probe starts.
                hand_over(*window, c.text);
                f.add(c.name + suffix + ": window",
                      stall_ms([&] { Access{*window}.on_tree_ready(); }));
                // Back to the base tree, untimed.
                hand_over(*window, base_text);
                Access{*window}.on_tree_ready();
                bench::settle();
            }
        }

        // The search, from an unfiltered tree.
        reset_view(*window, Mode::Plain);
        f.add("type \"1\" (keeps every host): window",
              stall_ms([&] { type_text(*window, QStringLiteral("1")); }));
        f.add("clear the search after \"1\": window",
              stall_ms([&] { type_text(*window, QString()); }));
        double worst = 0;
        double worst_after_first = 0; // the first letter keeps every host, like "1"
        const QString name = QString::fromLatin1(bench::SEARCH_TEXT);
        for (qsizetype n = 1; n <= name.size(); ++n) {
            const double stall = stall_ms([&] { type_text(*window, name.left(n)); });
            worst = std::max(worst, stall);
            worst_after_first = n > 1 ? std::max(worst_after_first, stall) : 0.0;
        }
        f.add("typing \"srv-001\", worst keystroke: window", worst);
        f.add("typing \"srv-001\", worst keystroke after the first: window", worst_after_first);
        f.add("clear the search after \"srv-001\": window",
              stall_ms([&] { type_text(*window, QString()); }));
        f.add("expand all: window", stall_ms([&] { Access{*window}.tree().expandAll(); }));
        f.add("collapse all: window", stall_ms([&] { Access{*window}.collapse_all(); }));
        std::fprintf(stderr, "pass %d done\n", pass + 1);
        std::fflush(stdout);
    }

    std::printf("\n%-58s %10s\n", "case (median of passes)", "window ms");
    for (const std::string& name : f.order) {
        const auto colon = name.rfind(": ");
        if (colon == std::string::npos || name.substr(colon + 2) != "window") {
            continue;
        }
        std::printf("%-58s %10.1f\n", name.substr(0, colon).c_str(), f.median(name));
    }
    for (const char* name :
         {"start: of which the decode (FastJson)",
          "start: decode, rows, records, diff (poller thread)",
          "start: take, first build and paint (GUI)", "start -> tree drawn, total"}) {
        std::printf("%-58s %10.1f\n", name, f.median(name));
    }
    const double poll = f.median("unchanged poll: poller and GUI thread CPU (fetch aside), ms");
    const double fetch = f.median("unchanged poll: fetch, client CPU, ms");
    std::printf("%-58s %10.1f ms\n", "unchanged poll: compare (poller) + GUI, CPU", poll);
    std::printf("%-58s %10.1f ms\n", "unchanged poll: fetch of the tree answer, client CPU", fetch);
    std::printf("%-58s %10.2f %% of a core at 15 s\n", "unchanged poll: CPU, all of it",
                (poll + fetch) / 15000 * 100);
    window.reset();
    server.stop();
    return 0;
}
