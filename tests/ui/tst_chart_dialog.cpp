// The chart dialog and its workers against the stand-in server over real HTTP.

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <QApplication>
#include <QColor>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QPalette>
#include <QPointer>
#include <QSignalSpy>
#include <QStringList>
#include <QTimer>
#include <QVBoxLayout>
#include <QtCharts/QDateTimeAxis>
#include <QtCharts/QLegend>
#include <QtCharts/QLineSeries>
#include <QtCharts/QValueAxis>
#include <QtTest>

#include "core/icons.h"
#include "server/wire.h"
#include "support/chart_dialog_access.h"
#include "support/large_series.h"
#include "support/loop_watch.h"
#include "support/process_status.h"
#include "support/sim_fixture.h"
#include "ui/chart_dialog.h"

using namespace Qt::StringLiterals;

namespace korvel {

namespace {

using Access = ChartDialogAccess;

// The tests compare these texts whole, so a changed ellipsis or hourglass character in the dialog
// fails them as surely as a changed word.
const QString LOADING_LABELS = u"⏳ Hämtar mätvärden…"_s;
const QString LOADING_SERIES = u"⏳ Hämtar grafdata…"_s;
const QString NO_METRICS = u"Inga mätvärden för den här checken."_s;

// A check or a port of the demo estate and the paths of its metric calls.
struct Subject {
    // The host id is filled in together with either a port id or a plugin id, depending on the
    // kind.
    Target target;
    std::string labels_path;
    std::string series_path;
};

// Takes the first port or the first plugin of the demo estate. A kind other than "port" counts as
// a plugin, and an estate without such a record makes at() throw, so the test stops here instead
// of asking for a made-up id.
Subject subject_of(const sim::Server& server, const QString& kind)
{
    // Held in a local because record below is a reference into it.
    const nlohmann::json estate = server.estate();
    const bool port = kind == u"port";
    const nlohmann::json& record = estate.at(port ? "ports" : "plugins").at(0);
    Subject subject;
    subject.target.kind = port ? TargetKind::port : TargetKind::plugin;
    subject.target.host_id = record.at("host_id").get<std::int64_t>();
    // The "?" stands in when the record has no name key, the same text the dialog title falls back
    // to for an empty name.
    subject.target.name = QString::fromStdString(record.value("name", std::string("?")));
    const std::string host = std::to_string(*subject.target.host_id);
    if (port) {
        subject.target.port_id = record.at("port_id").get<std::int64_t>();
        subject.labels_path = "/api/hosts/" + host + "/switch-ports/"
                              + std::to_string(*subject.target.port_id) + "/metrics";
    } else {
        subject.target.plugin_id = record.at("plugin_id").get<std::int64_t>();
        subject.labels_path = "/api/hosts/" + host + "/plugins/"
                              + std::to_string(*subject.target.plugin_id) + "/metrics";
    }
    // For host 3 and plugin 7 the two paths are /api/hosts/3/plugins/7/metrics and the same with
    // /data appended. One is a prefix of the other, so metric_calls compares whole paths to tell
    // them apart.
    subject.series_path = subject.labels_path + "/data";
    return subject;
}

// Throws when the file can't be opened, so a missing fixture shows up under its own name and not
// as a chart without points. KORVEL_FIXTURES has to expand to a string literal, as QStringLiteral
// takes nothing else.
std::string fixture(const QString& name)
{
    QFile file(QStringLiteral(KORVEL_FIXTURES) + u"/"_s + name);
    if (!file.open(QIODevice::ReadOnly)) {
        throw std::runtime_error("missing fixture " + name.toStdString());
    }
    return file.readAll().toStdString();
}

// An answer of our own on one route (and query), after an optional delay.
sim::Fault answer(const std::string& path, std::optional<std::string> query, std::string body,
                  int status = 200, int delay_ms = 0)
{
    // With no query the answer serves whatever query comes in on the path, which
    // with_canned_metric relies on when a test changes the period. It also stays in force after
    // the first request; a test that wants it used up sets once itself.
    return sim::Fault{.method = "GET",
                      .path = path,
                      .query = std::move(query),
                      .kind = sim::FaultKind::Status,
                      .delay_ms = delay_ms,
                      .status = status,
                      .body = std::move(body),
                      .once = false};
}

// Builds the text exactly as the server records it, for example "label=A&hours=24". The label is
// not escaped, so pass names that need no encoding, and keep the order of the two fields, since
// the stale answer test compares the text as a whole.
std::string series_query(const std::string& label, int hours)
{
    return "label=" + label + "&hours=" + std::to_string(hours);
}

// Ask again after each redraw: the dialog replaces its chart and deletes the old one, so a pointer
// kept across a change of period dangles unless it is a QPointer.
QChart* chart_of(ChartDialog& dialog)
{
    return Access::view(dialog).chart();
}

// Null for a chart with no series, with more than one, or with one that is not a line. The tests
// therefore wait for a non-null result as the sign that an answer has been drawn.
QLineSeries* line_of(ChartDialog& dialog)
{
    const QList<QAbstractSeries*> series = chart_of(dialog)->series();
    return series.size() == 1 ? qobject_cast<QLineSeries*>(series.first()) : nullptr;
}

// Finds an axis by its side, as the time axis sits at the bottom and the value axis at the left.
// The result is null both when nothing is on that side and when the axis there has another type.
template <typename Axis>
Axis* axis_of(ChartDialog& dialog, Qt::Alignment side)
{
    const QList<QAbstractAxis*> axes = chart_of(dialog)->axes();
    for (QAbstractAxis* axis : axes) {
        if (axis->alignment() == side) {
            return qobject_cast<Axis*>(axis);
        }
    }
    return nullptr;
}

// Sets the two roles for all colour groups, so the colours hold for an inactive or disabled window
// too.
QPalette palette_of(const char* window, const char* text)
{
    QPalette palette;
    palette.setColor(QPalette::Window, QColor(QString::fromLatin1(window)));
    palette.setColor(QPalette::WindowText, QColor(QString::fromLatin1(text)));
    return palette;
}

} // namespace

// Qt Test runs init and cleanup around each data row, so a row starts with its own server, token
// and list of dialogs. Tests steer the server through faults, act on the dialog through Access,
// and wait with the QTRY macros, which run the event loop so that workers can deliver their
// answers.
class TestChartDialog : public QObject {
    Q_OBJECT

private:
    // Has to outlive the dialogs, whose clients talk to its address; cleanup keeps that order.
    std::unique_ptr<test::SimFixture> sim_;
    std::string token_;
    // QPointers, because a dialog deletes itself when closed. The entry then turns null and
    // cleanup does not delete it a second time.
    std::vector<QPointer<ChartDialog>> dialogs_;
    QPalette original_palette_;

