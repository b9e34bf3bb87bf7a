// The alarm-log tab against the stand-in server over real HTTP: paging, filters, failures
// and the cells of a row.

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <QStandardItemModel>
#include <QtTest>

#include "api/json_read.h"
#include "core/icons.h"
#include "support/alarm_view_access.h"
#include "support/faults.h"
#include "support/loop_watch.h"
#include "support/sim_fixture.h"
#include "support/widgets.h"
#include "ui/alarm_view.h"

using namespace Qt::StringLiterals;

namespace korvel {

namespace {

using A = AlarmLogViewAccess;

// Faults are set on this path and queries() reads the requests made to it, so a fault and a
// request count in one test mean the same endpoint.
const std::string ALARMLOG = "/api/alarmlog";

// The number decides the row: even is critical, odd is warning, and the host is host-<n>, so a
// cell tells which alarm it came from. Alarm 100 is "host-100" and critical. An open alarm has a
// null end time, not a missing one.
json alarm(int n, bool open)
{
    return {{"id", n},
            {"status", n % 2 == 0 ? "critical" : "warning"},
            {"host_name", "host-" + std::to_string(n)},
            {"target_name", "Ping"},
            {"started_at", "2026-12-20 08:00:00"},
            {"cleared_at", open ? json(nullptr) : json("2026-12-20 09:00:00")},
            {"hard", true},
            {"notified", true},
            {"ack_by", ""},
            {"ack_comment", ""}};
}

// `count` alarms, newest first; the first `open` of them have not ended.
std::vector<json> alarms(int count, int open = 0)
{
    std::vector<json> rows;
    for (int n = 0; n < count; ++n) {
        // The comparison makes the lowest numbers the open ones: alarms(250, 30) gives host-0 to
        // host-29 a null cleared_at and ends host-30 to host-249. With the default of 0 no alarm
        // is open.
        rows.push_back(alarm(n, n < open));
    }
    return rows;
}

// The next alarm-log request is answered with this status and body.
sim::Fault answer_once(int status, std::string body, std::string content_type = "application/json")
{
    return test::answer_fault("GET", ALARMLOG, status, std::move(body), std::move(content_type));
}

// A canned success answer for the next alarm-log request.
sim::Fault canned(const json& body)
{
    return answer_once(200, body.dump());
}

// A server with a given alarm log, a client logged in as a read-only user, and the view.
struct Fixture : test::SimFixture {
    explicit Fixture(const std::vector<json>& log)
    {
        // The log is put in place before the client and the view exist, so the view's first
        // request already meets it. An empty vector becomes an empty JSON array, not null.
        server.edit_alarm_log([&](json& items) { items = log; });
        client = std::make_shared<KorvelClient>(server.base_url(), server.issue_token("viewer"));
        view = std::make_unique<AlarmLogView>(client);
        view->resize(900, 500);
    }

    // The raw query strings of the alarm-log requests so far.
    QStringList queries() const
    {
        // The strings are compared whole, so the tests also fix the order of the parameters: page,
        // limit, then active or q.
        QStringList result;
        for (const sim::RecordedRequest& request : server.requests_to(ALARMLOG)) {
            result << QString::fromStdString(request.query);
        }
        return result;
    }

    // Until the view's load, and any asked for while it ran, has ended.
    [[nodiscard]] bool idle() const
    {
        // qWaitFor checks the condition before it waits, so this returns at once when nothing is
        // loading. Call it after the action that starts a load. It gives false when the load still
        // runs after 10 seconds.
        return QTest::qWaitFor([this] { return !A::loading(*view); }, 10000);
    }

    QString label() const { return A::page_label(*view)->text(); }
    int rows() const { return A::model(*view)->rowCount(); }
    QString cell(int row, int column) const
    {
        // An index outside the model yields an empty string too, so an empty cell and a missing
        // one look alike here. Tests check rows() where that matters.
        return A::model(*view)->index(row, column).data().toString();
    }

