// What an operator with a large estate feels: the longest time the GUI thread's event loop is
// blocked, for each thing the user does or the poller brings, in the real main window
// offscreen with tree payloads handed in.
//
// Three candidates side by side, interleaved, medians of several passes:
//   window:   the main window as it is (the in-place update; the rows and the diff made off
//             the GUI thread, as the poller makes them, and not timed here);
//   baseline: the same window driven as before the in-place update (a full rebuild of the
//             model on the GUI thread per tree, the expansion restored row by row, the
//             current row scrolled to; the old search handling);
//   floor:    the same number of the project's own cells, with the same texts and shared
//             dots, built detached and attached at once behind the window's proxy and a view.
// The stall probe is a 2 ms timer; a stall is the longest gap between its firings, less the
// interval, from just before the action until 150 ms after it.
//
// Usage: bench_estate [leaves] [passes] [start]   (default 100000 and 3); a million-leaf
// estate is measured once with: bench_estate 1000000 1. With "start", only the start, the
// first full build and its floor are measured.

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
    return tree_update(Access{window}.shown(),
                       std::make_shared<const TreeRows>(tree_rows(payload)));
}

void type_text(MainWindow& window, const QString& text)
{
    Access{window}.search().setText(text);
}

class Floor {
public:
    explicit Floor(const json& payload) : rows_(tree_rows(payload))
    {
        proxy_.setSourceModel(&model_);
        view_.setUniformRowHeights(true);
        view_.setModel(&proxy_);
        view_.resize(bench::WINDOW_WIDTH, bench::WINDOW_HEIGHT);
        view_.show();
    }

    // The last build's rows gone: what the floor measures is building, not freeing.
    void clear() { model_.clear(); }

    // Each top-level row with everything below it, then attached. Rows go in from the top
    // down: a row attached while it has no children costs no walk over them.
    void build()
    {
        model_.clear();
        model_.setHorizontalHeaderLabels(tree::COLUMNS);
        for (const int top : rows_.top) {
            const QList<QStandardItem*> row = cells(top);
            add_children(*row.front(), top);
            model_.appendRow(row);
        }
    }

private:
    QList<QStandardItem*> cells(int index)
    {
        const TreeRow& row = rows_.rows[std::size_t(index)];
        return detail::make_cells(row, looks_.of(row.status, row.handled));
    }

    void add_children(QStandardItem& parent, int index)
    {
        for (const int child : rows_.rows[std::size_t(index)].children) {
            const QList<QStandardItem*> row = cells(child);
            parent.appendRow(row);
            add_children(*row.front(), child);
        }
    }

