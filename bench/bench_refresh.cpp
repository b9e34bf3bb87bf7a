// The GUI-thread cost of one overview refresh, against the floor of what any refresh of the
// same rows costs, and the poller's decode of the payload.
//
// Refresh: MainWindow::on_tree with the view and the filter proxy attached, some rows
// expanded and a current row (and once more with a search text), then one pass of the event
// loop so that the view lays out and paints. Floor: clearing a model of the same size,
// building the same number of QStandardItems with the same texts detached and attaching them,
// behind the same kind of proxy and view, with the same pass of the event loop.

#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <typeinfo>
#include <utility>
#include <vector>

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QSortFilterProxyModel>
#include <QStandardItemModel>
#include <QTreeView>

#include "bench/bench_window.h"
#include "bench/payload_gen.h"
#include "core/tree_model.h"
#include "support/fresh_tree.h"

namespace korvel {

namespace {

using Access = MainWindowAccess;
using bench::settle;
using bench::WINDOW_HEIGHT;
using bench::WINDOW_WIDTH;

sim::Server& server()
{
    static sim::Server instance(bench::tiny_estate());
    return instance;
}

// One scene at a time stays alive: the largest one holds several hundred megabytes.
class Scene {
public:
    virtual ~Scene() = default;
};

std::unique_ptr<Scene> current_scene;
std::pair<const std::type_info*, int> current_scene_key{nullptr, 0};

template <typename S>
S& scene(int leaves)
{
    const std::pair<const std::type_info*, int> key{&typeid(S), leaves};
    if (current_scene_key != key) {
        current_scene.reset();
        current_scene = std::make_unique<S>(leaves);
        current_scene_key = key;
    }
    return static_cast<S&>(*current_scene);
}

// Widgets must go before the application object does.
void drop_scene()
{
    current_scene.reset();
    current_scene_key = {nullptr, 0};
}

class RefreshScene : public Scene {
public:
    RefreshScene(int leaves, const char* search_text)
        : payload_(std::make_shared<const json>(bench::make_tree_payload(leaves)))
    {
        window_ = bench::idle_window(server());
        refresh();
        const Access access{*window_};
        bench::open_like_a_user(access.tree(), access.proxy(), access.model());
        access.search().setText(QString::fromUtf8(search_text));
        settle();
    }

    void refresh() { bench::show_tree(*window_, payload_); }

    int rows() const { return count_rows(Access{*window_}.model(), {}); }

private:
    static int count_rows(const QAbstractItemModel& model, const QModelIndex& parent)
    {
        int rows = model.rowCount(parent);
        for (int r = 0; r < model.rowCount(parent); ++r) {
            rows += count_rows(model, model.index(r, 0, parent));
        }
        return rows;
    }

    Payload payload_;
    std::unique_ptr<MainWindow> window_;
};

struct PlainRefresh : RefreshScene {
    explicit PlainRefresh(int leaves) : RefreshScene(leaves, "") {}
};

struct SearchRefresh : RefreshScene {
    explicit SearchRefresh(int leaves) : RefreshScene(leaves, bench::SEARCH_TEXT) {}
};

// The texts of one row and the rows below it, taken from a built model.
struct TextRow {
    QList<QString> texts;
    std::vector<TextRow> children;
};

std::vector<TextRow> text_rows(const QAbstractItemModel& model, const QModelIndex& parent)
{
    std::vector<TextRow> rows;
    rows.reserve(std::size_t(model.rowCount(parent)));
    for (int r = 0; r < model.rowCount(parent); ++r) {
        TextRow row;
        for (int c = 0; c < model.columnCount(parent); ++c) {
            row.texts << model.index(r, c, parent).data().toString();
        }
        row.children = text_rows(model, model.index(r, 0, parent));
        rows.push_back(std::move(row));
    }
    return rows;
}

class FloorScene : public Scene {
public:
    explicit FloorScene(int leaves)
    {
        rows_ = text_rows(*build_tree_model(bench::make_tree_payload(leaves)), {});
        proxy_.setSourceModel(&model_);
        proxy_.setRecursiveFilteringEnabled(true);
        proxy_.setFilterCaseSensitivity(Qt::CaseInsensitive);
        proxy_.setFilterKeyColumn(0);
        view_.setModel(&proxy_);
        view_.resize(WINDOW_WIDTH, WINDOW_HEIGHT);
        view_.show();
        refresh();
    }