    // Gives each dialog a client of its own, so that aborting it on close touches no other dialog.
    // Tests check the loading state straight after this returns, before the event loop has
    // delivered an answer.
    ChartDialog* open(const Subject& subject)
    {
        auto* dialog = new ChartDialog(std::make_shared<KorvelClient>(sim_->base_url(), token_),
                                       subject.target);
        dialogs_.emplace_back(dialog);
        dialog->show();
        return dialog;
    }

    // What the dialog asked the server for, in order: "labels" or the series query.
    QStringList metric_calls(const Subject& subject) const
    {
        QStringList calls;
        for (const sim::RecordedRequest& request : sim_->server.requests()) {
            if (request.path == subject.labels_path) {
                calls << u"labels"_s;
            } else if (request.path == subject.series_path) {
                // Kept as the raw query text, so comparing it also checks the order of the fields.
                // Requests to other paths are left out of the list.
                calls << QString::fromStdString(request.query);
            }
        }
        return calls;
    }

    // Canned labels and one canned series for each period of metric "in".
    Subject with_canned_metric(const std::string& series_body)
    {
        // The dialog picks the first label by itself, so the chart that follows belongs to "in";
        // "out" is there to give the box a second entry. The same body answers every period, so a
        // redraw shows the same points.
        Subject subject = subject_of(sim_->server, u"plugin"_s);
        sim_->server.add_fault(
            answer(subject.labels_path, std::nullopt, R"({"labels": ["in", "out"]})"));
        sim_->server.add_fault(answer(subject.series_path, std::nullopt, series_body));
        return subject;
    }

private slots:
    // Saved once, before a test can replace the application-wide palette.
    void initTestCase() { original_palette_ = QApplication::palette(); }

    void init()
    {
        // A new server brings an empty request log and no faults, so nothing carries over from the
        // row before. The token is issued by this server and has to be fetched after it is made.
        sim_ = std::make_unique<test::SimFixture>();
        token_ = sim_->token("viewer");
    }

    // Runs after a failed check too, which returns from the test early, so the tests need no
    // tidying of their own. Dialogs go first, while the server their workers may be waiting on
    // still exists; the palette goes back last for the next test.
    void cleanup()
    {
        for (const QPointer<ChartDialog>& dialog : dialogs_) {
            delete dialog.data();
        }
        dialogs_.clear();
        sim_.reset();
        QApplication::setPalette(original_palette_);
    }

    void opening_fetches_labels_then_one_series_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("named");
        QTest::newRow("check") << u"plugin"_s << true;
        QTest::newRow("port without a name") << u"port"_s << false;
    }

