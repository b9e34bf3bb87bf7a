// A major outage in the real main window: the longest time the GUI thread's event loop is
// blocked while thousands of problems churn in the status answers, beside the tree of a large
// estate.
//
// Two candidates side by side, medians of several passes:
//   window:   the window as it is: each status answer worked out by its poller's deriver, as
//             the poller's thread does (untimed here), and handed over;
//   baseline: the same window with the status work on the GUI thread: the answer is worked
//             out inside the timed part, as the program did before.
// The start and the CPU of idle polling are measured for the window alone; "memory" measures
// only the window's peak memory over changing polls.
//
// Usage: bench_outage [leaves] [problems] [passes] [memory]   (default 100000, 10000 and 3)

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <QApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QTreeView>

#include "api/json_read.h"
#include "bench/bench_window.h"
#include "bench/payload_gen.h"
#include "platform/platform.h"
#include "support/poller_thread_access.h"
#include "support/process_status.h"

namespace korvel {
namespace {

using Access = MainWindowAccess;
using bench::Figures;
using bench::stall_ms;
using bench::thread_cpu_ms;
using bench::wall_ms;

// The problems of an outage over the tree's checks: `count` of them, spread over the
// estate, mostly critical.
class Outage {
public:
    Outage(const json& tree, int count)
    {
        std::map<std::int64_t, std::string> host_names;
        for (const json& host : tree["hosts"]) {
            host_names[host["id"].get<std::int64_t>()] = host["name"].get<std::string>();
        }
        const json& plugins = tree["plugins"];
        const std::size_t stride =
            std::max<std::size_t>(1, plugins.size() / std::size_t(std::max(count, 1)));
        for (std::size_t i = 0; i < plugins.size(); ++i) {
            const json& plugin = plugins[i];
            const std::int64_t host = plugin["host_id"].get<std::int64_t>();
            Problem problem = {{"host_id", host},
                               {"plugin_id", plugin["plugin_id"]},
                               {"port_id", nullptr},
                               {"host_name", host_names[host]},
                               {"plugin_name", plugin["name"]},
                               {"status", i % 7 == 0 ? "warning" : "critical"},
                               {"acknowledged", i % 11 == 0},
                               {"dnd", false},
                               {"hard", true}};
            if (i % stride == 0 && int(problems_.size()) < count) {
                problems_.push_back(std::move(problem));
            } else if (spare_.size() < std::size_t(count)) {
                spare_.push_back(std::move(problem));
            }
        }
    }

    // The answer at poll `poll`: the server's time always changes; with `churn`, 5 % of the
    // problems changed, cleared or new, which ones by `pass`.
    json answer(int poll, bool churn, int pass) const
    {
        json problems = json::array();
        std::size_t fresh = std::size_t(pass) * problems_.size() / 20;
        for (std::size_t i = 0; i < problems_.size(); ++i) {
            const bool touched = churn && (i + std::size_t(pass)) % 20 == 0;
            if (!touched) {
                problems.push_back(problems_[i]);
                continue;
            }
            switch (i / 20 % 3) {
            case 0: { // changes
                json changed = problems_[i];
                changed["status"] = changed["status"] == "critical" ? "warning" : "critical";
                problems.push_back(std::move(changed));
                break;
            }
            case 1: // clears
                break;
            default: // clears, and another one appears
                problems.push_back(spare_[fresh++ % spare_.size()]);
                break;
            }
        }
        const auto total = problems.size();
        return {
            {"status", "critical"},
            {"server_time", "2027-01-02 12:" + std::to_string(10 + poll % 50) + ":00"},
            {"server_version", "2.4"},
            {"summary", {{"critical", total}, {"warning", 0}, {"ok", 90000}, {"total", 100000}}},
            {"problems", std::move(problems)}};
    }