    void refresh()
    {
        model_.clear();
        model_.setHorizontalHeaderLabels(tree::COLUMNS);
        for (const TextRow& row : rows_) {
            model_.appendRow(detached(row));
        }
        settle();
    }

private:
    static QList<QStandardItem*> detached(const TextRow& row)
    {
        QList<QStandardItem*> cells;
        for (const QString& text : row.texts) {
            cells << (text.isEmpty() ? new QStandardItem : new QStandardItem(text));
        }
        for (const TextRow& child : row.children) {
            cells.front()->appendRow(detached(child));
        }
        return cells;
    }

    std::vector<TextRow> rows_;
    QStandardItemModel model_;
    QSortFilterProxyModel proxy_;
    QTreeView view_;
};

class DecodeScene : public Scene {
public:
    explicit DecodeScene(int leaves) : text_(bench::make_tree_payload(leaves).dump()) {}
    const std::string& text() const { return text_; }

private:
    std::string text_;
};

void BM_Refresh(benchmark::State& state)
{
    PlainRefresh& refresh = scene<PlainRefresh>(int(state.range(0)));
    for (auto _ : state) {
        refresh.refresh();
    }
    state.counters["rows"] = refresh.rows();
}

void BM_RefreshSearch(benchmark::State& state)
{
    SearchRefresh& refresh = scene<SearchRefresh>(int(state.range(0)));
    for (auto _ : state) {
        refresh.refresh();
    }
}

void BM_Floor(benchmark::State& state)
{
    FloorScene& floor = scene<FloorScene>(int(state.range(0)));
    for (auto _ : state) {
        floor.refresh();
    }
}

void BM_Decode(benchmark::State& state)
{
    const DecodeScene& decode = scene<DecodeScene>(int(state.range(0)));
    for (auto _ : state) {
        std::optional<json> payload = parse_json(decode.text());
        benchmark::DoNotOptimize(payload);
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(decode.text().size()));
    state.counters["MB"] = double(decode.text().size()) / 1e6;
}

void sizes(benchmark::internal::Benchmark* bench)
{
    // Several iterations even of the largest size: the allocator's state varies between them.
    bench->Arg(1000)
        ->Arg(10000)
        ->Arg(100000)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->MinTime(3.0);
}

BENCHMARK(BM_Refresh)->Apply(sizes);
BENCHMARK(BM_RefreshSearch)->Apply(sizes);
BENCHMARK(BM_Floor)->Apply(sizes);
BENCHMARK(BM_Decode)->Apply(sizes);

// The console report, then the refresh figures as ratios to the floor.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& reports) override
    {
        for (const Run& run : reports) {
            if (run.error_occurred) {
                continue;
            }
            const Key key{run.run_name.function_name, run.run_name.args};
            if (run.run_type == Run::RT_Iteration) {
                times_[key] = run.GetAdjustedRealTime();
            } else if (run.aggregate_name == "median") {
                medians_[key] = run.GetAdjustedRealTime();
            }
        }
        ConsoleReporter::ReportRuns(reports);
    }

    void Finalize() override
    {
        ConsoleReporter::Finalize();
        std::printf("\n%8s  %22s  %22s  %10s  %10s\n", "leaves", "refresh/floor", "search/floor",
                    "floor ms", "decode ms");
        for (const char* leaves : {"1000", "10000", "100000"}) {
            const double floor = time("BM_Floor", leaves);
            if (floor <= 0) {
                continue;
            }
            const double refresh = time("BM_Refresh", leaves);
            const double search = time("BM_RefreshSearch", leaves);
            std::printf("%8s  %6.2f (%10.1f ms)  %6.2f (%10.1f ms)  %10.1f  %10.1f\n", leaves,
                        refresh / floor, refresh, search / floor, search, floor,
                        time("BM_Decode", leaves));
        }
    }

private:
    using Key = std::pair<std::string, std::string>; // function, arguments

    // With --benchmark_repetitions the median of the repetitions, else the one run.
    double time(const std::string& function, const std::string& args) const
    {
        const Key key{function, args};
        if (const auto median = medians_.find(key); median != medians_.end()) {
            return median->second;
        }
        const auto found = times_.find(key);
        return found == times_.end() ? 0.0 : found->second;
    }

    std::map<Key, double> times_;
    std::map<Key, double> medians_;
};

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
    korvel::server().start();
    korvel::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    korvel::drop_scene();
    benchmark::Shutdown();
    korvel::server().stop();
    return 0;
}