    void opening_fetches_labels_then_one_series()
    {
        QFETCH(QString, kind);
        QFETCH(bool, named);
        // The port row clears the name below to reach the title "Graf – ?".
        Subject subject = subject_of(sim_->server, kind);
        if (!named) {
            subject.target.name = QString();
        }
        ChartDialog* dialog = open(subject);

        QCOMPARE(dialog->windowTitle(), u"Graf – "_s + (named ? subject.target.name : u"?"_s));
        QCOMPARE(dialog->size(), QSize(860, 480));
        QVERIFY(dialog->testAttribute(Qt::WA_DeleteOnClose));
        QVERIFY(!dialog->isModal());
        // No event loop has run since open, so these checks see the dialog before any answer: the
        // label box is locked and one call, the one for the labels, is under way.
        QCOMPARE(Access::status(*dialog), LOADING_LABELS);
        QVERIFY(!Access::labels(*dialog).isEnabled());
        QCOMPARE(Access::hours(*dialog).currentIndex(), 2);
        QCOMPARE(Access::hours(*dialog).currentData().toInt(), 24);
        QVERIFY(Access::view(*dialog).renderHints().testFlag(QPainter::Antialiasing));
        QCOMPARE(Access::calls(*dialog).running(), std::size_t{1});

        QTRY_VERIFY(line_of(*dialog) != nullptr);
        // Waited for separately, because the line may be on the chart a moment before its worker
        // is gone.
        QTRY_COMPARE(Access::calls(*dialog).running(), std::size_t{0});
        QVERIFY(Access::labels(*dialog).isEnabled());
        QVERIFY(Access::labels(*dialog).count() > 0);
        QCOMPARE(Access::status(*dialog), QString());

        const QStringList calls = metric_calls(subject);
        QCOMPARE(calls.size(), 2);
        QCOMPARE(calls.at(0), u"labels"_s);
        // The label comes from the demo estate and may be encoded in the query, so the fields are
        // decoded before they are compared.
        const auto fields = sim::detail::parse_form(calls.at(1).toStdString());
        QVERIFY(fields.has_value());
        const sim::detail::FormFields expected = {
            {"label", Access::labels(*dialog).itemText(0).toStdString()}, {"hours", "24"}};
        QVERIFY(*fields == expected);
        // Compares the start of the name, as a unit may follow the label, as in "in (kbit/s)".
        QVERIFY(line_of(*dialog)->name().startsWith(Access::labels(*dialog).itemText(0)));
    }

    void controls_and_periods()
    {
        ChartDialog* dialog = open(subject_of(sim_->server, u"plugin"_s));

        // A row of controls, the chart, the status line, top to bottom.
        auto* layout = qobject_cast<QVBoxLayout*>(dialog->layout());
        // The casts and counts are checked before the items are used: itemAt returns null past the
        // end, and a missing row would otherwise crash the test instead of failing it.
        QVERIFY(layout != nullptr);
        QCOMPARE(layout->count(), 3);
        auto* row = qobject_cast<QHBoxLayout*>(layout->itemAt(0)->layout());
        QVERIFY(row != nullptr);
        QCOMPARE(layout->itemAt(1)->widget(), &Access::view(*dialog));
        const auto* status_row = qobject_cast<QHBoxLayout*>(layout->itemAt(2)->layout());
        QVERIFY(status_row != nullptr);
        const auto* status_line = qobject_cast<QLabel*>(status_row->itemAt(0)->widget());
        QVERIFY(status_line != nullptr);
        QCOMPARE(status_line->text(), LOADING_LABELS);

        QCOMPARE(row->count(), 5);
        const auto text_at = [row](int index) {
            const auto* label = qobject_cast<QLabel*>(row->itemAt(index)->widget());
            return label != nullptr ? label->text() : u"(no label)"_s;
        };
        QCOMPARE(text_at(0), u"Metric:"_s);
        QCOMPARE(row->itemAt(1)->widget(), &Access::labels(*dialog));
        QCOMPARE(text_at(2), u"Tidsperiod:"_s);
        QCOMPARE(row->itemAt(3)->widget(), &Access::hours(*dialog));
        QVERIFY(row->itemAt(4)->spacerItem() != nullptr);
        // The spacer takes all the spare width, which keeps the controls together at the left.
        QCOMPARE(row->stretch(4), 1);

        // The days are turned into hours: 7 × 24 = 168 and 30 × 24 = 720. The other tests pick
        // periods by their index in this list, so 2 is 24 hours, 3 is 7 days and 4 is 30 days; a
        // new entry in between shifts them.
        const QList<std::pair<QString, int>> periods = {{u"1 timme"_s, 1},
                                                        {u"8 timmar"_s, 8},
                                                        {u"24 timmar"_s, 24},
                                                        {u"7 dagar"_s, 168},
                                                        {u"30 dagar"_s, 720}};
        QComboBox& hours = Access::hours(*dialog);
        // Also keeps periods.at(i) in range in the loop below.
        QCOMPARE(hours.count(), periods.size());
        for (int i = 0; i < hours.count(); ++i) {
            QCOMPARE(hours.itemText(i), periods.at(i).first);
            QCOMPARE(hours.itemData(i).toInt(), periods.at(i).second);
        }
    }