    // Members are destroyed in reverse order and the base class last: first the view, then this
    // reference to the client, then the server they talk to. Keep the view declared after the
    // client.
    std::shared_ptr<KorvelClient> client;
    std::unique_ptr<AlarmLogView> view;
};

QStringList headers(QStandardItemModel* model)
{
    QStringList titles;
    for (int column = 0; column < model->columnCount(); ++column) {
        titles << model->headerData(column, Qt::Horizontal).toString();
    }
    return titles;
}

} // namespace

// Each test builds its own Fixture with its own server, so request counts start at zero and a
// fault left unused cannot reach another test. Most follow one pattern: act on the view, wait with
// idle(), then compare the label, the rows and the recorded queries.
class TestAlarmView : public QObject {
    Q_OBJECT

private slots:
    void nothing_loads_before_the_first_show()
    {
        Fixture f(alarms(3));
        QCOMPARE(f.queries(), QStringList());
        QCOMPARE(f.label(), QString());
        f.view->show();
        QVERIFY(f.idle());
        // Comparing the whole list also proves that showing the view made one request and no more.
        QCOMPARE(f.queries(), QStringList{u"page=1&limit=100"_s});
        QCOMPARE(f.label(), u"Sida 1 / 1 (3 larm)"_s);
        QCOMPARE(f.rows(), 3);
    }

    void empty_log_data()
    {
        // The flag tells the server's own answer from a canned one. The body of a row that is not
        // crafted is a null string and is not parsed.
        QTest::addColumn<bool>("crafted");
        QTest::addColumn<QString>("body");
        QTest::newRow("server's empty log") << false << QString();
        QTest::newRow("total 0 without page") << true << u"{\"total\": 0}"_s;
        QTest::newRow("empty object") << true << u"{}"_s;
    }

    void empty_log()
    {
        QFETCH(bool, crafted);
        QFETCH(QString, body);
        Fixture f({});
        if (crafted) {
            f.server.add_fault(canned(json::parse(body.toStdString())));
        }
        f.view->show();
        QVERIFY(f.idle());
        // No alarms still count as one page, so the label reads "1 / 1" and not "1 / 0". The
        // crafted answers lack the page, and one lacks the total as well, and must end in the same
        // text.
        QCOMPARE(f.label(), u"Sida 1 / 1 (0 larm)"_s);
        QCOMPARE(f.rows(), 0);
        // The titles must stand although no row was ever added, so they cannot depend on the first
        // filled page.
        QCOMPARE(headers(A::model(*f.view)),
                 (QStringList{u"Status"_s, u"Enhet"_s, u"Check"_s, u"Startad (UTC)"_s,
                              u"Avslutad (UTC)"_s, u"Läge"_s, u"Notifierad"_s, u"Kvitterad av"_s,
                              u"Kommentar"_s}));
    }

    void page_rules_data()
    {
        // Steps: "n" ▶, "p" ◀, "s:<text>" a search with Return, "o" ticks or unticks
        // "Endast öppna larm", "shrink:<count>" leaves that many alarms in the log, "r"
        // "Uppdatera".
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("last_query");
        QTest::addColumn<bool>("prev_enabled");
        QTest::addColumn<bool>("next_enabled");
        // 250 alarms at 100 a page make three pages, the last with 50 rows. With no steps, only
        // the load made by show() is judged.
        QTest::newRow("first page") << QStringList{} << u"Sida 1 / 3 (250 larm)"_s
                                    << u"page=1&limit=100"_s << false << true;
        QTest::newRow("middle page") << QStringList{u"n"_s} << u"Sida 2 / 3 (250 larm)"_s
                                     << u"page=2&limit=100"_s << true << true;
        QTest::newRow("last page") << QStringList{u"n"_s, u"n"_s} << u"Sida 3 / 3 (250 larm)"_s
                                   << u"page=3&limit=100"_s << true << false;
        QTest::newRow("back from the last page")
            << QStringList{u"n"_s, u"n"_s, u"p"_s} << u"Sida 2 / 3 (250 larm)"_s
            << u"page=2&limit=100"_s << true << true;
        // The search finds host-2, host-20 to host-29 and host-200 to host-249: 1 + 10 + 50 = 61
        // alarms on one page. Asking for page 2 of that result would find nothing, hence the
        // return to page 1.
        QTest::newRow("new search starts at page 1")
            << QStringList{u"n"_s, u"s:host-2"_s} << u"Sida 1 / 1 (61 larm)"_s
            << u"page=1&limit=100&q=host-2"_s << false << false;
        // Each of the 250 hosts contains "host", so the search still has three pages. Return on an
        // unchanged text acts as a reload and must not throw the user back to page 1.
        QTest::newRow("same search again keeps the page")
            << QStringList{u"s:host"_s, u"n"_s, u"s:host"_s} << u"Sida 2 / 3 (250 larm)"_s
            << u"page=2&limit=100&q=host"_s << true << true;
        // alarms(250, 30) holds 30 open alarms, which fit on one page. The view stood on page 3
        // before the tick.
        QTest::newRow("open only starts at page 1")
            << QStringList{u"n"_s, u"n"_s, u"o"_s} << u"Sida 1 / 1 (30 larm)"_s
            << u"page=1&limit=100&active=1"_s << false << false;
        QTest::newRow("unticking starts at page 1 too")
            << QStringList{u"o"_s, u"o"_s} << u"Sida 1 / 3 (250 larm)"_s << u"page=1&limit=100"_s
            << false << true;
        // 150 alarms fill two pages, so the page 3 that the view stands on no longer exists. The
        // last query is the second one of that refresh, for page 2.
        QTest::newRow("log shrank below the page: its last page")
            << QStringList{u"n"_s, u"n"_s, u"shrink:150"_s, u"r"_s} << u"Sida 2 / 2 (150 larm)"_s
            << u"page=2&limit=100"_s << true << false;
    }