    std::size_t size() const { return problems_.size(); }

private:
    using Problem = json;
    std::vector<Problem> problems_;
    std::vector<Problem> spare_;
};

// A tree answer through the window's own poller, as a cycle hands it over; then taken.
void show_tree(MainWindow& window, std::string text)
{
    const QSignalBlocker quiet(Access{window}.poller());
    PollerThreadAccess{Access{window}.poller()}.hand_over(RawAnswer{200, std::move(text)});
    Access{window}.on_tree_ready();
    bench::settle();
}

StatusDigestPtr derive(MainWindow& window, const json& answer)
{
    return PollerThreadAccess{Access{window}.poller()}.derive(answer);
}

// A poll of the status answer: worked out beforehand (the window) or inside the timed part
// (the baseline).
double poll_stall(MainWindow& window, const json& answer, bool on_gui_thread)
{
    if (on_gui_thread) {
        return stall_ms([&] { Access{window}.on_status(derive(window, answer)); });
    }
    const StatusDigestPtr digest = derive(window, answer);
    return stall_ms([&] { Access{window}.on_status(digest); });
}

// Over twelve polls whose trees and status answers change; the answers wait in files, read as
// each poll receives them, so that the peak is the program's.
void measure_memory(sim::Server& server, const bench::TextFiles& trees,
                    const bench::TextFiles& statuses)
{
    // The high-water mark from here on: what the generator held before is not the program's.
    platform::return_freed_memory();
    std::ofstream("/proc/self/clear_refs") << "5";
    auto window = bench::idle_window(server);
    for (std::size_t poll = 0; poll < statuses.size(); ++poll) {
        show_tree(*window, trees.read(poll % trees.size()));
        Access{*window}.on_status(derive(*window, parse_json(statuses.read(poll)).value()));
        bench::settle();
    }
    std::printf("peak memory of the program, polls changing: %.0f MB\n",
                double(test::process_status("VmHWM")) / 1024);
}

} // namespace
} // namespace korvel