    // The axis ends a tenth above the highest value: 250 gives 250 × 1.1 = 275. It starts at 0
    // even though the series holds -3, which is still a point of the line.
    void drawing_follows_the_answer_data()
    {
        QTest::addColumn<QString>("fixture_name");
        QTest::addColumn<QString>("series_name");
        QTest::addColumn<QStringList>("times");
        QTest::addColumn<QList<double>>("values");
        QTest::addColumn<QString>("axis_title");
        QTest::addColumn<double>("axis_max");
        QTest::addColumn<QString>("label_format");

        // Left at their defaults, where a chart puts an empty series.
        QTest::newRow("bits per second, bad points skipped")
            << u"metric_series_bps.json"_s << u"in (kbit/s)"_s
            << QStringList{u"2024-05-01 10:00:00"_s, u"2024-05-01 10:10:00"_s,
                           u"2024-05-01 10:20:00"_s, u"2024-05-01 10:25:00"_s}
            << QList<double>{1.5, 250, -3, 90} << u"kbit/s"_s << 275.0 << u"%.0f"_s;
        // An answer without a usable point still draws a chart: an empty line named after the bare
        // label, with no unit and no axis title.
        QTest::newRow("no usable point")
            << u"metric_series_unusable.json"_s << u"in"_s << QStringList{} << QList<double>{}
            << QString() << 1.0 << QString();
    }

    void drawing_follows_the_answer()
    {
        QFETCH(QString, fixture_name);
        QFETCH(QString, series_name);
        QFETCH(QStringList, times);
        QFETCH(QList<double>, values);
        QFETCH(QString, axis_title);
        QFETCH(double, axis_max);
        QFETCH(QString, label_format);
        ChartDialog* dialog = open(with_canned_metric(fixture(fixture_name)));

        QTRY_VERIFY(line_of(*dialog) != nullptr);
        QCOMPARE(Access::status(*dialog), QString());
        QLineSeries* line = line_of(*dialog);
        QCOMPARE(line->name(), series_name);
        // The line takes the colour the rest of the program gives to the state "ok".
        QCOMPARE(line->pen().color(), korvel::status_color(u"ok"_s));
        QCOMPARE(line->pen().widthF(), 1.6);
        // Checked first, so that at(i) below stays within the line. The times in the data rows
        // have to be ones parse_point_time accepts, as its optional result is used without a
        // check.
        QCOMPARE(qsizetype(line->count()), times.size());
        for (qsizetype i = 0; i < times.size(); ++i) {
            QCOMPARE(line->at(int(i)).x(), double(*parse_point_time(times.at(i))));
            QCOMPARE(line->at(int(i)).y(), values.at(i));
        }
        QVERIFY(chart_of(*dialog)->legend()->isVisible());

        auto* time_axis = axis_of<QDateTimeAxis>(*dialog, Qt::AlignBottom);
        auto* value_axis = axis_of<QValueAxis>(*dialog, Qt::AlignLeft);
        QVERIFY(time_axis != nullptr);
        QVERIFY(value_axis != nullptr);
        // An axis that is only added to the chart does not scale the line; it has to be attached
        // to the series as well.
        QVERIFY(line->attachedAxes().contains(time_axis));
        QVERIFY(line->attachedAxes().contains(value_axis));
        // A period of 24 hours shows the time alone. The change to 7 days further down adds month
        // and day, since the same hour then occurs more than once.
        QCOMPARE(time_axis->format(), u"HH:mm"_s);
        QCOMPARE(value_axis->titleText(), axis_title);
        QCOMPARE(value_axis->min(), 0.0);
        QCOMPARE(value_axis->max(), axis_max);
        QCOMPARE(value_axis->labelFormat(), label_format);

        // A longer period fetches again and replaces the chart; the old one is deleted.
        QPointer<QChart> first_chart = chart_of(*dialog);
        Access::hours(*dialog).setCurrentIndex(3);
        // Set within the index change itself, before the event loop runs again.
        QCOMPARE(Access::status(*dialog), LOADING_SERIES);
        // The chart view does not delete a chart that is replaced, so the dialog has to. Once the
        // old chart is gone the new one is in place, and the checks after this need no waiting.
        QTRY_VERIFY(first_chart.isNull());
        QCOMPARE(Access::status(*dialog), QString());
        QCOMPARE(axis_of<QDateTimeAxis>(*dialog, Qt::AlignBottom)->format(), u"MM-dd HH:mm"_s);
        QCOMPARE(qsizetype(line_of(*dialog)->count()), times.size());
    }

    void failed_series_keeps_the_chart()
    {
        Subject subject = subject_of(sim_->server, u"plugin"_s);
        sim_->server.add_fault(answer(subject.labels_path, std::nullopt, R"({"labels": ["in"]})"));
        // The two periods get separate answers by their query: 24 hours succeeds and 168 hours
        // fails, so one dialog goes through both.
        sim_->server.add_fault(answer(subject.series_path, series_query("in", 24),
                                      fixture(u"metric_series_bps.json"_s)));
        sim_->server.add_fault(
            answer(subject.series_path, series_query("in", 168), R"({"error": "Serverfel"})", 500));
        ChartDialog* dialog = open(subject);
        QTRY_VERIFY(line_of(*dialog) != nullptr);
        const QPointer<QChart> drawn = chart_of(*dialog);

        Access::hours(*dialog).setCurrentIndex(3);
        QTRY_COMPARE(Access::status(*dialog), u"Serverfel"_s);
        // Compares the chart object itself, so a redraw with the same points would fail as well.
        // The retry button of a first failed fetch must not push out a chart that is already
        // there.
        QVERIFY(!drawn.isNull() && chart_of(*dialog) == drawn.data());
        QCOMPARE(line_of(*dialog)->count(), 4);
    }