    void page_rules()
    {
        QFETCH(QStringList, steps);
        QFETCH(QString, label);
        QFETCH(QString, last_query);
        QFETCH(bool, prev_enabled);
        QFETCH(bool, next_enabled);
        Fixture f(alarms(250, 30));
        f.view->show();
        QVERIFY(f.idle());
        for (const QString& step : steps) {
            if (step == u"n"_s) {
                // click() on a disabled button does nothing, and idle() would then pass at once.
                // The check makes such a step fail here instead of in the final comparison.
                QVERIFY(A::next(*f.view)->isEnabled());
                A::next(*f.view)->click();
                QVERIFY(f.idle());
            } else if (step == u"p"_s) {
                QVERIFY(A::prev(*f.view)->isEnabled());
                A::prev(*f.view)->click();
                QVERIFY(f.idle());
            } else if (step == u"o"_s) {
                A::active_only(*f.view)->click();
                QVERIFY(f.idle());
            } else if (step == u"r"_s) {
                click_refresh(*f.view);
                QVERIFY(f.idle());
            } else if (step.startsWith(u"s:"_s)) {
                // setText() replaces the old search, whereas typed keys would be added to it.
                // mid(2) drops the "s:" prefix.
                A::search(*f.view)->setText(step.mid(2));
                QTest::keyClick(A::search(*f.view), Qt::Key_Return);
                QVERIFY(f.idle());
            } else if (step.startsWith(u"shrink:"_s)) {
                // This step changes the server only and makes no request, so there is nothing to
                // wait for. The view learns of it at the next load.
                const int count = step.mid(7).toInt();
                f.server.edit_alarm_log([&](json& items) { items = alarms(count); });
            }
        }
        QCOMPARE(f.label(), label);
        QCOMPARE(f.queries().last(), last_query);
        QCOMPARE(A::prev(*f.view)->isEnabled(), prev_enabled);
        QCOMPARE(A::next(*f.view)->isEnabled(), next_enabled);
        // Each data row ends on a page that holds alarms; this catches a correct label above an
        // empty table.
        QVERIFY(f.rows() > 0);
    }

    void shrunk_log_shows_the_rows_of_its_last_page()
    {
        Fixture f(alarms(250));
        f.view->show();
        QVERIFY(f.idle());
        A::next(*f.view)->click();
        QVERIFY(f.idle());
        A::next(*f.view)->click();
        QVERIFY(f.idle());
        f.server.edit_alarm_log([&](json& items) { items = alarms(150); });
        click_refresh(*f.view);
        QVERIFY(f.idle());
        // Page 3 came back empty; page 2 is asked for and shown.
        QCOMPARE(f.queries().mid(3), (QStringList{u"page=3&limit=100"_s, u"page=2&limit=100"_s}));
        // Page 2 of 150 alarms holds the 50 from host-100 to host-149, newest first, so host-100
        // is on top.
        QCOMPARE(f.rows(), 50);
        QCOMPARE(f.cell(0, 1), u"host-100"_s);
        // The view's own page number has to follow the fallback, or the next refresh would ask for
        // page 3 again.
        QCOMPARE(A::page(*f.view), 2);
    }

    void buttons_wait_for_the_first_load()
    {
        Fixture f(alarms(250));
        // Until an answer gives the total there is no known page to go to, so both buttons start
        // disabled.
        QVERIFY(!A::prev(*f.view)->isEnabled());
        QVERIFY(!A::next(*f.view)->isEnabled());
        f.view->show();
        QVERIFY(f.idle());
        QVERIFY(A::next(*f.view)->isEnabled());
    }