int main(int argc, char** argv)
{
    using namespace korvel;
    const int leaves = argc > 1 ? std::atoi(argv[1]) : 100000;
    const int problem_count = argc > 2 ? std::atoi(argv[2]) : 10000;
    const int passes = argc > 3 ? std::atoi(argv[3]) : 3;
    const bool memory_only = argc > 4 && std::string(argv[4]) == "memory";
    bench::use_offscreen_by_default();
    QApplication app(argc, argv);
    sim::Server server(bench::tiny_estate());
    server.start();

    // The generator's DOM of the tree goes before any window comes: the program never holds
    // one, and the peak memory is the program's.
    if (memory_only) {
        bench::TextFiles trees;
        bench::TextFiles statuses;
        {
            const json tree = bench::make_tree_payload(leaves);
            const Outage outage(tree, problem_count);
            trees.add(tree.dump());
            for (int pass = 0; pass < 3; ++pass) {
                trees.add(bench::with_changed_checks(tree, 1, pass).dump());
            }
            for (int poll = 0; poll < 12; ++poll) {
                statuses.add(outage.answer(poll, true, poll % 20).dump());
            }
            std::printf("estate: %d leaves, %zu problems, memory\n", leaves, outage.size());
        }
        measure_memory(server, trees, statuses);
        server.stop();
        return 0;
    }
    std::string tree_text;
    std::vector<std::string> changed_trees; // the tree, then with 1 % of its checks changed
    std::unique_ptr<Outage> made;
    {
        const json tree = bench::make_tree_payload(leaves);
        tree_text = tree.dump();
        made = std::make_unique<Outage>(tree, problem_count);
        changed_trees = {tree_text};
        for (int pass = 0; pass < std::max(passes, 2); ++pass) {
            changed_trees.push_back(bench::with_changed_checks(tree, 1, pass).dump());
        }
    }
    const Outage& outage = *made;
    std::printf("estate: %d leaves, %zu problems, %d passes\n", leaves, outage.size(), passes);
    Figures f;

    // The start: the first cycle's tree and status worked out on the poller's thread, then
    // taken, applied and painted on the GUI thread.
    for (int pass = 0; pass < passes; ++pass) {
        auto window = bench::idle_window(server);
        const std::string status_text = outage.answer(0, false, 0).dump();
        StatusDigestPtr digest;
        const double poller = wall_ms([&] {
            const QSignalBlocker quiet(Access{*window}.poller());
            PollerThreadAccess{Access{*window}.poller()}.hand_over(RawAnswer{200, tree_text});
            digest = derive(*window, parse_json(status_text).value());
        });
        const double gui = wall_ms([&] {
            Access{*window}.on_tree_ready();
            Access{*window}.on_status(digest);
            bench::settle();
        });
        f.add("start: tree and status worked out (poller thread)", poller);
        f.add("start: taken, applied and drawn (GUI)", gui);
        f.add("start -> tree and problems drawn, total", poller + gui);

        // An idle poll: the status answer parsed and worked out, the unchanged tree compared
        // (the poller's thread), the digest applied (the GUI thread). The fetch aside.
        const std::string again = outage.answer(1, false, 0).dump();
        const double cpu = thread_cpu_ms();
        {
            const QSignalBlocker quiet(Access{*window}.poller());
            PollerThreadAccess{Access{*window}.poller()}.hand_over(RawAnswer{200, tree_text});
        }
        Access{*window}.on_status(derive(*window, parse_json(again).value()));
        bench::settle();
        f.add("idle poll: CPU of both threads (fetch aside), ms", thread_cpu_ms() - cpu);
        f.add("idle poll: of which the status answer parsed, ms",
              wall_ms([&] { (void)parse_json(again); }));
        const json parsed = parse_json(again).value();
        f.add("idle poll: of which the status answer worked out, ms",
              wall_ms([&] { (void)derive(*window, parsed); }));
    }

    // The fetch of both answers of an idle poll over HTTP during an outage (the stand-in server
    // with 10 % of its hosts down, about as many problems): the client's CPU.
    {
        sim::Server big(bench::estate_of(leaves));
        big.take_down_hosts(10);
        big.start();
        KorvelClient client(big.base_url(), big.issue_token("admin"));
        std::size_t problems = jr::list(client.status(), "problems").size();
        // Each tree answer written into the memory of the one before, as the poller does.
        std::string room = client.tree_status_raw().body;
        for (int pass = 0; pass < passes; ++pass) {
            const double cpu = thread_cpu_ms();
            problems = jr::list(client.status(), "problems").size();
            room = client.tree_status_raw(std::move(room)).body;
            f.add("idle poll: fetch of both answers, client CPU, ms", thread_cpu_ms() - cpu);
        }
        std::printf("fetch: the stand-in server's outage, %zu problems\n", problems);
        big.stop();
    }

    auto window = bench::idle_window(server);
    auto old = bench::idle_window(server);
    for (MainWindow* w : {window.get(), old.get()}) {
        show_tree(*w, tree_text);
        Access{*w}.on_status(derive(*w, outage.answer(0, false, 0)));
        bench::settle();
    }
    int poll = 1;
    enum class View { Overview, ProblemsSorted, Expanded };
    const auto show = [&](MainWindow& w, View view) {
        Access access{w};
        access.tree().collapseAll();
        if (view == View::ProblemsSorted) {
            access.tabs().setCurrentWidget(&access.problem_tab());
            access.problem_view().sortByColumn(1, Qt::AscendingOrder);
        } else {
            access.tabs().setCurrentWidget(&access.overview_tab());
            access.problem_view().sortByColumn(0, Qt::AscendingOrder);
            if (view == View::Expanded) {
                access.tree().expandAll();
            }
        }
        bench::settle();
    };
    for (int pass = 0; pass < passes; ++pass) {
        for (const auto& [view, suffix] : {std::pair{View::Overview, ""},
                                           std::pair{View::ProblemsSorted, ", list shown, sorted"},
                                           std::pair{View::Expanded, ", tree expanded"}}) {
            for (const auto& [w, who] :
                 {std::pair{window.get(), ": window"}, std::pair{old.get(), ": baseline"}}) {
                show(*w, view);
                const std::string name = std::string(suffix) + who;
                f.add("poll, problems unchanged" + name,
                      poll_stall(*w, outage.answer(poll, false, pass), w == old.get()));
                f.add("poll, 5 % of problems change" + name,
                      poll_stall(*w, outage.answer(poll + 1, true, pass), w == old.get()));
                // Back to the outage as it was, untimed.
                Access{*w}.on_status(derive(*w, outage.answer(poll + 2, false, pass)));
                bench::settle();
            }
            poll += 3;
        }

        // A tree with 1 % of its checks changed, the problems as they were: the tree's hand-over,
        // then the status answer joined with it.
        for (const auto& [w, who] :
             {std::pair{window.get(), ": window"}, std::pair{old.get(), ": baseline"}}) {
            show(*w, View::Overview);
            {
                const QSignalBlocker quiet(Access{*w}.poller());
                PollerThreadAccess{Access{*w}.poller()}.hand_over(
                    RawAnswer{200, changed_trees[std::size_t(pass) + 1]});
            }
            f.add(std::string("tree 1 % changed: the tree taken") + who,
                  stall_ms([&] { Access{*w}.on_tree_ready(); }));
            f.add(std::string("tree 1 % changed: the status after it") + who,
                  poll_stall(*w, outage.answer(poll++, false, pass), w == old.get()));
            show_tree(*w, tree_text); // back, untimed
            Access{*w}.on_status(derive(*w, outage.answer(poll++, false, pass)));
            bench::settle();
        }
        // The problem list's own search and order, shown.
        show(*window, View::ProblemsSorted);
        QLineEdit& search = Access{*window}.problem_search();
        const QString name = QString::fromLatin1(bench::SEARCH_TEXT);
        double worst = 0;
        for (qsizetype n = 1; n <= name.size(); ++n) {
            worst = std::max(worst, stall_ms([&] { search.setText(name.left(n)); }));
        }
        f.add("problem search, worst keystroke: window", worst);
        f.add("problem search cleared: window", stall_ms([&] { search.clear(); }));
        QTreeView& list = Access{*window}.problem_view();
        f.add("problem list sorted by a column: window",
              stall_ms([&] { list.sortByColumn(2, Qt::AscendingOrder); }));
        f.add("problem list back to its own order: window",
              stall_ms([&] { list.sortByColumn(0, Qt::AscendingOrder); }));
        std::fprintf(stderr, "pass %d done\n", pass + 1);
    }

    std::printf("\n%-52s %10s %10s %9s\n", "case (median of passes)", "window ms", "baseline",
                "/baseline");
    for (const std::string& name : f.order) {
        const auto colon = name.rfind(": ");
        if (colon == std::string::npos || name.substr(colon + 2) != "window") {
            continue;
        }
        const std::string what = name.substr(0, colon);
        const double mine = f.median(name);
        const double before = f.median(what + ": baseline");
        if (before >= 0) {
            std::printf("%-52s %10.1f %10.1f %9.3f\n", what.c_str(), mine, before,
                        before > 0 ? mine / before : 0.0);
        } else {
            std::printf("%-52s %10.1f\n", what.c_str(), mine);
        }
    }
    for (const char* name :
         {"start: tree and status worked out (poller thread)",
          "start: taken, applied and drawn (GUI)", "start -> tree and problems drawn, total"}) {
        std::printf("%-52s %10.1f\n", name, f.median(name));
    }
    const double idle = f.median("idle poll: CPU of both threads (fetch aside), ms");
    const double fetch = f.median("idle poll: fetch of both answers, client CPU, ms");
    std::printf("%-52s %10.1f ms\n", "idle poll: work out both answers, CPU", idle);
    std::printf("%-52s %10.1f ms\n", "  of which the status answer parsed",
                f.median("idle poll: of which the status answer parsed, ms"));
    std::printf("%-52s %10.1f ms\n", "  of which the status answer worked out",
                f.median("idle poll: of which the status answer worked out, ms"));
    std::printf("%-52s %10.1f ms\n", "idle poll: fetch of both answers, client CPU", fetch);
    std::printf("%-52s %10.2f %% of a core at 15 s\n", "idle poll: CPU, all of it",
                (idle + fetch) / 15000 * 100);
    old.reset();
    window.reset();
    server.stop();
    return 0;
}