    // A series of 1.5 million points (about 57 MB, under the 64 MB limit) leaves the window
    // answering while it loads and is drawn: the plot gets what it can show, and shows the
    // scaling and the ranges of the whole series.
    void a_series_of_any_size_keeps_the_window_responsive()
    {
        const test::LargeSeries series;
        constexpr int POINTS = test::LargeSeries::POINTS;
        const qint64 start = series.start;
        const std::string& body = series.body;
        ChartDialog* dialog = open(with_canned_metric(body));
        // The peak in kB so far, read after the large body has been built, so that the second
        // reading shows what loading added to it.
        const qint64 before_kb = test::process_status("VmHWM");
        // The clock starts once the labels are in, so that loaded_ms measures the series and not
        // the label call.
        QTRY_COMPARE(Access::labels(*dialog).count(), 2);
        QElapsedTimer loading;
        loading.start();
        // Has to exist before the series arrives, as it can't see delays from before it was made.
        const test::LoopWatch watch;
        // Shows the dialog's status text if the wait runs out, so a failed fetch can be told from
        // a slow one.
        QTRY_VERIFY2_WITH_TIMEOUT(line_of(*dialog) != nullptr, qPrintable(Access::status(*dialog)),
                                  60000);
        QTRY_COMPARE_WITH_TIMEOUT(Access::calls(*dialog).running(), std::size_t{0}, 10000);
        const qint64 loaded_ms = loading.elapsed();
        QTest::qWait(100); // a paint or two of the drawn chart
        std::printf("1.5 M points (%zu MB): loaded and drawn in %lld ms, %d points drawn, the "
                    "event loop held up at most %lld ms (%lld ms with waits for a processor), "
                    "peak memory %lld MB (%lld MB before)\n",
                    body.size() / (1024 * 1024), loaded_ms, line_of(*dialog)->count(),
                    watch.longest_busy_ms(), watch.longest_ms(),
                    test::process_status("VmHWM") / 1024, before_kb / 1024);
        // The whole answer is read and freed on the worker: the GUI thread only draws what the
        // plot shows (about 20 ms of a 500 ms load here; the README has the figures). Held to
        // a tenth of the load, which a read on the GUI thread would take whole, so that a busy
        // machine (two cores, Wine: 128 ms of a 3.6 s load) does not fail it.
        QVERIFY2(watch.longest_busy_ms() * 10 <= loaded_ms,
                 qPrintable(QString::number(watch.longest_busy_ms()) + u" ms of "_s
                            + QString::number(loaded_ms)));

        QLineSeries* line = line_of(*dialog);
        QCOMPARE(line->name(), u"in (Gbit/s)"_s);
        // Of 1.5 million points fewer than 20,000 reach the line. The checks after this make sure
        // that the ranges and the extremes do not suffer from it.
        QVERIFY(line->count() < 20000);
        auto* time_axis = axis_of<QDateTimeAxis>(*dialog, Qt::AlignBottom);
        QCOMPARE(time_axis->min().toMSecsSinceEpoch(), start);
        // The points lie one second apart and the first is at start, so the last of 1,500,000 is
        // 1,499,999,000 ms later.
        QCOMPARE(time_axis->max().toMSecsSinceEpoch(), start + qint64{POINTS - 1} * 1000);
        auto* value_axis = axis_of<QValueAxis>(*dialog, Qt::AlignLeft);
        // The highest value is 9.5, so the axis ends at 10.45. With a range this small the labels
        // keep one decimal, while the axis up to 275 in the drawing test has none.
        QCOMPARE(value_axis->max(), 9.5 * 1.1);
        QCOMPARE(value_axis->labelFormat(), u"%.1f"_s);
        const QList<QPointF> shown = line->points();
        // Points with the same time pass; a step back in time would draw the line backwards and
        // fails.
        QVERIFY(std::is_sorted(shown.begin(), shown.end(),
                               [](const QPointF& a, const QPointF& b) { return a.x() < b.x(); }));
        // A single low reading among its neighbours has to be among the points that are left.
        // Thinning by taking every nth point could lose it.
        QVERIFY(shown.contains(
            QPointF(double(start + qint64{test::LargeSeries::SPIKE_DOWN} * 1000), -2.0)));
    }

    // Metric A, then B at once: A's answer comes after B's request started and is dropped.
    void stale_answers_change_nothing_data()
    {
        // A late failure is as harmful as a late success: one would replace the chart of B, the
        // other its empty status line.
        QTest::addColumn<int>("late_status");
        QTest::newRow("late success") << 200;
        QTest::newRow("late failure") << 500;
    }