    void columns_follow_a_font_change()
    {
        Fixture f(alarms(1));
        f.view->show();
        QVERIFY(f.idle());
        QTreeView* view = A::view(*f.view);
        // The application font is shared by the tests of this program, so the old one is kept and
        // set again below. Setting it back is also the second half of the test.
        const QFont before = QApplication::font();
        QFont larger = before;
        larger.setPointSize(before.pointSize() * 3);
        QApplication::setFont(larger);
        // As the main window does after the settings dialog: a reload right after the change.
        f.view->reload();
        QVERIFY(f.idle());
        const QFontMetrics metrics(larger);
        // Column 0 holds the short "CRITICAL" and column 3 a long time stamp. The width has to
        // exceed the bare text, as a cell has margins as well, and the check is retried because
        // the resize may come after the load.
        for (int column : {0, 3}) {
            const QString text = f.cell(0, column);
            QTRY_VERIFY2(view->columnWidth(column) > metrics.horizontalAdvance(text),
                         qPrintable(text));
        }
        // Back to the smaller font: the columns shrink again without a reload.
        const int wide = view->columnWidth(3);
        QApplication::setFont(before);
        QTRY_VERIFY(view->columnWidth(3) < wide);
    }

    void what_reloads()
    {
        Fixture f(alarms(5));
        f.view->show();
        QVERIFY(f.idle());
        QLineEdit* search = A::search(*f.view);
        QCOMPARE(search->placeholderText(), u"Sök enhet/check…"_s);

        // The spaces around the text are trimmed and the one inside is sent as "+": "  host 1  "
        // becomes q=host+1.
        QTest::keyClicks(search, u"  host 1  "_s);
        QCOMPARE(f.queries().size(), 1); // typing alone fetches nothing
        QTest::keyClick(search, Qt::Key_Return);
        QVERIFY(f.idle());
        QCOMPARE(f.queries().last(), u"page=1&limit=100&q=host+1"_s);

        click_refresh(*f.view);
        QVERIFY(f.idle());
        // Three requests: the first show, the search and this refresh. The refresh repeats the
        // search without Return being pressed again.
        QCOMPARE(f.queries().size(), 3);
        QCOMPARE(f.queries().last(), u"page=1&limit=100&q=host+1"_s);
    }

    void failure_keeps_the_old_rows()
    {
        Fixture f(alarms(250));
        f.view->show();
        QVERIFY(f.idle());
        // Added after the first load has ended, so the fault meets the request for page 2 and not
        // the one for page 1.
        f.server.add_fault(answer_once(500, R"({"error": "Databasen svarar inte"})"));
        A::next(*f.view)->click();
        QVERIFY(f.idle());
        QCOMPARE(f.label(), u"Databasen svarar inte"_s);
        QCOMPARE(f.rows(), 100);
        QCOMPARE(f.cell(0, 1), u"host-0"_s);
        // The page number has moved on although the rows are still those of page 1. That is why
        // the refresh below asks for page 2, the page the user wanted.
        QCOMPARE(A::page(*f.view), 2);

        click_refresh(*f.view);
        QVERIFY(f.idle());
        QCOMPARE(f.queries().last(), u"page=2&limit=100"_s);
        QCOMPARE(f.label(), u"Sida 2 / 3 (250 larm)"_s);
        QCOMPARE(f.cell(0, 1), u"host-100"_s);
    }

    void first_load_is_retried_at_each_show_until_it_succeeds()
    {
        Fixture f(alarms(2));
        // The body is no JSON and holds no error text to show, so the label falls back to the bare
        // status, "HTTP 503".
        f.server.add_fault(answer_once(503, "<html>busy</html>", "text/html"));
        f.view->show();
        QVERIFY(f.idle());
        QCOMPARE(f.label(), u"HTTP 503"_s);
        QCOMPARE(f.rows(), 0);
        f.view->hide();
        f.view->show();
        QVERIFY(f.idle());
        QCOMPARE(f.queries().size(), 2);
        QCOMPARE(f.label(), u"Sida 1 / 1 (2 larm)"_s);
        f.view->hide();
        f.view->show();
        QVERIFY(f.idle());
        // The second show succeeded, so the third one adds no request: the count stays at 2.
        QCOMPARE(f.queries().size(), 2);

        f.view->reload(); // the window's reload after the settings dialog still loads
        QVERIFY(f.idle());
        QCOMPARE(f.queries().size(), 3);
    }

