#pragma once
// The chart of one metric of a check or port, fetched on background threads.

#include <cstddef>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QString>
#include <QThread>
#include <QtCharts/QAbstractAxis>
#include <QtCharts/QChart>
#include <QtCharts/QChartView>

#include "api/api_client.h"
#include "core/poller.h"
#include "core/tree_model.h"

namespace korvel {

// One server call on a thread of its own. No Qt parent: the registry keeps it until it ends.
class ApiWorker final : public QThread {
    Q_OBJECT
public:
    // `abort` cuts the call short from another thread; the quit of the program uses it.
    explicit ApiWorker(std::function<nlohmann::json()> func, std::function<void()> abort = {});
    Q_DISABLE_COPY_MOVE(ApiWorker)

    // Enters the registry, deletes itself later when finished, then starts.
    void start_tracked();
    void abort_call();

signals:
    void done(korvel::Payload answer);
    void failed(const QString& message);

protected:
    void run() override;

private:
    std::function<nlohmann::json()> func_;
    std::function<void()> abort_;
};

// Milliseconds since the epoch of a "%Y-%m-%d %H:%M:%S" text in local time, or nullopt.
std::optional<qint64> parse_point_time(const QString& text);
// The divisor and axis text for one series.
std::pair<double, QString> scale_series(const std::vector<double>& values,
                                        const std::optional<QString>& unit);
void apply_chart_theme(QChart* chart);
void apply_axis_theme(std::initializer_list<QAbstractAxis*> axes);

namespace detail {

// The registry of started, unfinished workers.
std::size_t active_worker_count();
std::vector<ApiWorker*> active_workers();
// Aborts the calls of every running worker, waits for the threads and deletes the workers.
void shutdown_workers();

struct ChartPoint {
    qint64 msecs;
    double value;
};
// The points of a series answer that can be drawn, in the answer's order.
std::vector<ChartPoint> usable_points(const nlohmann::json& answer);

struct ValueRange {
    double min;
    double max;
    QString label_format;
};
// The value axis for the scaled values; nullopt leaves the axis at its defaults.
std::optional<ValueRange> value_axis_range(const std::vector<double>& scaled_values);
QString time_axis_format(int hours);

} // namespace detail

class ChartDialog final : public QDialog {
    Q_OBJECT
public:
    struct Period {
        int hours;
        QString label;
    };
    static inline const std::vector<Period> HOURS_CHOICES = {{1, QStringLiteral("1 timme")},
                                                             {8, QStringLiteral("8 timmar")},
                                                             {24, QStringLiteral("24 timmar")},
                                                             {168, QStringLiteral("7 dagar")},
                                                             {720, QStringLiteral("30 dagar")}};

    // Deletes itself when closed.
    ChartDialog(std::shared_ptr<KorvelClient> client, const Target& target,
                QWidget* parent = nullptr);
    Q_DISABLE_COPY_MOVE(ChartDialog)

private:
    friend struct ChartDialogAccess;
    void set_loading(const QString& text);
    void load_labels();
    void labels_loaded(const Payload& answer);
    void reload();
    void series_loaded(int request, const Payload& answer);
    void draw(const nlohmann::json& answer);
    // A worker whose answers reach this dialog only while it exists.
    ApiWorker* make_worker(std::function<nlohmann::json(KorvelClient&)> call);

    std::shared_ptr<KorvelClient> client_;
    Target target_;
    QComboBox* label_box_;
    QComboBox* hours_box_;
    QChartView* chart_view_;
    QLabel* error_label_;
    int request_seq_ = 0;
};

} // namespace korvel