    void stale_answers_change_nothing()
    {
        QFETCH(int, late_status);
        Subject subject = subject_of(sim_->server, u"plugin"_s);
        sim_->server.add_fault(
            answer(subject.labels_path, std::nullopt, R"({"labels": ["A", "B"]})"));
        // Either body would leave a trace if it were accepted: the fixture would give a line named
        // after A, the error would put its text in the status line.
        const std::string late_body = late_status == 200
                                          ? fixture(u"metric_series_bps.json"_s)
                                          : std::string(R"({"error": "A gick fel"})");
        // Late enough that the switch to "B" comes first on a loaded machine too.
        sim_->server.add_fault(
            answer(subject.series_path, series_query("A", 24), late_body, late_status, 6000));
        sim_->server.add_fault(
            answer(subject.series_path, series_query("B", 24),
                   R"({"unit": "ms", "points": [{"t": "2024-05-01 10:00:00", "v": 7}]})"));
        ChartDialog* dialog = open(subject);

        QTRY_COMPARE(Access::labels(*dialog).count(), 2);
        // A's request reaches the server before B's is made: the two workers race otherwise.
        QTRY_COMPARE(sim_->server.requests_to(subject.series_path).size(), std::size_t{1});
        Access::labels(*dialog).setCurrentIndex(1);
        QTRY_VERIFY(line_of(*dialog) != nullptr);
        const QPointer<QChart> drawn = chart_of(*dialog);
        QCOMPARE(line_of(*dialog)->name(), u"B (ms)"_s);

        // A's answer is held back for 6 seconds, so this waits until its worker has ended too.
        // Checking any sooner would pass simply because the late answer had not arrived yet.
        QTRY_COMPARE_WITH_TIMEOUT(Access::calls(*dialog).running(), std::size_t{0}, 20000);
        QVERIFY(!drawn.isNull() && chart_of(*dialog) == drawn.data());
        QCOMPARE(line_of(*dialog)->name(), u"B (ms)"_s);
        QCOMPARE(Access::status(*dialog), QString());
        // Exactly these three calls, in this order: dropping the late answer must not start
        // another fetch.
        QCOMPARE(metric_calls(subject),
                 (QStringList{u"labels"_s, QString::fromStdString(series_query("A", 24)),
                              QString::fromStdString(series_query("B", 24))}));
    }

    void no_metrics_data()
    {
        // All three bodies come with status 200 and are treated as a check without metrics, not as
        // an error.
        QTest::addColumn<QString>("labels_body");
        QTest::newRow("empty list") << uR"({"labels": []})"_s;
        QTest::newRow("no labels member") << u"{}"_s;
        QTest::newRow("labels not a list") << uR"({"labels": "in"})"_s;
    }

    void no_metrics()
    {
        QFETCH(QString, labels_body);
        Subject subject = subject_of(sim_->server, u"plugin"_s);
        sim_->server.add_fault(
            answer(subject.labels_path, std::nullopt, labels_body.toStdString()));
        ChartDialog* dialog = open(subject);

        QTRY_COMPARE(Access::status(*dialog), NO_METRICS);
        QVERIFY(Access::labels(*dialog).isEnabled());
        QCOMPARE(Access::labels(*dialog).count(), 0);
        QTRY_COMPARE(Access::calls(*dialog).running(), std::size_t{0});

        // With no label chosen there is nothing to fetch. A started call counts as running at
        // once, as the opening test shows, so the count can be checked without waiting.
        Access::hours(*dialog).setCurrentIndex(0);
        QCOMPARE(Access::calls(*dialog).running(), std::size_t{0});
        QCOMPARE(Access::status(*dialog), NO_METRICS);
        QCOMPARE(metric_calls(subject), QStringList{u"labels"_s});
    }

    void failed_label_fetch_ends_the_dialog()
    {
        Subject subject = subject_of(sim_->server, u"plugin"_s);
        sim_->server.add_fault(
            answer(subject.labels_path, std::nullopt, R"({"error": "Trasigt"})", 500));
        ChartDialog* dialog = open(subject);

        QTRY_COMPARE(Access::status(*dialog), u"Trasigt"_s);
        // Unlike an empty list, a failed label call leaves the box locked.
        QVERIFY(!Access::labels(*dialog).isEnabled());
        QCOMPARE(Access::labels(*dialog).count(), 0);
        QTRY_COMPARE(Access::calls(*dialog).running(), std::size_t{0});

        // A change of period must neither start a series call without a label nor wipe the reason
        // for the failure from the status line.
        Access::hours(*dialog).setCurrentIndex(4);
        QCOMPARE(Access::calls(*dialog).running(), std::size_t{0});
        QCOMPARE(Access::status(*dialog), u"Trasigt"_s);
        QCOMPARE(metric_calls(subject), QStringList{u"labels"_s});
    }