    // A load that waits on a stalled server: the page label says so, the controls that would
    // load again are off, and the event loop keeps turning while the user works elsewhere.
    void a_stalled_load_leaves_the_view_responsive()
    {
        Fixture f(alarms(3));
        // A delay of 60 seconds outlasts the test, so the load is still waiting at each check and
        // also when the fixture is taken down.
        f.server.add_fault(test::delay_fault("GET", ALARMLOG, 60000));
        const test::LoopWatch watch;
        f.view->show();
        // No event loop turn lies between show() and these checks, so the label, the disabled
        // controls and the cursor must be set before show() returns. The request itself may arrive
        // later, hence the retried comparison below.
        QCOMPARE(f.label(), u"Hämtar…"_s);
        QVERIFY(!A::refresh(*f.view)->isEnabled());
        QVERIFY(!A::next(*f.view)->isEnabled());
        QVERIFY(!A::active_only(*f.view)->isEnabled());
        QCOMPARE(A::view(*f.view)->cursor().shape(), Qt::BusyCursor);
        QTRY_COMPARE(f.queries().size(), 1);

        // Enter in the search field while it waits: one more load once this one ends, never
        // a second one at the same time.
        QTest::keyClicks(A::search(*f.view), u"x"_s);
        QTest::keyClick(A::search(*f.view), Qt::Key_Return);
        // Waiting for a number of ticks first gives the next line something to judge: the longest
        // gap means little before the loop has turned many times.
        QTRY_VERIFY(watch.ticks() > 40);
        QVERIFY2(watch.longest_ms() < 100, qPrintable(QString::number(watch.longest_ms())));
        QCOMPARE(f.queries().size(), 1);
        QCOMPARE(f.label(), u"Hämtar…"_s);
    }

    // A failure of any length is shown at a readable length; the tooltip has all of it.
    void a_long_failure_is_cut_for_display()
    {
        Fixture f(alarms(1));
        const std::string reason(5000, 'x');
        f.server.add_fault(answer_once(500, json{{"error", reason}}.dump()));
        f.view->show();
        QVERIFY(f.idle());
        QVERIFY2(f.label().size() < 400, qPrintable(QString::number(f.label().size())));
        QVERIFY(f.label().endsWith(u"…"_s));
        QVERIFY(f.label().startsWith(u"xxxx"_s));
        // The label holds fewer than 400 characters with an ellipsis at the end, while the tooltip
        // must equal the 5000 characters of the reason exactly.
        QCOMPARE(A::page_label(*f.view)->toolTip(), QString::fromStdString(reason));
    }

    void reload_before_any_show_counts_as_loaded()
    {
        Fixture f(alarms(2));
        // A reload on a view that has not been shown loads too, and marks the first load as done,
        // so the show() after it makes no second request.
        f.view->reload();
        QVERIFY(f.idle());
        QCOMPARE(f.queries().size(), 1);
        f.view->show();
        QVERIFY(f.idle());
        QCOMPARE(f.queries().size(), 1);
    }