    TreeRows rows_;
    TreeLooks looks_;
    QStandardItemModel model_;
    OverviewFilter proxy_;
    QTreeView view_;
};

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
    const bool with_baseline = leaves <= 100000 && !start_only;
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
    // the decode alone, and the decode and rows as they were made before (nlohmann's DOM).
    {
        for (int pass = 0; pass < passes; ++pass) {
            // Each start is a first one: no view kept by an earlier window, so the columns
            // are fitted to the tree.
            QSettings(QSettings::IniFormat, QSettings::UserScope, ORG, APP)
                .remove(QStringLiteral("overview"));
            std::unique_ptr<MainWindow> window = bench::idle_window(server);
            f.add("start, before: parse_json + tree_rows (poller thread)", wall_ms([&] {
                      const json decoded = parse_json(text).value();
                      (void)tree_rows(decoded);
                  }));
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
        sim::ServerOptions options;
        options.hosts = leaves / 10;
        options.checks_per_host = 8;
        options.ports_per_switch = 2;
        options.record_requests = false;
        sim::Server big(options);
        big.start();
        KorvelClient client(big.base_url(), big.issue_token("admin"));
        std::size_t bytes = client.tree_status_raw().body.size();
        for (int pass = 0; pass < passes; ++pass) {
            const double cpu = thread_cpu_ms();
            bytes = client.tree_status_raw().body.size();
            f.add("unchanged poll: fetch, client CPU, ms", thread_cpu_ms() - cpu);
        }
        std::printf("fetch: the stand-in server's tree answer, %.1f MB\n", double(bytes) / 1e6);
        big.stop();
    }

    auto window = bench::idle_window(server);
    hand_over(*window, text);
    Access{*window}.on_tree_ready();
    bench::settle();
    QSortFilterProxyModel old_proxy;
    std::unique_ptr<MainWindow> old;
    if (with_baseline) {
        old = bench::idle_window(server);
        Access{*old}.use_old_filter(old_proxy);
        Access{*old}.tree().setUniformRowHeights(false);
        Access{*old}.rebuild_like_before(base, old_proxy);
        bench::settle();
    }
    std::unique_ptr<Floor> floor = std::make_unique<Floor>(base);
    floor->build();
    bench::settle();

    const auto reset_view = [&](MainWindow& w, Mode mode, bool baseline) {
        if (baseline) {
            Access{w}.filter_like_before(QString(), old_proxy);
        } else {
            type_text(w, QString());
        }
        Access{w}.tree().collapseAll();
        if (baseline) {
            bench::open_like_a_user(Access{w}.tree(), old_proxy, Access{w}.model());
        } else {
            bench::open_like_a_user(Access{w}.tree(), Access{w}.proxy(), Access{w}.model());
        }
        if (mode == Mode::Expanded) {
            Access{w}.expand_everything();
        }
        if (mode == Mode::Search) {
            if (baseline) {
                Access{w}.filter_like_before(QString::fromLatin1(bench::SEARCH_TEXT), old_proxy);
            } else {
                type_text(w, QString::fromLatin1(bench::SEARCH_TEXT));
            }
        }
        bench::settle();
    };

    for (int pass = 0; pass < passes; ++pass) {
        // The first load, as a returning user starts: an empty model, and the view that the
        // last window saved (some rows opened, the header). The rows are made off the GUI
        // thread, as the poller makes them. The floor builds into an empty model too.
        // Nothing freed just before either is measured: freeing half a million cells leaves
        // the allocator slow for a while, whichever build comes next.
        floor->clear();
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
            f.add("first full build (GUI): floor", stall_ms([&] { floor->build(); }));
            f.add("first full build (GUI): window",
                  stall_ms([&] { Access{*fresh}.show_tree(first); }));
        }
        if (old) {
            f.add("first full build (GUI): baseline",
                  stall_ms([&] { Access{*old}.rebuild_like_before(base, old_proxy); }));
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
            reset_view(*window, mode, false);
            if (old) {
                reset_view(*old, mode, true);
            }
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
                if (old) {
                    f.add(c.name + suffix + ": baseline", stall_ms([&] {
                              Access{*old}.rebuild_like_before(*c.payload, old_proxy);
                          }));
                }
                // Back to the base tree, untimed.
                hand_over(*window, base_text);
                Access{*window}.on_tree_ready();
                if (old) {
                    Access{*old}.rebuild_like_before(base, old_proxy);
                }
                bench::settle();
            }
        }

        // The search, from an unfiltered tree.
        reset_view(*window, Mode::Plain, false);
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
        f.add("collapse all: window", stall_ms([&] { Access{*window}.tree().collapseAll(); }));
        if (old) {
            reset_view(*old, Mode::Plain, true);
            // The old search handling takes seconds to minutes per step at large sizes (the
            // issue measured more than 300 s for one clear at 100,000 leaves): measured up
            // to 10,000 leaves only.
            if (leaves <= 10000) {
                f.add("type \"1\" (keeps every host): baseline", stall_ms([&] {
                          Access{*old}.filter_like_before(QStringLiteral("1"), old_proxy);
                      }));
                f.add("clear the search after \"1\": baseline",
                      stall_ms([&] { Access{*old}.filter_like_before(QString(), old_proxy); }));
                worst = 0;
                for (qsizetype n = 1; n <= name.size(); ++n) {
                    worst = std::max(worst, stall_ms([&] {
                                         Access{*old}.filter_like_before(name.left(n), old_proxy);
                                     }));
                }
                f.add("typing \"srv-001\", worst keystroke: baseline", worst);
                f.add("clear the search after \"srv-001\": baseline",
                      stall_ms([&] { Access{*old}.filter_like_before(QString(), old_proxy); }));
            }
            f.add("expand all: baseline", stall_ms([&] { Access{*old}.tree().expandAll(); }));
            f.add("collapse all: baseline", stall_ms([&] { Access{*old}.tree().collapseAll(); }));
        }
        std::fprintf(stderr, "pass %d done\n", pass + 1);
        std::fflush(stdout);
    }

    const double floor_ms = f.median("first full build (GUI): floor");
    std::printf("\n%-58s %10s %10s %9s %9s\n", "case (median of passes)", "window ms", "baseline",
                "/baseline", "/floor");
    for (const std::string& name : f.order) {
        const auto colon = name.rfind(": ");
        if (colon == std::string::npos || name.substr(colon + 2) != "window") {
            continue;
        }
        const std::string what = name.substr(0, colon);
        const double mine = f.median(name);
        const double before = f.median(what + ": baseline");
        std::printf("%-58s %10.1f %10.1f %9.3f %9.3f\n", what.c_str(), mine, before,
                    before > 0 ? mine / before : 0.0, mine / floor_ms);
    }
    std::printf("%-58s %10.1f\n", "floor: the same cells built and attached", floor_ms);
    for (const char* name :
         {"start, before: parse_json + tree_rows (poller thread)",
          "start: of which the decode (FastJson)",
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
    floor.reset();
    old.reset();
    window.reset();
    server.stop();
    return 0;
}