    // Closing the dialog ends its call: the call is cut short, the worker deleted, nothing
    // answers a dialog that is gone.
    void dialog_closed_while_its_worker_waits()
    {
        Subject subject = subject_of(sim_->server, u"plugin"_s);
        sim_->server.add_fault(
            answer(subject.labels_path, std::nullopt, R"({"labels": ["in"]})", 200, 5000));
        QPointer<ChartDialog> dialog = open(subject);
        // Shares the client, so that its state can still be read once the dialog is gone.
        const std::shared_ptr<const KorvelClient> client = Access::client(*dialog);
        const std::vector<ApiWorker*> workers = Access::calls(*dialog).workers();
        QCOMPARE(workers.size(), std::size_t{1});
        QPointer<ApiWorker> worker = workers.front();
        // Connected while the worker is alive; the spy keeps its count after the worker has been
        // deleted.
        QSignalSpy answered(worker.data(), &ApiWorker::done);
        // Makes sure the call is waiting on the server. Closing earlier could end a call that had
        // not been sent.
        QTRY_COMPARE(sim_->server.requests_to(subject.labels_path).size(), std::size_t{1});

        QElapsedTimer closing;
        closing.start();
        dialog->close();
        QTRY_VERIFY(dialog.isNull());
        // Checked without waiting: the worker has to be gone by the time the dialog is.
        QVERIFY(worker.isNull());
        // Below the 5 seconds the server holds its answer, so the close can't have waited for that
        // answer.
        QVERIFY(closing.elapsed() < 4000);
        QCOMPARE(answered.count(), 0);
        QVERIFY(client->aborted());
    }

    // A failed fetch shows why and offers another try in place of a plot; the try that
    // succeeds draws the chart.
    void failed_fetch_offers_a_retry_data()
    {
        QTest::addColumn<bool>("labels_fail");
        QTest::newRow("labels") << true;
        QTest::newRow("series") << false;
    }

    void failed_fetch_offers_a_retry()
    {
        QFETCH(bool, labels_fail);
        Subject subject = subject_of(sim_->server, u"plugin"_s);
        sim::Fault fault =
            labels_fail
                ? answer(subject.labels_path, std::nullopt, R"({"error": "Tillfälligt fel"})", 503)
                : answer(subject.series_path, std::nullopt, R"({"error": "Tillfälligt fel"})", 503);
        // The first request uses up the fault and the retry gets the server's regular answer. Left
        // at false, the retry would meet the same 503 again.
        fault.once = true;
        sim_->server.add_fault(fault);
        ChartDialog* dialog = open(subject);

        // This is a failure with no chart drawn yet, so the button takes the place of the plot. In
        // both rows one click has to lead all the way to a drawn line.
        QTRY_VERIFY(Access::retry(*dialog).isVisible());
        QCOMPARE(Access::status(*dialog), u"Tillfälligt fel"_s);
        QCOMPARE(Access::retry(*dialog).text(), u"Försök igen"_s);
        QVERIFY(!Access::view(*dialog).isVisible());

        QTest::mouseClick(&Access::retry(*dialog), Qt::LeftButton);
        QTRY_VERIFY(line_of(*dialog) != nullptr);
        QVERIFY(Access::view(*dialog).isVisible());
        QVERIFY(!Access::retry(*dialog).isVisible());
        QCOMPARE(Access::status(*dialog), QString());
    }

    void theme_follows_the_palette_of_each_drawing()
    {
        // A palette and what a chart drawn under it should look like.
        struct Look {
            QPalette palette;
            QChart::ChartTheme theme;
            QColor ok;
        };
        // The first window colour is dark and the second light. The line's green differs between
        // them, darker on the light window.
        const std::vector<Look> looks = {
            {palette_of("#171e2b", "#e5e7eb"), QChart::ChartThemeDark, QColor(u"#22c55e"_s)},
            {palette_of("#f5f5f5", "#1f2937"), QChart::ChartThemeLight, QColor(u"#15803d"_s)},
        };
        ChartDialog* dialog = open(with_canned_metric(fixture(u"metric_series_bps.json"_s)));
        QTRY_VERIFY(line_of(*dialog) != nullptr);

        // Starts at index 0 and goes on to 1, while the dialog opens at 2, so each step is a real
        // change. Setting the index it already has would send no signal, and the wait for a new
        // chart would run out.
        int period = 0;
        for (const Look& look : looks) {
            // Has to come before the change of period, as the colours are taken when the chart is
            // drawn.
            QApplication::setPalette(look.palette);
            QPointer<QChart> before = chart_of(*dialog);
            Access::hours(*dialog).setCurrentIndex(period++);
            QTRY_VERIFY(before.isNull());

            QChart* chart = chart_of(*dialog);
            const QColor text = look.palette.color(QPalette::WindowText);
            QColor grid = text;
            // Grid and axis lines use the text colour, made mostly transparent: 60 out of 255.
            grid.setAlpha(60);
            QCOMPARE(chart->theme(), look.theme);
            // With both backgrounds off, the window's own colour shows behind the plot.
            QVERIFY(!chart->isBackgroundVisible());
            QVERIFY(!chart->isPlotAreaBackgroundVisible());
            QCOMPARE(chart->titleBrush().color(), text);
            QCOMPARE(chart->legend()->labelColor(), text);
            QCOMPARE(line_of(*dialog)->pen().color(), look.ok);
            const QList<QAbstractAxis*> axes = chart->axes();
            QCOMPARE(axes.size(), 2);
            for (QAbstractAxis* axis : axes) {
                QCOMPARE(axis->labelsColor(), text);
                QCOMPARE(axis->titleBrush().color(), text);
                QCOMPARE(axis->gridLineColor(), grid);
                QCOMPARE(axis->linePenColor(), grid);
            }
        }
    }

