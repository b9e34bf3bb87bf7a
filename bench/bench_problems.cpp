// The GUI-thread cost of one update of the problem list at the sizes of a large estate,
// against the floor of refilling a plain item model of the same rows behind the same view.
//
// Update: ProblemModel::apply with the digest of a payload that moves a tenth of the problems
// to another severity, drops some and adds as many (then back), joined with a tree payload,
// with the filter and the view attached and a row selected, and one pass of the event loop.
// The digest is made beforehand, as the poller's thread makes it; Derive is that thread's
// cost.

#include <memory>
#include <string>

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QStandardItemModel>
#include <QTreeView>

#include "bench/bench_window.h"
#include "core/problem_filter.h"
#include "core/problem_model.h"
#include "support/fresh_tree.h"

namespace korvel {
namespace {

json problems_payload(int count, int shift)
{
    json problems = json::array();
    for (int i = 0; i < count; ++i) {
        const int host = i + (i % 50 == 0 ? shift : 0); // some leave, as many come
        const char* status = (i + shift) % 10 == 0 ? "critical" : "warning";
        problems.push_back({{"host_id", host},
                            {"plugin_id", 1},
                            {"port_id", nullptr},
                            {"host_name", "srv-" + std::to_string(host)},
                            {"plugin_name", "Ping"},
                            {"status", status},
                            {"acknowledged", i % 7 == 0},
                            {"dnd", false},
                            {"hard", true}});
    }
    return {{"problems", std::move(problems)}};
}

json tree_payload(int count)
{
    json plugins = json::array();
    const auto add = [&plugins](int host) {
        plugins.push_back({{"host_id", host},
                           {"plugin_id", 1},
                           {"name", "Ping"},
                           {"status", "warning"},
                           {"output_text", "PING WARNING - Paketförlust = 20%"},
                           {"last_success_at", "2026-12-20 08:00:00"}});
    };
    for (int i = 0; i < count; ++i) {
        add(i);
        if (i % 50 == 0) {
            add(i + 1000000);
        }
    }
    return {{"plugins", std::move(plugins)}};
}

void BM_ProblemUpdate(benchmark::State& state)
{
    const int count = int(state.range(0));
    const json payloads[2] = {problems_payload(count, 0), problems_payload(count, 1000000)};
    const auto records = records_of(tree_payload(count));
    StatusDeriver deriver;
    ProblemModel model;
    ProblemFilter filter(model);
    QTreeView view;
    view.setUniformRowHeights(true);
    view.setModel(&filter);
    view.resize(bench::WINDOW_WIDTH, bench::WINDOW_HEIGHT);
    view.show();
    model.apply(*deriver.derive(payloads[0], false, records));
    view.setCurrentIndex(filter.index(count / 3, 0));
    bench::settle();
    int next = 1;
    for (auto _ : state) {
        state.PauseTiming();
        const StatusDigestPtr digest = deriver.derive(payloads[next], false, records);
        next = 1 - next;
        state.ResumeTiming();
        model.apply(*digest);
        bench::settle();
    }
    state.counters["rows"] = filter.rowCount();
}

void BM_ProblemDerive(benchmark::State& state)
{
    const int count = int(state.range(0));
    const json payloads[2] = {problems_payload(count, 0), problems_payload(count, 1000000)};
    const auto records = records_of(tree_payload(count));
    StatusDeriver deriver;
    int next = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(deriver.derive(payloads[next], false, records));
        next = 1 - next;
    }
}

void BM_ProblemFloor(benchmark::State& state)
{
    const int count = int(state.range(0));
    QStandardItemModel model;
    QTreeView view;
    view.setUniformRowHeights(true);
    view.setModel(&model);
    view.resize(bench::WINDOW_WIDTH, bench::WINDOW_HEIGHT);
    view.show();
    for (auto _ : state) {
        model.clear();
        for (int i = 0; i < count; ++i) {
            QList<QStandardItem*> row;
            for (int c = 0; c < 6; ++c) {
                row << new QStandardItem(QStringLiteral("srv"));
            }
            model.appendRow(row);
        }
        bench::settle();
    }
}

void sizes(benchmark::internal::Benchmark* bench)
{
    bench->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
}

BENCHMARK(BM_ProblemUpdate)->Apply(sizes);
BENCHMARK(BM_ProblemDerive)->Apply(sizes);
BENCHMARK(BM_ProblemFloor)->Apply(sizes);

} // namespace
} // namespace korvel

int main(int argc, char** argv)
{
    korvel::bench::use_offscreen_by_default();
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
