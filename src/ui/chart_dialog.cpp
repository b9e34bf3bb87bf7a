/*
 * Shows one metric of a check or port as a line chart. The constructor starts load_labels(),
 * labels_loaded() fills the metric box and calls reload(), and reload() fetches a series that
 * series_loaded() hands to draw(). Both fetches go through calls_: the first function given does
 * the request off the GUI thread, the others bring the answer or the failure back to the dialog.
 * Each series request takes a number from request_seq_, and only the newest may change what is
 * shown. A failure replaces the plot with its message and keeps in retry_ the step to run again.
 */
#include "ui/chart_dialog.h"

#include <algorithm>
#include <string>
#include <utility>

#include <QBrush>
#include <QColor>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPalette>
#include <QPen>
#include <QScreen>
#include <QStringList>
#include <QVBoxLayout>
#include <QtCharts/QDateTimeAxis>
#include <QtCharts/QLegend>
#include <QtCharts/QLineSeries>
#include <QtCharts/QValueAxis>

#include "api/json_read.h"
#include "core/icons.h"
#include "core/metric_series.h"
#include "core/plain_text.h"
#include "ui/plain_text.h"

using namespace Qt::StringLiterals;

namespace korvel {

namespace {

// False both without an application object (qobject_cast of null gives null) and under a plain
// QCoreApplication. The theme functions ask first, since the palette belongs to the GUI
// application.
bool have_gui_application()
{
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr;
}

// The most pixel columns the plot can take: the width of the dialog's screen, in device pixels,
// so that a widened dialog still shows every column.
int plot_columns(const QWidget& widget)
{
    // The screen's geometry is in logical pixels: 1920 at a ratio of 2 gives 3840 columns. Without
    // a screen the widget's own width is scaled the same way.
    const QScreen* screen = widget.screen();
    const double pixels = screen != nullptr
                              ? screen->geometry().width() * screen->devicePixelRatio()
                              : widget.width() * widget.devicePixelRatioF();
    // Never fewer columns than the widget's logical width, whatever the product above came to.
    return std::max(static_cast<int>(pixels), widget.width());
}

} // namespace

// ---- Theme ----

void apply_chart_theme(QChart* chart)
{
    if (!have_gui_application() || chart == nullptr) {
        return;
    }
    // The theme goes first because setting it resets the chart's colours and brushes: the changes
    // below would be lost if they came before it.
    chart->setTheme(detail::dark_mode() ? QChart::ChartThemeDark : QChart::ChartThemeLight);
    // The dialog's own background shows through.
    chart->setBackgroundVisible(false);
    chart->setPlotAreaBackgroundVisible(false);
    const QColor text = QGuiApplication::palette().color(QPalette::WindowText);
    chart->setTitleBrush(QBrush(text));
    chart->legend()->setLabelColor(text);
}

// Null entries are skipped, and without a GUI application nothing is changed.
void apply_axis_theme(std::initializer_list<QAbstractAxis*> axes)
{
    if (!have_gui_application()) {
        return;
    }
    const QColor text = QGuiApplication::palette().color(QPalette::WindowText);
    QColor grid = text;
    // The text colour at 60 of 255, roughly a quarter opaque: the lines stay faint behind the
    // data, on a light as well as a dark palette.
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
      error_label_(new QLabel(this)), retry_button_(new QPushButton(u"Försök igen"_s, this))
{
    // A program left running for days must not pile up closed dialogs and their clients.
    setAttribute(Qt::WA_DeleteOnClose);
    // Only a null name becomes the question mark; an empty one that is not null is used as it is.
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
    auto* status = new QHBoxLayout;
    plain_label(error_label_)->setWordWrap(true);
    status->addWidget(error_label_, 1);
    retry_button_->hide();
    connect(retry_button_, &QPushButton::clicked, this, &ChartDialog::retry);
    status->addWidget(retry_button_);
    layout->addLayout(status);

    // The hours travel as item data, which reload() and draw() read back, so the labels can change
    // freely. The index chosen below counts from 0 in this list: 2 is the 24 hour entry, and moves
    // if a period is put in before it.
    for (const Period& period : HOURS_CHOICES) {
        hours_box_->addItem(period.label, period.hours);
    }
    // Selected before the connections, so that opening makes no series request.
    hours_box_->setCurrentIndex(2);
    connect(label_box_, &QComboBox::currentIndexChanged, this, &ChartDialog::reload);
    connect(hours_box_, &QComboBox::currentIndexChanged, this, &ChartDialog::reload);
    load_labels();
}

// Serves for any passing text, and with an empty one clears the line. The tooltip goes too, or the
// full message of an earlier failure would hang on under the new text.
void ChartDialog::set_loading(const QString& text)
{
    error_label_->setText(text);
    error_label_->setToolTip(QString());
}

void ChartDialog::load_failed(const Failure& failure, std::function<void()> retry)
{
    // No plot that looks like data: what failed, and a way to try again.
    const QString shown = display_text(failure.message);
    // The label gets the text as display_text() returns it. Only when that differs from the
    // message does the tooltip carry the original, so nothing is shown twice.
    error_label_->setText(shown);
    error_label_->setToolTip(plain_tooltip(shown == failure.message ? QString() : failure.message));
    chart_view_->hide();
    retry_ = std::move(retry);
    retry_button_->show();
}

void ChartDialog::retry()
{
    retry_button_->hide();
    chart_view_->show();
    // Emptied before the call: the step may fail in turn, and load_failed() then stores a new
    // function in retry_, which must not be overwritten while the old one still runs. An empty
    // retry_ makes the click do nothing more.
    if (const std::function<void()> again = std::exchange(retry_, {})) {
        again();
    }
}

void ChartDialog::load_labels()
{
    set_loading(u"⏳ Hämtar mätvärden…"_s);
    // Disabled until labels_loaded() runs, so also for as long as a failure waits for its retry.
    label_box_->setEnabled(false);
    calls_.start(
        this, client_,
        [target = target_](KorvelClient& client) {
            // Works on a copy of the target, as this runs on another thread than the dialog and
            // its members.
            return client.metric_labels(target.host_id, target.plugin_id, target.port_id);
        },
        [this](const json& answer) { labels_loaded(answer); },
        [this](const Failure& failure) { load_failed(failure, [this] { load_labels(); }); });
}

void ChartDialog::labels_loaded(const json& answer)
{
    label_box_->setEnabled(true);
    {
        // Clearing the box and adding the first item both change the current index, and each
        // change would call reload(). The blocker ends with this block, and the one request wanted
        // is made below.
        const QSignalBlocker blocker(label_box_);
        label_box_->clear();
        for (const json& label : jr::list(answer, "labels")) {
            // Entries that are not strings are left out; if none remains, the text about missing
            // values is shown and no series is fetched.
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
    // Empty while the labels are still on their way or when there are none: a change of period
    // then makes no request.
    const QString metric = label_box_->currentText();
    if (metric.isEmpty()) {
        return;
    }
    set_loading(u"⏳ Hämtar grafdata…"_s);
    // Example: with request 1 under way the user picks another period, which makes request 2. When
    // answer 1 arrives, 1 differs from request_seq_ and it is dropped, however late it comes. The
    // calls themselves are not cancelled.
    const int request = ++request_seq_;
    // Read here, on the GUI thread, like the metric and the column count: widgets may not be
    // touched from the thread that fetches, so it gets copies.
    const int hours = hours_box_->currentData().toInt();
    calls_.start(
        this, client_,
        [target = target_, label = metric.toStdString(), hours,
         columns = plot_columns(*chart_view_)](KorvelClient& client) {
            // Off the GUI thread: what the plot cannot show is neither sent over nor drawn, and
            // the whole answer is read and freed here.
            const RawAnswer answer = client.metric_series_raw(target.host_id, target.plugin_id,
                                                              target.port_id, label, hours);
            return detail::reduce_series_body(answer.status, answer.body, columns);
        },
        [this, request](const json& answer) { series_loaded(request, answer); },
        [this, request](const Failure& failure) {
            // An older request that fails late must not hide the plot of a newer one.
            if (request == request_seq_) {
                // The retry reads the boxes afresh, so it fetches what is selected at the click
                // and not what failed.
                load_failed(failure, [this] { reload(); });
            }
        });
}

void ChartDialog::series_loaded(int request, const json& answer)
{
    if (request != request_seq_) {
        return;
    }
    draw(answer);
}

void ChartDialog::draw(const json& answer)
{
    // Any change of these would have started a newer request: they are the requested ones.
    const QString metric = label_box_->currentText();
    const int hours = hours_box_->currentData().toInt();
    // Undoes what load_failed() did. After a failure the user may pick another metric or period
    // instead of pressing the button, and then retry() has not brought the view back.
    set_loading(QString());
    retry_button_->hide();
    chart_view_->show();

    const std::vector<detail::ChartPoint> points = detail::usable_points(answer);
    std::vector<double> values;
    values.reserve(points.size());
    for (const detail::ChartPoint& point : points) {
        values.push_back(point.value);
    }
    // Stays empty when the answer has no unit or one that is not a string; scale_series() is told
    // so, rather than given an empty text.
    std::optional<QString> unit;
    if (const json* unit_member = jr::member(answer, "unit");
        unit_member != nullptr && unit_member->is_string()) {
        unit = QString::fromStdString(unit_member->get_ref<const std::string&>());
    }
    // One divisor for the whole series, with the axis text that belongs to it. If it is 1000, a
    // value of 2500 is drawn as 2.5. The axis range below is taken from the scaled values, so that
    // line and axis agree.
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
        // The time axis counts in milliseconds since the epoch, so the point's time goes in
        // unscaled.
        series->append(static_cast<qreal>(point.msecs), scaled.back());
    }

    auto* chart = new QChart;
    apply_chart_theme(chart);
    // The chart takes ownership of the series, and of the axes added below. A series can only be
    // attached to an axis when both are already in the same chart, hence add first and attach
    // after.
    chart->addSeries(series);

    auto* time_axis = new QDateTimeAxis;
    time_axis->setFormat(detail::time_axis_format(hours));
    chart->addAxis(time_axis, Qt::AlignBottom);
    series->attachAxis(time_axis);

    auto* value_axis = new QValueAxis;
    if (!axis_text.isEmpty()) {
        value_axis->setTitleText(axis_text);
    }
    // Without a range, neither limits nor label format are set here.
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
    // Its series and axes go with it. At the first draw this is the empty chart that the view made
    // for itself.
    delete previous;
}

} // namespace korvel