    void worker_reports_every_outcome_data()
    {
        // The number picks the branch of the switch in the test below; 0 falls to the default,
        // which returns an answer.
        QTest::addColumn<int>("outcome");
        QTest::addColumn<QString>("message");
        QTest::newRow("answer") << 0 << QString();
        QTest::newRow("ApiError") << 1 << u"Kan inte nå servern: borta"_s;
        QTest::newRow("AuthError") << 2 << u"Ogiltig token"_s;
        QTest::newRow("other std::exception") << 3 << u"fel typ"_s;
        QTest::newRow("not an exception object") << 4 << u"Okänt fel"_s;
    }

    void worker_reports_every_outcome()
    {
        QFETCH(int, outcome);
        QFETCH(QString, message);
        // The call's own result type reaches the handler as it was returned.
        std::vector<std::string> answers;
        // Declared before calls, and so destroyed after it: the handlers hold references to both
        // lists, even when a failed check leaves the test early.
        std::vector<Failure> failures;
        QObject context;
        BackgroundCalls calls;
        // The call ignores the client it is given, so the outcome does not depend on the address.
        QPointer<ApiWorker> alive = calls.start(
            &context, std::make_shared<KorvelClient>("http://127.0.0.1:9"),
            [outcome](KorvelClient&) -> std::vector<std::string> {
                // Each throw leaves the call on the worker's side and has to arrive at the failure
                // handler as a message. The thrown int carries no text, so a fixed one is expected
                // for it.
                switch (outcome) {
                case 1:
                    throw ApiError(0, "Kan inte nå servern: borta");
                case 2:
                    throw AuthError("Ogiltig token");
                case 3:
                    throw std::logic_error("fel typ");
                case 4:
                    throw 42;
                default:
                    return {"in", "out"};
                }
            },
            [&answers](std::vector<std::string> answer) { answers = std::move(answer); },
            [&failures](const Failure& failure) { failures.push_back(failure); });
        QCOMPARE(calls.running(), std::size_t{1});

        // The worker's deletion comes after its handler has run, so the count and both lists are
        // final from here on.
        QTRY_VERIFY(alive.isNull());
        QCOMPARE(calls.running(), std::size_t{0});
        if (outcome == 0) {
            QCOMPARE(answers, (std::vector<std::string>{"in", "out"}));
            QVERIFY(failures.empty());
        } else {
            QVERIFY(answers.empty());
            QCOMPARE(failures.size(), std::size_t{1});
            QCOMPARE(failures.front().message, message);
            // Of the four failures just AuthError marks the login as lost; the others report a
            // message alone.
            QCOMPARE(failures.front().auth_lost, outcome == 2);
        }
    }

    // Quitting while a worker waits on the server: its call is cut short, its thread is
    // waited for and the worker deleted, before the event loop returns.
    void quit_ends_running_workers()
    {
        Subject subject = subject_of(sim_->server, u"plugin"_s);
        sim_->server.add_fault(
            answer(subject.labels_path, std::nullopt, R"({"labels": ["in"]})", 200, 5000));
        // Quitting closes the dialog, which deletes itself: keep its client to look at.
        ChartDialog* dialog = open(subject);
        const std::shared_ptr<const KorvelClient> client = Access::client(*dialog);
        QPointer<ApiWorker> worker = Access::calls(*dialog).workers().at(0);
        // The call has to be waiting on the server before the quit, or there would be nothing to
        // cut short.
        QTRY_COMPARE(sim_->server.requests_to(subject.labels_path).size(), std::size_t{1});

        // Queued so that it runs inside the loop started on the next line; quit has no effect
        // before exec has begun.
        QTimer::singleShot(0, qApp, &QCoreApplication::quit);
        QCOMPARE(QCoreApplication::exec(), 0);
        // Checked directly after exec, with no further turn of the event loop, so a worker left
        // for later deletion would fail here.
        QVERIFY(worker.isNull());
        QVERIFY(client->aborted());
    }
};

} // namespace korvel

// Supplies a main that creates the QApplication the widgets need and runs the private slots. The
// include after it brings in the moc code, which a Q_OBJECT class defined in a .cpp file requires.
QTEST_MAIN(korvel::TestChartDialog)
#include "tst_chart_dialog.moc"