    void cell_texts()
    {
        Fixture f({});
        const json full = {{"status", "critical"},
                           {"host_name", "core-sw-01"},
                           {"target_name", "Gi0/1"},
                           {"started_at", "2026-12-20 08:00:00"},
                           {"cleared_at", "2026-12-20 09:15:00"},
                           {"hard", true},
                           {"notified", true},
                           {"ack_by", "eva"},
                           {"ack_comment", "byter kabel"}};
        // Most keys are missing here. Missing texts give empty cells, a missing end time reads
        // "pågår", and missing flags read as "Mjuk" and "Nej".
        const json sparse = {{"host_name", "web-01"}};
        const json nulls = {
            {"status", "warning"}, {"cleared_at", nullptr}, {"hard", false}, {"notified", 0}};
        // The inner braces become a JSON array because their elements are objects. The outer ones
        // hold pairs that start with a string and so become an object.
        f.server.add_fault(canned({{"total", 3}, {"page", 1}, {"items", {full, sparse, nulls}}}));
        f.view->show();
        QVERIFY(f.idle());

        const auto row = [&](int r) {
            QStringList texts;
            for (int c = 0; c < A::model(*f.view)->columnCount(); ++c) {
                texts << f.cell(r, c);
            }
            return texts;
        };
        QCOMPARE(row(0), (QStringList{u"CRITICAL"_s, u"core-sw-01"_s, u"Gi0/1"_s,
                                      u"2026-12-20 08:00:00"_s, u"2026-12-20 09:15:00"_s, u"Hård"_s,
                                      u"Ja"_s, u"eva"_s, u"byter kabel"_s}));
        QCOMPARE(row(1), (QStringList{QString(), u"web-01"_s, QString(), QString(), u"pågår"_s,
                                      u"Mjuk"_s, u"Nej"_s, QString(), QString()}));
        QCOMPARE(row(2), (QStringList{u"WARNING"_s, QString(), QString(), QString(), u"pågår"_s,
                                      u"Mjuk"_s, u"Nej"_s, QString(), QString()}));

        QStandardItemModel* model = A::model(*f.view);
        // The cell shows "CRITICAL", but the colour is looked up by the lower-case status as the
        // server sends it.
        QCOMPARE(model->item(0, 0)->foreground().color(), status_color(u"critical"_s));
        QCOMPARE(model->item(2, 0)->foreground().color(), status_color(u"warning"_s));
        for (int c = 0; c < model->columnCount(); ++c) {
            // A QStandardItem is editable unless its flag is cleared, so each cell of the row is
            // checked.
            QVERIFY(!(model->item(0, c)->flags() & Qt::ItemIsEditable));
        }
        QTreeView* view = A::view(*f.view);
        QVERIFY(!view->rootIsDecorated());
        QVERIFY(view->alternatingRowColors());
        // The model holds a single page, so sorting by a header would order that page only and not
        // the log.
        QVERIFY(!view->isSortingEnabled());
    }

    void totals_of_the_wrong_kind_data()
    {
        QTest::addColumn<QString>("total");
        QTest::addColumn<QString>("label");
        QTest::newRow("text of digits") << u"\"130\""_s << u"Sida 1 / 2 (130 larm)"_s;
        QTest::newRow("text of a word") << u"\"många\""_s << u"Sida 1 / 1 (0 larm)"_s;
        QTest::newRow("fraction") << u"130.7"_s << u"Sida 1 / 2 (130 larm)"_s;
        // The value does not fit in a 64-bit integer, so it counts as 0 and is not converted. The
        // fraction 130.7 above fits and loses its decimals.
        QTest::newRow("fraction beyond 64 bits") << u"1e300"_s << u"Sida 1 / 1 (0 larm)"_s;
        QTest::newRow("negative") << u"-3"_s << u"Sida 1 / 1 (0 larm)"_s;
        QTest::newRow("null") << u"null"_s << u"Sida 1 / 1 (0 larm)"_s;
        QTest::newRow("exact pages") << u"200"_s << u"Sida 1 / 2 (200 larm)"_s;
        QTest::newRow("one more") << u"201"_s << u"Sida 1 / 3 (201 larm)"_s;
        // Pages are rounded up: 9223372036854775807 / 100 leaves a rest, so 92233720368547758
        // becomes 92233720368547759. Adding 99 to the total before dividing would overflow here.
        QTest::newRow("largest") << u"9223372036854775807"_s
                                 << u"Sida 1 / 92233720368547759 (9223372036854775807 larm)"_s;
        // This fits an unsigned 64-bit integer but not a signed one. It must give 0 and not wrap
        // to -1.
        QTest::newRow("beyond 64 bits") << u"18446744073709551615"_s << u"Sida 1 / 1 (0 larm)"_s;
    }

    void totals_of_the_wrong_kind()
    {
        QFETCH(QString, total);
        QFETCH(QString, label);
        Fixture f({});
        // The total is pasted into the JSON text as written, so the parser decides its kind: text,
        // fraction, signed or unsigned integer, or null.
        f.server.add_fault(canned(json::parse(
            u"{\"page\": 1, \"items\": [], \"total\": %1}"_s.arg(total).toStdString())));
        f.view->show();
        QVERIFY(f.idle());
        QCOMPARE(f.label(), label);
    }

private:
    // The button is found by its caption, as a user would find it. When there is none, QVERIFY2
    // fails the test and returns, so the null pointer is not used.
    static void click_refresh(AlarmLogView& view)
    {
        QPushButton* button = test::button_with_text(view, u"Uppdatera"_s);
        QVERIFY2(button != nullptr, "no button \"Uppdatera\"");
        button->click();
    }
};

} // namespace korvel

// The class has Q_OBJECT and is declared in a .cpp file, so its moc output has to be included
// below, after the class; without it the program would not link.
QTEST_MAIN(korvel::TestAlarmView)
#include "tst_alarm_view.moc"
