#include "ui/chart_dialog.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <exception>
#include <set>
#include <string>
#include <string_view>
#include <system_error>

#include <QApplication>
#include <QBrush>
#include <QColor>
#include <QDate>
#include <QDateTime>
#include <QHBoxLayout>
#include <QPalette>
#include <QPen>
#include <QPointer>
#include <QStringList>
#include <QStringView>
#include <QTime>
#include <QVBoxLayout>
#include <QtCharts/QDateTimeAxis>
#include <QtCharts/QLegend>
#include <QtCharts/QLineSeries>
#include <QtCharts/QValueAxis>

#include "api/json_read.h"
#include "core/icons.h"

using namespace Qt::StringLiterals;

namespace korvel {

namespace {

// Started workers that have not finished yet. They have no Qt parent, so this set is
// what keeps them until their thread has ended.
std::set<ApiWorker*> ACTIVE_WORKERS;

const QStringList BPS_LADDER = {u"bit/s"_s, u"kbit/s"_s, u"Mbit/s"_s, u"Gbit/s"_s, u"Tbit/s"_s};
const QStringList UNIT_PREFIXES = {QString(), u"k"_s, u"M"_s, u"G"_s, u"T"_s};

// A quit while workers still run must not destroy running threads or leak them, so the
// registry is emptied on aboutToQuit. Once per application object.
void shut_down_workers_on_quit()
{
    static QPointer<QCoreApplication> hooked;
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr || hooked == app) {
        return;
    }
    QObject::connect(app, &QCoreApplication::aboutToQuit, app, &detail::shutdown_workers);
    hooked = app;
}

// Qt is not built for ThreadSanitizer, and the lock with which QThread::wait learns that a
// thread has ended is invisible to it. Under it, the end of a worker's run and the registry's
// wait for that end are told to it, so that deleting an ended worker is seen as ordered.
#if defined(__SANITIZE_THREAD__)
#define KORVEL_THREAD_SANITIZER
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define KORVEL_THREAD_SANITIZER
#endif
#endif

#ifdef KORVEL_THREAD_SANITIZER
extern "C" void __tsan_acquire(void* addr);
extern "C" void __tsan_release(void* addr);
void announce_run_end(ApiWorker* worker)
{
    __tsan_release(worker);
}
void observe_run_end(ApiWorker* worker)
{
    __tsan_acquire(worker);
}
#else
void announce_run_end(ApiWorker*) {}
void observe_run_end(ApiWorker*) {}
#endif

// Announces the end of run() on every way out of it.
struct RunEndAnnouncer {
    ApiWorker* worker;
    ~RunEndAnnouncer() { announce_run_end(worker); }
};

bool have_gui_application()
{
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr;
}

bool is_ascii_digit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

// Reads min_digits to max_digits ASCII digits at pos.
std::optional<int> read_number(QStringView text, qsizetype& pos, int min_digits, int max_digits)
{
    int value = 0;
    int digits = 0;
    while (digits < max_digits && pos < text.size() && is_ascii_digit(text[pos])) {
        value = value * 10 + (text[pos].unicode() - u'0');
        ++pos;
        ++digits;
    }
    if (digits < min_digits) {
        return std::nullopt;
    }
    return value;
}

bool read_char(QStringView text, qsizetype& pos, char16_t expected)
{
    if (pos < text.size() && text[pos] == expected) {
        ++pos;
        return true;
    }
    return false;
}

bool read_blanks(QStringView text, qsizetype& pos)
{
    const qsizetype start = pos;
    while (pos < text.size() && (text[pos] == u' ' || text[pos] == u'\t')) {
        ++pos;
    }
    return pos > start;
}

// A text is a value only when all of it is one finite decimal number.
std::optional<double> decimal_value(std::string_view text)
{
    const char* first = text.data();
    const char* const last = first + text.size();
    // from_chars takes no plus sign; allow one in front of the number itself.
    if (last - first > 1 && *first == '+' && first[1] != '-') {
        ++first;
    }
    double value = 0.0;
    const auto [end, error] = std::from_chars(first, last, value);
    if (error != std::errc() || end != last || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

std::optional<double> point_value(const json& value)
{
    if (value.is_number()) {
        const double number = value.get<double>();
        return std::isfinite(number) ? std::optional<double>(number) : std::nullopt;
    }
    if (value.is_string()) {
        return decimal_value(value.get_ref<const std::string&>());
    }
    return std::nullopt;
}

} // namespace

// ---- ApiWorker ----

ApiWorker::ApiWorker(std::function<nlohmann::json()> func, std::function<void()> abort)
    : func_(std::move(func)), abort_(std::move(abort))
{}

void ApiWorker::start_tracked()
{
    shut_down_workers_on_quit();
    ACTIVE_WORKERS.insert(this);
    // The worker is its own context: the handler runs on the GUI thread after done or
    // failed have been delivered, and a worker deleted at shutdown takes it along.
    connect(this, &QThread::finished, this, [this] {
        ACTIVE_WORKERS.erase(this);
        deleteLater();
    });
    start();
}

void ApiWorker::abort_call()
{
    if (abort_) {
        abort_();
    }
}

void ApiWorker::run()
{
    const RunEndAnnouncer run_end{this};
    // An exception that left run() would end the process.
    Payload answer;
    try {
        answer = std::make_shared<const nlohmann::json>(func_());
    } catch (const ApiError& error) {
        emit failed(QString::fromStdString(error.message));
        return;
    } catch (const std::exception& error) {
        emit failed(QString::fromUtf8(error.what()));
        return;
    } catch (...) {
        emit failed(u"Okänt fel"_s);
        return;
    }
    emit done(answer);
}

namespace detail {

std::size_t active_worker_count()
{
    return ACTIVE_WORKERS.size();
}

std::vector<ApiWorker*> active_workers()
{
    return {ACTIVE_WORKERS.begin(), ACTIVE_WORKERS.end()};
}

void shutdown_workers()
{
    for (ApiWorker* worker : ACTIVE_WORKERS) {
        worker->abort_call();
    }
    for (ApiWorker* worker : ACTIVE_WORKERS) {
        worker->wait();
        observe_run_end(worker);
    }
    // Their finished handlers will not run any more; deleting a worker also drops them.
    for (ApiWorker* worker : std::exchange(ACTIVE_WORKERS, {})) {
        delete worker;
    }
}

std::vector<ChartPoint> usable_points(const json& answer)
{
    std::vector<ChartPoint> points;
    for (const json& point : jr::list(answer, "points")) {
        const json* time = jr::member(point, "t");
        const json* value = jr::member(point, "v");
        if (time == nullptr || !time->is_string() || value == nullptr) {
            continue;
        }
        const std::optional<qint64> msecs =
            parse_point_time(QString::fromStdString(time->get_ref<const std::string&>()));
        const std::optional<double> number = point_value(*value);
        if (msecs && number) {
            points.push_back({*msecs, *number});
        }
    }
    return points;
}

std::optional<ValueRange> value_axis_range(const std::vector<double>& scaled_values)
{
    if (scaled_values.empty()) {
        return std::nullopt;
    }
    const double top = *std::max_element(scaled_values.begin(), scaled_values.end());
    return ValueRange{0.0, top > 0 ? top * 1.1 : 1.0, top < 100 ? u"%.1f"_s : u"%.0f"_s};
}

QString time_axis_format(int hours)
{
    return hours > 24 ? u"MM-dd HH:mm"_s : u"HH:mm"_s;
}

} // namespace detail

// ---- Pure functions ----

std::optional<qint64> parse_point_time(const QString& text)
{
    // The six fields in order, with their digits and what must follow each.
    enum class After { Dash, Blanks, Colon, End };
    struct Field {
        int min_digits;
        int max_digits;
        After after;
    };
    static constexpr std::array<Field, 6> FIELDS = {{{4, 4, After::Dash},
                                                     {1, 2, After::Dash},
                                                     {1, 2, After::Blanks},
                                                     {1, 2, After::Colon},
                                                     {1, 2, After::Colon},
                                                     {1, 2, After::End}}};
    const QStringView view(text);
    qsizetype pos = 0;
    std::array<int, FIELDS.size()> values{};
    for (std::size_t i = 0; i < FIELDS.size(); ++i) {
        const auto number = read_number(view, pos, FIELDS[i].min_digits, FIELDS[i].max_digits);
        if (!number) {
            return std::nullopt;
        }
        values[i] = *number;
        bool followed = false;
        switch (FIELDS[i].after) {
        case After::Dash:
            followed = read_char(view, pos, u'-');
            break;
        case After::Colon:
            followed = read_char(view, pos, u':');
            break;
        case After::Blanks:
            followed = read_blanks(view, pos);
            break;
        case After::End:
            followed = pos == view.size();
            break;
        }
        if (!followed) {
            return std::nullopt;
        }
    }
    const auto [year, month, day, hour, minute, second] = values;
    if (!QDate::isValid(year, month, day) || !QTime::isValid(hour, minute, second)) {
        return std::nullopt;
    }
    // A local time in a daylight-saving gap makes an invalid QDateTime whose instant is
    // moved forward by the gap: the point stays, at that instant.
    return QDateTime(QDate(year, month, day), QTime(hour, minute, second), Qt::LocalTime)
        .toMSecsSinceEpoch();
}

std::pair<double, QString> scale_series(const std::vector<double>& values,
                                        const std::optional<QString>& unit)
{
    const QString unit_text = unit.value_or(QString());
    if (values.empty()) {
        return {1.0, unit_text};
    }
    double peak = 0.0;
    for (const double value : values) {
        peak = std::max(peak, std::abs(value));
    }
    QStringList ladder;
    if (unit && *unit == u"bps") {
        ladder = BPS_LADDER;
    } else if (peak >= 1000) {
        for (const QString& prefix : UNIT_PREFIXES) {
            ladder.append(prefix + unit_text);
        }
    } else {
        return {1.0, unit_text};
    }
    double divisor = 1.0;
    qsizetype step = 0;
    while (peak >= 1000 && step + 1 < ladder.size()) {
        peak /= 1000;
        divisor *= 1000;
        ++step;
    }
    return {divisor, ladder.at(step)};
}

void apply_chart_theme(QChart* chart)
{
    if (!have_gui_application() || chart == nullptr) {
        return;
    }
    chart->setTheme(detail::dark_mode() ? QChart::ChartThemeDark : QChart::ChartThemeLight);
    // The dialog's own background shows through.
    chart->setBackgroundVisible(false);
    chart->setPlotAreaBackgroundVisible(false);
    const QColor text = QGuiApplication::palette().color(QPalette::WindowText);
    chart->setTitleBrush(QBrush(text));
    chart->legend()->setLabelColor(text);
}

void apply_axis_theme(std::initializer_list<QAbstractAxis*> axes)
{
    if (!have_gui_application()) {
        return;
    }
    const QColor text = QGuiApplication::palette().color(QPalette::WindowText);
    QColor grid = text;
    grid.setAlpha(60);
    for (QAbstractAxis* axis : axes) {
        if (axis == nullptr) {
            continue;
        }
        axis->setLabelsColor(text);
        axis->setTitleBrush(QBrush(text));
        axis->setGridLineColor(grid);
        axis->setLinePenColor(grid);
    }
}

// ---- ChartDialog ----

ChartDialog::ChartDialog(std::shared_ptr<KorvelClient> client, const Target& target,
                         QWidget* parent)
    : QDialog(parent), client_(std::move(client)), target_(target), label_box_(new QComboBox(this)),
      hours_box_(new QComboBox(this)), chart_view_(new QChartView(this)),
      error_label_(new QLabel(this))
{
    // A program left running for days must not pile up closed dialogs and their clients.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(u"Graf – "_s + (target_.name.isNull() ? u"?"_s : target_.name));
    resize(860, 480);

    auto* layout = new QVBoxLayout(this);
    auto* controls = new QHBoxLayout;
    controls->addWidget(new QLabel(u"Metric:"_s, this));
    controls->addWidget(label_box_);
    controls->addWidget(new QLabel(u"Tidsperiod:"_s, this));
    controls->addWidget(hours_box_);
    controls->addStretch(1);
    layout->addLayout(controls);
    chart_view_->setRenderHint(QPainter::Antialiasing);
    layout->addWidget(chart_view_);
    layout->addWidget(error_label_);

    for (const Period& period : HOURS_CHOICES) {
        hours_box_->addItem(period.label, period.hours);
    }
    // Selected before the connections, so that opening makes no series request.
    hours_box_->setCurrentIndex(2);
    connect(label_box_, &QComboBox::currentIndexChanged, this, &ChartDialog::reload);
    connect(hours_box_, &QComboBox::currentIndexChanged, this, &ChartDialog::reload);
    load_labels();
}

void ChartDialog::set_loading(const QString& text)
{
    error_label_->setText(text);
}

ApiWorker* ChartDialog::make_worker(std::function<nlohmann::json(KorvelClient&)> call)
{
    // The worker shares the client, so that it stays alive when the dialog goes first.
    std::shared_ptr<KorvelClient> client = client_;
    return new ApiWorker([client, call = std::move(call)] { return call(*client); },
                         [client] { client->abort(); });
}

void ChartDialog::load_labels()
{
    set_loading(u"⏳ Hämtar mätvärden…"_s);
    label_box_->setEnabled(false);
    ApiWorker* worker = make_worker([target = target_](KorvelClient& client) {
        return client.metric_labels(target.host_id, target.plugin_id, target.port_id);
    });
    connect(worker, &ApiWorker::done, this, &ChartDialog::labels_loaded);
    connect(worker, &ApiWorker::failed, this, &ChartDialog::set_loading);
    worker->start_tracked();
}

void ChartDialog::labels_loaded(const Payload& answer)
{
    label_box_->setEnabled(true);
    {
        const QSignalBlocker blocker(label_box_);
        label_box_->clear();
        for (const json& label : jr::list(*answer, "labels")) {
            if (label.is_string()) {
                label_box_->addItem(QString::fromStdString(label.get_ref<const std::string&>()));
            }
        }
    }
    if (label_box_->count() > 0) {
        reload();
    } else {
        set_loading(u"Inga mätvärden för den här checken."_s);
    }
}

void ChartDialog::reload()
{
    const QString metric = label_box_->currentText();
    if (metric.isEmpty()) {
        return;
    }
    set_loading(u"⏳ Hämtar grafdata…"_s);
    const int request = ++request_seq_;
    const int hours = hours_box_->currentData().toInt();
    ApiWorker* worker = make_worker([target = target_, label = metric.toStdString(),
                                     hours](KorvelClient& client) {
        return client.metric_series(target.host_id, target.plugin_id, target.port_id, label, hours);
    });
    connect(worker, &ApiWorker::done, this,
            [this, request](const Payload& answer) { series_loaded(request, answer); });
    connect(worker, &ApiWorker::failed, this, [this, request](const QString& message) {
        if (request == request_seq_) {
            set_loading(message);
        }
    });
    worker->start_tracked();
}

void ChartDialog::series_loaded(int request, const Payload& answer)
{
    if (request != request_seq_) {
        return;
    }
    draw(*answer);
}

void ChartDialog::draw(const json& answer)
{
    // Any change of these would have started a newer request: they are the requested ones.
    const QString metric = label_box_->currentText();
    const int hours = hours_box_->currentData().toInt();
    error_label_->clear();

    const std::vector<detail::ChartPoint> points = detail::usable_points(answer);
    std::vector<double> values;
    values.reserve(points.size());
    for (const detail::ChartPoint& point : points) {
        values.push_back(point.value);
    }
    std::optional<QString> unit;
    if (const json* unit_member = jr::member(answer, "unit");
        unit_member != nullptr && unit_member->is_string()) {
        unit = QString::fromStdString(unit_member->get_ref<const std::string&>());
    }
    const auto [divisor, axis_text] = scale_series(values, unit);

    auto* series = new QLineSeries;
    series->setName(axis_text.isEmpty() ? metric : metric + u" ("_s + axis_text + u")"_s);
    QPen pen(status_color(u"ok"_s));
    pen.setWidthF(1.6);
    series->setPen(pen);
    std::vector<double> scaled;
    scaled.reserve(points.size());
    for (const detail::ChartPoint& point : points) {
        scaled.push_back(point.value / divisor);
        series->append(static_cast<qreal>(point.msecs), scaled.back());
    }

    auto* chart = new QChart;
    apply_chart_theme(chart);
    chart->addSeries(series);

    auto* time_axis = new QDateTimeAxis;
    time_axis->setFormat(detail::time_axis_format(hours));
    chart->addAxis(time_axis, Qt::AlignBottom);
    series->attachAxis(time_axis);

    auto* value_axis = new QValueAxis;
    if (!axis_text.isEmpty()) {
        value_axis->setTitleText(axis_text);
    }
    if (const std::optional<detail::ValueRange> range = detail::value_axis_range(scaled)) {
        value_axis->setRange(range->min, range->max);
        value_axis->setLabelFormat(range->label_format);
    }
    chart->addAxis(value_axis, Qt::AlignLeft);
    series->attachAxis(value_axis);

    apply_axis_theme({time_axis, value_axis});
    chart->legend()->setVisible(true);

    // The view releases the chart it showed without deleting it.
    QChart* previous = chart_view_->chart();
    chart_view_->setChart(chart);
    delete previous;
}

} // namespace korvel
