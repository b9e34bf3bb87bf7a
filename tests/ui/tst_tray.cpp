#include <algorithm>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include <QAction>
#include <QCoreApplication>
#include <QSignalSpy>
#include <QTest>
#include <QTextDocument>
#include <QWidget>

#include "core/contact.h"
#include "core/icons.h"
#include "core/settings.h"
#include "support/estate.h"
#include "support/qtest_json.h"
#include "support/tray_access.h"
#include "ui/tray.h"

using namespace Qt::StringLiterals;

// Lets a json value travel in a QVariant, which the addColumn<json> and QFETCH(json, ...) uses
// below rely on. The macro specialises a Qt template and must stand at global scope, ahead of
// those uses.
Q_DECLARE_METATYPE(nlohmann::json)

namespace korvel {

namespace {

using Access = KorvelTrayAccess;

using test::status_answer;

// A check's problem on host `host` with names derived from the ids.
json problem(int host, int plugin, const char* status, const json& extra = json::object())
{
    return test::check_problem(host, plugin, "h" + std::to_string(host),
                               "p" + std::to_string(plugin), status, extra);
}

// The colour of the icon's square, beside the letter.
QColor icon_color(const QIcon& icon)
{
    // Four pixels in from the left edge, at half height.
    return icon.pixmap(QSize(64, 64)).toImage().pixelColor(4, 32);
}

// A payload that lives as long as the test, for the problem lists that point into it.
const json& kept(json payload)
{
    static std::deque<json> payloads;
    return payloads.emplace_back(std::move(payload));
}

// The menu as text: "-" for a separator, a disabled entry in parentheses.
QStringList menu_entries(const KorvelTray& tray)
{
    QStringList entries;
    for (const QAction* action : tray.contextMenu()->actions()) {
        if (action->isSeparator()) {
            entries << u"-"_s;
        } else if (!action->isEnabled()) {
            entries << u"("_s + action->text() + u')';
        } else {
            entries << action->text();
        }
    }
    return entries;
}

QAction* menu_action(const KorvelTray& tray, const QString& text)
{
    for (QAction* action : tray.contextMenu()->actions()) {
        if (action->text() == text) {
            return action;
        }
    }
    qFatal("no menu entry %s", qPrintable(text));
}

ProblemList problems_with(const QStringList& statuses)
{
    json list = json::array();
    for (int i = 0; i < statuses.size(); ++i) {
        list.push_back(problem(i + 1, 1, qPrintable(statuses[i])));
    }
    return collect_unhandled(kept(status_answer(list)), false);
}

} // namespace

class TestTray : public QObject {
    Q_OBJECT

private slots:
    void init() { QVERIFY(set_alarm_on_soft(false)); }

    void problem_key_data();
    void problem_key();
    void is_unhandled_data();
    void is_unhandled();
    void collect_unhandled_data();
    void collect_unhandled();
    void alarm_state_data();
    void alarm_state();
    void tooltip_data();
    void tooltip();
    void alarm_notice_data();
    void alarm_notice();

    void starts_pending_with_its_menu();
    void update_status_announces_only_new_alarms();
    void soft_setting_applies_to_the_next_payload();
    void blink_keeps_its_phase_across_payloads();
    void wrong_shapes_read_as_no_alarm();
    void out_of_contact_shows_no_alarm_colour();
    void poll_notice_data();
    void poll_notice();
    void notice_text_is_plain();
    void contact_notice_waits_for_the_alarms_notice();
    void click_toggles_window_data();
    void click_toggles_window();
    void menu_entries_do_their_part();
    void menu_heading_shows_the_counts();
};

void TestTray::problem_key_data()
{
    QTest::addColumn<json>("record");
    QTest::addColumn<QString>("key");
    QTest::newRow("check") << json::parse(R"({"host_id": 1, "plugin_id": 10, "port_id": null})")
                           << u"1:10:-"_s;
    QTest::newRow("port, plugin absent")
        << json::parse(R"({"host_id": 7, "port_id": 3})") << u"7:-:3"_s;
    QTest::newRow("all absent") << json::object() << u"-:-:-"_s;
    QTest::newRow("ids of another type")
        << json::parse(R"({"host_id": "5", "plugin_id": 1.5, "port_id": true})") << u"-:-:-"_s;
    QTest::newRow("decimal, zero kept")
        << json::parse(R"({"host_id": 12345678901, "plugin_id": 0})") << u"12345678901:0:-"_s;
    QTest::newRow("not an object") << json::parse("[1, 2, 3]") << u"-:-:-"_s;
}

void TestTray::problem_key()
{
    QFETCH(json, record);
    QFETCH(QString, key);
    QCOMPARE(korvel::problem_key(record), key);
}

void TestTray::is_unhandled_data()
{
    QTest::addColumn<json>("record");
    QTest::addColumn<bool>("alarm_on_soft");
    QTest::addColumn<bool>("unhandled");

    // Rows that expect false for a reason other than "hard" turn soft alarms on, so the soft rule
    // cannot be what rejects them. Rows that expect true keep it off, except where the effect of
    // the setting is itself the point.
    const auto row = [](const char* name, const char* record, bool soft, bool unhandled) {
        QTest::newRow(name) << json::parse(record) << soft << unhandled;
    };
    row("warning", R"({"status": "warning"})", false, true);
    row("critical", R"({"status": "critical"})", false, true);
    row("unknown", R"({"status": "unknown"})", false, true);
    row("stale", R"({"status": "stale"})", true, false);
    row("ok", R"({"status": "ok"})", true, false);
    row("pending", R"({"status": "pending"})", true, false);
    // Statuses are matched exactly, in lower case.
    row("case counts", R"({"status": "Critical"})", true, false);
    row("status absent", R"({})", true, false);
    row("status not text", R"({"status": 3})", true, false);
    // "acknowledged" and "dnd" go by truthiness: true and 1 silence the record, while false, 0 and
    // an empty text do not.
    row("acknowledged", R"({"status": "critical", "acknowledged": true})", true, false);
    row("acknowledged 1", R"({"status": "critical", "acknowledged": 1})", true, false);
    row("acknowledged false", R"({"status": "critical", "acknowledged": false})", false, true);
    row("acknowledged empty text", R"({"status": "critical", "acknowledged": ""})", false, true);
    row("dnd", R"({"status": "warning", "dnd": true})", true, false);
    row("dnd 0", R"({"status": "warning", "dnd": 0})", false, true);
    row("hard true", R"({"status": "warning", "hard": true})", false, true);
    // A "hard" that is false, null or 0 makes the problem soft, and the setting then decides. A
    // record without the member counts as hard, as the first "warning" row shows with soft alarms
    // off.
    row("hard false, soft off", R"({"status": "warning", "hard": false})", false, false);
    row("hard false, soft on", R"({"status": "warning", "hard": false})", true, true);
    row("hard null, soft off", R"({"status": "warning", "hard": null})", false, false);
    row("hard null, soft on", R"({"status": "warning", "hard": null})", true, true);
    row("hard 0, soft off", R"({"status": "warning", "hard": 0})", false, false);
    row("not an object", R"("critical")", true, false);
}

void TestTray::is_unhandled()
{
    QFETCH(json, record);
    QFETCH(bool, alarm_on_soft);
    QFETCH(bool, unhandled);
    QCOMPARE(korvel::is_unhandled(record, alarm_on_soft), unhandled);
}

void TestTray::collect_unhandled_data()
{
    QTest::addColumn<json>("payload");
    QTest::addColumn<QStringList>("keys");
    QTest::addColumn<QStringList>("statuses");

    QTest::newRow("later record replaces in place")
        << status_answer(
               {problem(1, 10, "warning"), problem(2, 20, "critical"), problem(1, 10, "unknown")})
        << QStringList{u"1:10:-"_s, u"2:20:-"_s} << QStringList{u"unknown"_s, u"critical"_s};
    QTest::newRow("a handled later record does not replace")
        << status_answer(
               {problem(1, 10, "warning"), problem(1, 10, "critical", {{"acknowledged", true}})})
        << QStringList{u"1:10:-"_s} << QStringList{u"warning"_s};
    QTest::newRow("handled and stale left out")
        << status_answer({problem(1, 1, "critical", {{"acknowledged", true}}),
                          problem(2, 2, "warning", {{"dnd", true}}), problem(3, 3, "stale"),
                          problem(4, 4, "warning", {{"hard", false}}), problem(5, 5, "warning")})
        << QStringList{u"5:5:-"_s} << QStringList{u"warning"_s};
    QTest::newRow("no problems member") << json::object() << QStringList{} << QStringList{};
    QTest::newRow("payload not an object") << json::parse("[1]") << QStringList{} << QStringList{};
    QTest::newRow("problems not a list")
        << json::parse(R"({"problems": {"status": "critical"}})") << QStringList{} << QStringList{};
    QTest::newRow("records not objects, among a real one")
        << json::parse(
               R"({"problems": [1, "critical", null, [], {"host_id": 9, "status": "critical"}]})")
        << QStringList{u"9:-:-"_s} << QStringList{u"critical"_s};
}

void TestTray::collect_unhandled()
{
    QFETCH(json, payload);
    QFETCH(QStringList, keys);
    QFETCH(QStringList, statuses);
    QStringList got_keys;
    QStringList got_statuses;
    for (const auto& [key, record] : korvel::collect_unhandled(payload, false)) {
        got_keys.append(key);
        got_statuses.append(QString::fromStdString(record->at("status").get<std::string>()));
    }
    QCOMPARE(got_keys, keys);
    QCOMPARE(got_statuses, statuses);
}

void TestTray::alarm_state_data()
{
    QTest::addColumn<QStringList>("statuses");
    QTest::addColumn<QString>("state");
    QTest::addColumn<bool>("blink");
    QTest::newRow("none") << QStringList{} << u"ok"_s << false;
    QTest::newRow("warning") << QStringList{u"warning"_s} << u"warning"_s << true;
    // Critical ranks above unknown and unknown above warning. This pair is tried in both orders,
    // so taking the first or the last record would fail one of the two rows.
    QTest::newRow("unknown over warning")
        << QStringList{u"warning"_s, u"unknown"_s} << u"unknown"_s << true;
    QTest::newRow("unknown first")
        << QStringList{u"unknown"_s, u"warning"_s} << u"unknown"_s << true;
    QTest::newRow("critical over all")
        << QStringList{u"warning"_s, u"critical"_s, u"unknown"_s} << u"critical"_s << true;
}

void TestTray::alarm_state()
{
    QFETCH(QStringList, statuses);
    QFETCH(QString, state);
    QFETCH(bool, blink);
    const ProblemList problems = problems_with(statuses);
    // Makes sure that no record was filtered out or merged before the state is judged.
    QCOMPARE(problems.size(), std::size_t(statuses.size()));
    QCOMPARE(korvel::alarm_state(problems), std::make_pair(state, blink));
}

void TestTray::tooltip_data()
{
    QTest::addColumn<QString>("state");
    QTest::addColumn<json>("payload");
    QTest::addColumn<QString>("tooltip");
    QTest::addColumn<QStringList>("unhandled"); // statuses of hosts 1, 2, ...
    QTest::newRow("no summary") << u"ok"_s << json::object()
                                << u"Korvel – OK: 0 kritiska, 0 varningar, 0 ok"_s << QStringList();
    QTest::newRow("three unhandled, worst first")
        << u"critical"_s << json::parse(R"({"summary": {"critical": 1, "warning": 2}})")
        << u"Korvel – CRITICAL: 1 kritiska, 2 varningar, 0 ok\n"
           u"3 ohanterade larm: h2 / p1, h3 / p1, h1 / p1"_s
        << QStringList{u"warning"_s, u"critical"_s, u"unknown"_s};
    QTest::newRow("more than three")
        << u"warning"_s << json::object()
        << u"Korvel – WARNING: 0 kritiska, 0 varningar, 0 ok\n"
           u"4 ohanterade larm: h1 / p1, h2 / p1, h3 / p1, …"_s
        << QStringList{u"warning"_s, u"warning"_s, u"warning"_s, u"warning"_s};
    QTest::newRow("server's counts")
        << u"critical"_s
        << json::parse(
               R"({"summary": {"critical": 2, "warning": 5, "ok": 117, "stale": 4, "total": 128}})")
        << u"Korvel – CRITICAL: 2 kritiska, 5 varningar, 117 ok"_s << QStringList();
    QTest::newRow("count beyond 64-bit signed, as sent")
        << u"warning"_s << json::parse(R"({"summary": {"warning": 18446744073709551615}})")
        << u"Korvel – WARNING: 0 kritiska, 18446744073709551615 varningar, 0 ok"_s << QStringList();
    QTest::newRow("counts not whole numbers")
        << u"unknown"_s
        << json::parse(R"({"summary": {"critical": "3", "warning": 2.5, "ok": null}})")
        << u"Korvel – UNKNOWN: 0 kritiska, 0 varningar, 0 ok"_s << QStringList();
    QTest::newRow("negative, fraction too large for whole numbers, whole fraction")
        << u"ok"_s
        << json::parse(
               R"({"summary": {"critical": -5, "warning": 1.8446744073709552e19, "ok": 3.0}})")
        << u"Korvel – OK: 0 kritiska, 0 varningar, 3 ok"_s << QStringList();
    QTest::newRow("summary not an object")
        << u"ok"_s << json::parse(R"({"summary": [1, 2, 3]})")
        << u"Korvel – OK: 0 kritiska, 0 varningar, 0 ok"_s << QStringList();
    QTest::newRow("payload not an object")
        << u"ok"_s << json::parse(R"("ok")") << u"Korvel – OK: 0 kritiska, 0 varningar, 0 ok"_s
        << QStringList();
}

void TestTray::tooltip()
{
    QFETCH(QString, state);
    QFETCH(json, payload);
    QFETCH(QString, tooltip);
    QFETCH(QStringList, unhandled);
    QCOMPARE(tray_tooltip(state, payload, problems_with(unhandled)), tooltip);
}

void TestTray::alarm_notice_data()
{
    QTest::addColumn<json>("problems");
    QTest::addColumn<QStringList>("known");
    QTest::addColumn<QString>("title"); // empty: no notice
    QTest::addColumn<QStringList>("lines");

    const auto many = [](int count) {
        json list = json::array();
        for (int host = 1; host <= count; ++host) {
            list.push_back(problem(host, 1, "critical"));
        }
        return list;
    };

    QTest::newRow("nothing new") << json::array({problem(1, 1, "warning")})
                                 << QStringList{u"1:1:-"_s} << QString() << QStringList{};
    QTest::newRow("no problems") << json::array() << QStringList{u"1:1:-"_s} << QString()
                                 << QStringList{};
    QTest::newRow("one new among known")
        << json::array({problem(1, 1, "warning"), problem(2, 7, "critical")})
        << QStringList{u"1:1:-"_s} << u"Korvel: 1 nytt larm"_s
        << QStringList{u"h2 / p7: CRITICAL"_s};
    QTest::newRow("sorted as texts")
        << json::array(
               {problem(3, 1, "warning"), problem(12, 1, "unknown"), problem(100, 1, "critical")})
        << QStringList{} << u"Korvel: 3 nya larm"_s
        << QStringList{u"h100 / p1: CRITICAL"_s, u"h12 / p1: UNKNOWN"_s, u"h3 / p1: WARNING"_s};
    QTest::newRow("exactly five") << many(5) << QStringList{} << u"Korvel: 5 nya larm"_s
                                  << QStringList{u"h1 / p1: CRITICAL"_s, u"h2 / p1: CRITICAL"_s,
                                                 u"h3 / p1: CRITICAL"_s, u"h4 / p1: CRITICAL"_s,
                                                 u"h5 / p1: CRITICAL"_s};
    QTest::newRow("five thousand at once: one notice of five lines")
        << many(5000) << QStringList{}
        << u"Korvel: 5000 nya larm"_s
        // By key as text: "1000:1:-" comes before "100:1:-" and "1:1:-".
        << QStringList{u"h1000 / p1: CRITICAL"_s, u"h1001 / p1: CRITICAL"_s,
                       u"h1002 / p1: CRITICAL"_s, u"h1003 / p1: CRITICAL"_s,
                       u"h1004 / p1: CRITICAL"_s, u"… och 4995 till"_s};
    QTest::newRow("seven, two known")
        << many(9) << QStringList{u"2:1:-"_s, u"4:1:-"_s} << u"Korvel: 7 nya larm"_s
        << QStringList{u"h1 / p1: CRITICAL"_s, u"h3 / p1: CRITICAL"_s, u"h5 / p1: CRITICAL"_s,
                       u"h6 / p1: CRITICAL"_s, u"h7 / p1: CRITICAL"_s, u"… och 2 till"_s};
    QTest::newRow("no names") << json::parse(
        R"([{"host_id": 1, "plugin_id": 1, "status": "warning"}])")
                              << QStringList{} << u"Korvel: 1 nytt larm"_s
                              << QStringList{u"? / ?: WARNING"_s};

    const auto named = [](const char* names) {
        json record = json::parse(names);
        record.update({{"host_id", 1}, {"port_id", 2}, {"status", "critical"}});
        return json::array({record});
    };
    const auto named_row = [&](const char* name, const char* names, const QString& line) {
        QTest::newRow(name) << named(names) << QStringList{} << u"Korvel: 1 nytt larm"_s
                            << QStringList{line};
    };
    named_row("plugin name empty: port name",
              R"({"host_name": "sw1", "plugin_name": "", "port_name": "Gi0/1"})",
              u"sw1 / Gi0/1: CRITICAL"_s);
    named_row("plugin name null: port name",
              R"({"host_name": "sw1", "plugin_name": null, "port_name": "Gi0/1"})",
              u"sw1 / Gi0/1: CRITICAL"_s);
    named_row("both names empty", R"({"host_name": "sw1", "plugin_name": "", "port_name": null})",
              u"sw1 / ?: CRITICAL"_s);
    named_row("empty host name stays empty", R"({"host_name": "", "plugin_name": "cpu"})",
              u" / cpu: CRITICAL"_s);
}

void TestTray::alarm_notice()
{
    QFETCH(json, problems);
    QFETCH(QStringList, known);
    QFETCH(QString, title);
    QFETCH(QStringList, lines);
    const QSet<QString> known_keys(known.begin(), known.end());

    const auto notice = korvel::alarm_notice(
        alarm_news(korvel::collect_unhandled(kept(status_answer(problems)), false), known_keys));
    QCOMPARE(notice.has_value(), !title.isEmpty());
    if (notice) {
        QCOMPARE(notice->title, title);
        QCOMPARE(notice->lines, lines);
        // A new critical alarm is told apart from the rest.
        const bool critical = std::any_of(lines.begin(), lines.end(), [](const QString& line) {
            return line.endsWith(u": CRITICAL"_s);
        });
        QCOMPARE(notice->icon, critical ? QSystemTrayIcon::Critical : QSystemTrayIcon::Warning);
    }
}

void TestTray::starts_pending_with_its_menu()
{
    QWidget window;
    KorvelTray tray(&window);
    QCOMPARE(Access::icon_status(tray), u"pending"_s);
    QCOMPARE(icon_color(tray.icon()), status_color(u"pending"_s));
    QCOMPARE(tray.toolTip(), u"Korvel"_s);
    QVERIFY(Access::blink_visible(tray));
    const QTimer& timer = Access::timer(tray);
    QCOMPARE(timer.interval(), 600);
    QVERIFY(!timer.isSingleShot());
    QVERIFY(!timer.isActive());

    QVERIFY(tray.contextMenu() != nullptr);
    QCOMPARE(
        menu_entries(tray),
        (QStringList{u"(Ingen status ännu)"_s, u"-"_s, u"Visa problemlistan"_s, u"Uppdatera nu"_s,
                     u"-"_s, u"Visa Korvel"_s, u"Logga ut"_s, u"-"_s, u"Avsluta"_s}));
}

void TestTray::update_status_announces_only_new_alarms()
{
    struct Step {
        QString what;
        json payload;
        QString state;
        QString title; // empty: no notice
        QStringList lines;
    };
    const json stale = problem(4, 4, "stale");
    const json seven = [] {
        json list = json::array();
        for (int host = 11; host <= 17; ++host) {
            list.push_back(problem(host, 1, "unknown"));
        }
        return list;
    }();
    const std::vector<Step> steps = {
        {u"first payload only records"_s,
         status_answer({problem(1, 1, "warning"), problem(2, 2, "critical"),
                        problem(3, 3, "unknown"), stale}),
         u"critical"_s,
         {},
         {}},
        {u"the same again"_s,
         status_answer({problem(1, 1, "warning"), problem(2, 2, "critical"),
                        problem(3, 3, "unknown"), stale}),
         u"critical"_s,
         {},
         {}},
        {u"one added"_s,
         status_answer({problem(1, 1, "warning"), problem(2, 2, "critical"),
                        problem(3, 3, "unknown"), problem(5, 5, "warning")}),
         u"critical"_s,
         u"Korvel: 1 nytt larm"_s,
         {u"h5 / p5: WARNING"_s}},
        {u"critical acknowledged, unknown silenced"_s,
         status_answer({problem(1, 1, "warning"),
                        problem(2, 2, "critical", {{"acknowledged", true}}),
                        problem(3, 3, "unknown", {{"dnd", true}}), problem(5, 5, "warning")}),
         u"warning"_s,
         {},
         {}},
        {u"warning turns critical under its key"_s,
         status_answer({problem(1, 1, "critical"), problem(5, 5, "warning")}),
         u"critical"_s,
         {},
         {}},
        {u"a problem that comes back is new again"_s,
         status_answer(
             {problem(1, 1, "critical"), problem(5, 5, "warning"), problem(2, 2, "critical")}),
         u"critical"_s,
         u"Korvel: 1 nytt larm"_s,
         {u"h2 / p2: CRITICAL"_s}},
        {u"only stale"_s, status_answer({stale}), u"ok"_s, {}, {}},
        {u"seven at once"_s,
         status_answer(seven),
         u"unknown"_s,
         u"Korvel: 7 nya larm"_s,
         {u"h11 / p1: UNKNOWN"_s, u"h12 / p1: UNKNOWN"_s, u"h13 / p1: UNKNOWN"_s,
          u"h14 / p1: UNKNOWN"_s, u"h15 / p1: UNKNOWN"_s, u"… och 2 till"_s}},
    };

    QWidget window;
    KorvelTray tray(&window);
    for (const Step& step : steps) {
        const std::optional<TrayNotice> notice = Access::feed(tray, step.payload);
        const auto at = [&](const char* check) {
            return QByteArray(step.what.toUtf8() + ": " + check);
        };
        QVERIFY2(Access::icon_status(tray) == step.state, at("state").constData());
        QVERIFY2(icon_color(tray.icon()) == status_color(step.state),
                 at("icon colour").constData());
        QVERIFY2(Access::timer(tray).isActive() == (step.state != u"ok"_s),
                 at("blinking").constData());
        QVERIFY2(Access::blink_visible(tray), at("phase").constData());
        if (step.title.isEmpty()) {
            QVERIFY2(!notice, at("unexpected notice").constData());
        } else {
            QVERIFY2(notice, at("no notice").constData());
            QCOMPARE(notice->title, step.title);
            QCOMPARE(notice->lines, step.lines);
        }
    }
}

void TestTray::soft_setting_applies_to_the_next_payload()
{
    QWidget window;
    KorvelTray tray(&window);
    const json soft = status_answer({problem(1, 1, "warning", {{"hard", false}}),
                                     problem(2, 2, "critical", {{"hard", nullptr}})});

    QVERIFY(!Access::feed(tray, soft));
    QCOMPARE(Access::icon_status(tray), u"ok"_s);

    QVERIFY(set_alarm_on_soft(true));
    const std::optional<TrayNotice> notice = Access::feed(tray, soft);
    QCOMPARE(Access::icon_status(tray), u"critical"_s);
    QVERIFY(notice);
    QCOMPARE(notice->title, u"Korvel: 2 nya larm"_s);

    QVERIFY(set_alarm_on_soft(false));
    QVERIFY(!Access::feed(tray, soft));
    QCOMPARE(Access::icon_status(tray), u"ok"_s);
    QVERIFY(!Access::timer(tray).isActive());
}

void TestTray::blink_keeps_its_phase_across_payloads()
{
    QWidget window;
    KorvelTray tray(&window);
    const QTimer& timer = Access::timer(tray);
    QSignalSpy ticks(&timer, &QTimer::timeout);

    QVERIFY(!Access::feed(tray, status_answer({problem(1, 1, "warning")})));
    QVERIFY(timer.isActive());
    QVERIFY(Access::blink_visible(tray));

    QVERIFY(ticks.wait(5000));
    QVERIFY(!Access::blink_visible(tray));
    QCOMPARE(icon_color(tray.icon()), status_color(u"none"_s));

    // Grey phase, well into an interval: a restarted timer would show a longer remaining time.
    QTRY_VERIFY(!Access::blink_visible(tray) && timer.remainingTime() < 450);
    const int remaining = timer.remainingTime();
    QVERIFY(!Access::feed(tray, status_answer({problem(1, 1, "critical")})));
    QVERIFY(timer.isActive());
    QVERIFY(timer.remainingTime() <= remaining);
    QVERIFY(!Access::blink_visible(tray));
    QCOMPARE(icon_color(tray.icon()), status_color(u"critical"_s));

    // The next tick inverts the phase where it stood: the coloured icon stays.
    ticks.clear();
    QVERIFY(ticks.wait(5000));
    QVERIFY(Access::blink_visible(tray));
    QCOMPARE(icon_color(tray.icon()), status_color(u"critical"_s));

    QTRY_VERIFY(!Access::blink_visible(tray));
    QVERIFY(
        !Access::feed(tray, status_answer({problem(1, 1, "critical", {{"acknowledged", true}})})));
    QVERIFY(!timer.isActive());
    QVERIFY(Access::blink_visible(tray));
    QCOMPARE(Access::icon_status(tray), u"ok"_s);
    QCOMPARE(icon_color(tray.icon()), status_color(u"ok"_s));
}

void TestTray::wrong_shapes_read_as_no_alarm()
{
    QWidget window;
    KorvelTray tray(&window);
    for (const char* text :
         {R"([1, 2])", R"("critical")", R"(null)", R"({"problems": 5, "summary": "x"})",
          R"({"problems": [1, null, "critical", [], {"status": ["critical"]}], "summary": []})",
          R"({"problems": {"status": "critical"}, "summary": {"critical": "many"}})"}) {
        QVERIFY2(!Access::feed(tray, json::parse(text)), text);
        QVERIFY2(Access::icon_status(tray) == u"ok"_s, text);
        QCOMPARE(tray.toolTip(), u"Korvel – OK: 0 kritiska, 0 varningar, 0 ok"_s);
    }
}

// Out of contact: the struck-through grey badge and its tooltip, no blinking, whatever the
// payloads meanwhile say; back in contact the newest state shows at once.
void TestTray::out_of_contact_shows_no_alarm_colour()
{
    QWidget window;
    KorvelTray tray(&window);
    const QTimer& timer = Access::timer(tray);
    QVERIFY(!Access::feed(tray, status_answer({problem(1, 1, "critical")})));
    QVERIFY(timer.isActive());

    const QString tooltip = u"Korvel – ingen kontakt med servern sedan 12:00:00\nfel"_s;
    tray.set_out_of_contact(tooltip);
    QVERIFY(!timer.isActive());
    QCOMPARE(tray.icon().cacheKey(), no_contact_icon().cacheKey());
    QCOMPARE(icon_color(tray.icon()), status_color(u"none"_s));
    QCOMPARE(tray.toolTip(), tooltip);

    // New alarms in a current payload are still announced.
    QVERIFY(
        Access::feed(tray, status_answer({problem(1, 1, "warning"), problem(2, 1, "critical")})));
    QVERIFY(!timer.isActive());
    QCOMPARE(tray.icon().cacheKey(), no_contact_icon().cacheKey());
    QCOMPARE(tray.toolTip(), tooltip);

    tray.set_in_contact();
    QVERIFY(timer.isActive());
    QCOMPARE(icon_color(tray.icon()), status_color(u"critical"_s));
    QCOMPARE(tray.toolTip(), u"Korvel – CRITICAL: 0 kritiska, 0 varningar, 0 ok\n"
                             u"2 ohanterade larm: h2 / p1, h1 / p1"_s);

    QCOMPARE(contact_notice(true, u"Kan inte nå servern: x"_s).title,
             u"Korvel: ingen kontakt med servern"_s);
    QCOMPARE(contact_notice(true, u"Kan inte nå servern: x"_s).lines,
             QStringList{u"Kan inte nå servern: x"_s});
    QCOMPARE(contact_notice(false, {}).title, u"Korvel: kontakten med servern är tillbaka"_s);
    QVERIFY(contact_notice(false, {}).lines.isEmpty());
}

void TestTray::poll_notice_data()
{
    QTest::addColumn<int>("change");
    QTest::addColumn<int>("alarms");    // new alarms of the poll
    QTest::addColumn<QString>("title"); // empty: no notice
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<bool>("warning"); // the warning icon, else the information icon

    const auto none = static_cast<int>(ContactChange::None);
    const auto lost = static_cast<int>(ContactChange::Lost);
    const auto back = static_cast<int>(ContactChange::Regained);
    const QString reason = u"Kan inte nå servern: x"_s;
    QTest::newRow("nothing") << none << 0 << QString() << QStringList() << false;
    QTest::newRow("alarms alone") << none << 2 << u"Korvel: 2 nya larm"_s
                                  << QStringList{u"h1 / p1: CRITICAL"_s, u"h2 / p1: CRITICAL"_s}
                                  << true;
    QTest::newRow("lost alone") << lost << 0 << u"Korvel: ingen kontakt med servern"_s
                                << QStringList{reason} << true;
    QTest::newRow("back alone") << back << 0 << u"Korvel: kontakten med servern är tillbaka"_s
                                << QStringList() << false;
    QTest::newRow("back with one alarm")
        << back << 1 << u"Korvel: kontakten är tillbaka · 1 nytt larm"_s
        << QStringList{u"h1 / p1: CRITICAL"_s} << true;
    QTest::newRow("back with seven alarms")
        << back << 7 << u"Korvel: kontakten är tillbaka · 7 nya larm"_s
        << QStringList{u"h1 / p1: CRITICAL"_s, u"h2 / p1: CRITICAL"_s, u"h3 / p1: CRITICAL"_s,
                       u"h4 / p1: CRITICAL"_s, u"h5 / p1: CRITICAL"_s, u"… och 2 till"_s}
        << true;
    QTest::newRow("lost, the status came with alarms")
        << lost << 2 << u"Korvel: ingen kontakt med servern · 2 nya larm"_s
        << QStringList{reason, u"h1 / p1: CRITICAL"_s, u"h2 / p1: CRITICAL"_s} << true;
}

void TestTray::poll_notice()
{
    QFETCH(int, change);
    QFETCH(int, alarms);
    QFETCH(QString, title);
    QFETCH(QStringList, lines);
    QFETCH(bool, warning);

    QStringList statuses;
    for (int i = 0; i < alarms; ++i) {
        statuses << u"critical"_s;
    }
    const ProblemList problems = problems_with(statuses);
    const auto notice =
        korvel::poll_notice(static_cast<ContactChange>(change), u"Kan inte nå servern: x"_s,
                            korvel::alarm_notice(alarm_news(problems, {})));
    QCOMPARE(notice.has_value(), !title.isEmpty());
    if (notice) {
        QCOMPARE(notice->title, title);
        QCOMPARE(notice->lines, lines);
        QCOMPARE(notice->keys.size(), alarms);
        // Every alarm here is critical, and so is the notice that names one.
        QCOMPARE(notice->icon, alarms > 0 ? QSystemTrayIcon::Critical
                               : warning  ? QSystemTrayIcon::Warning
                                          : QSystemTrayIcon::Information);
    }
}

// A host name that looks like HTML is shown as it stands, never drawn.
void TestTray::notice_text_is_plain()
{
    const TrayNotice plain{u"t"_s, {u"web-01 / Ping: CRITICAL"_s}, {u"k"_s}};
    QCOMPARE(notice_text(plain), u"web-01 / Ping: CRITICAL"_s);
    const TrayNotice html{u"t"_s, {u"<h1>NERE</h1><img src=x> / Ping: CRITICAL"_s}, {u"k"_s}};
    QTextDocument shown;
    shown.setHtml(notice_text(html));
    QCOMPARE(shown.toPlainText(), html.lines.first());
}

// A notice of the contact alone never replaces a notice of alarms while that one is on
// screen; a click on either leads to the alarms.
void TestTray::contact_notice_waits_for_the_alarms_notice()
{
    QWidget window;
    KorvelTray tray(&window);
    QSignalSpy shown(&tray, &KorvelTray::notice_shown);
    QSignalSpy clicked(&tray, &KorvelTray::notice_clicked);
    const std::optional<TrayNotice> alarms =
        korvel::alarm_notice(alarm_news(problems_with({u"critical"_s, u"warning"_s}), {}));
    QVERIFY(alarms);

    tray.show_notice(*alarms);
    QCOMPARE(shown.size(), 1);
    // Lost and back again while the alarms show: the two cancel, nothing follows.
    tray.show_notice(contact_notice(true, u"x"_s));
    tray.show_notice(contact_notice(false, {}));
    QCOMPARE(shown.size(), 1);
    QVERIFY(!Access::deferred_timer(tray).isActive());

    tray.show_notice(contact_notice(true, u"Kan inte nå servern: x"_s));
    QCOMPARE(shown.size(), 1);
    QVERIFY(Access::deferred_timer(tray).isActive());
    QTRY_COMPARE_WITH_TIMEOUT(shown.size(), 2, 15000);
    QCOMPARE(shown[1][0].toString(), u"Korvel: ingen kontakt med servern"_s);

    emit tray.messageClicked();
    QCOMPARE(clicked.size(), 1);
    QCOMPARE(clicked[0][0].toStringList(), alarms->keys);
}

namespace {
enum class Start { Shown, Hidden, Minimised };
} // namespace

void TestTray::click_toggles_window_data()
{
    // The starting state goes into the table as an int and is cast back to Start in the test.
    QTest::addColumn<int>("start");
    QTest::addColumn<QSystemTrayIcon::ActivationReason>("reason");
    QTest::addColumn<bool>("visible");
    QTest::addColumn<bool>("minimised");
    const auto row = [](const char* name, Start start, QSystemTrayIcon::ActivationReason reason,
                        bool visible, bool minimised) {
        QTest::newRow(name) << int(start) << reason << visible << minimised;
    };
    row("shown: click hides", Start::Shown, QSystemTrayIcon::Trigger, false, false);
    row("hidden: click shows", Start::Hidden, QSystemTrayIcon::Trigger, true, false);
    row("minimised: click shows normal", Start::Minimised, QSystemTrayIcon::Trigger, true, false);
    row("shown: double click ignored", Start::Shown, QSystemTrayIcon::DoubleClick, true, false);
    row("hidden: context ignored", Start::Hidden, QSystemTrayIcon::Context, false, false);
    // A minimised window still counts as visible in Qt, so an ignored click leaves both flags
    // true.
    row("minimised: middle click ignored", Start::Minimised, QSystemTrayIcon::MiddleClick, true,
        true);
}

void TestTray::click_toggles_window()
{
    QFETCH(int, start);
    QFETCH(QSystemTrayIcon::ActivationReason, reason);
    QFETCH(bool, visible);
    QFETCH(bool, minimised);

    QWidget window;
    KorvelTray tray(&window);
    if (Start(start) == Start::Shown) {
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
    } else if (Start(start) == Start::Minimised) {
        window.showMinimized();
        QTRY_VERIFY(window.isMinimized());
    }

    // Emitted by the test itself, so no desktop with a system tray has to deliver the click.
    emit tray.activated(reason);
    // In rows where the click is ignored the expected state already holds and QTRY_COMPARE would
    // pass at once. Handling pending events first gives an unwanted change the chance to show.
    QCoreApplication::processEvents();
    QTRY_COMPARE(window.isVisible(), visible);
    QTRY_COMPARE(window.isMinimized(), minimised);
}

void TestTray::menu_entries_do_their_part()
{
    QWidget window;
    KorvelTray tray(&window);
    QSignalSpy quits(&tray, &KorvelTray::quit_requested);
    QSignalSpy problems(&tray, &KorvelTray::problems_requested);
    QSignalSpy refreshes(&tray, &KorvelTray::refresh_requested);
    QSignalSpy logouts(&tray, &KorvelTray::logout_requested);
    const auto spies = [&] {
        return QList<qsizetype>{problems.size(), refreshes.size(), logouts.size(), quits.size()};
    };

    window.showMinimized();
    QTRY_VERIFY(window.isMinimized());
    menu_action(tray, u"Visa Korvel"_s)->trigger();
    QTRY_VERIFY(window.isVisible() && !window.isMinimized());
    QCOMPARE(spies(), (QList<qsizetype>{0, 0, 0, 0}));

    menu_action(tray, u"Visa problemlistan"_s)->trigger();
    QCOMPARE(spies(), (QList<qsizetype>{1, 0, 0, 0}));
    menu_action(tray, u"Uppdatera nu"_s)->trigger();
    QCOMPARE(spies(), (QList<qsizetype>{1, 1, 0, 0}));
    menu_action(tray, u"Logga ut"_s)->trigger();
    QCOMPARE(spies(), (QList<qsizetype>{1, 1, 1, 0}));
    menu_action(tray, u"Avsluta"_s)->trigger();
    QCOMPARE(spies(), (QList<qsizetype>{1, 1, 1, 1}));
    QVERIFY(window.isVisible());
}

void TestTray::menu_heading_shows_the_counts()
{
    QWidget window;
    KorvelTray tray(&window);
    const QAction* heading = tray.contextMenu()->actions().front();
    QVERIFY(!heading->isEnabled()); // a heading, not something to choose
    tray.set_counts(u"2 kritiska · 1 varningar · 0 stale · 9 ok av 12"_s);
    QCOMPARE(heading->text(), u"2 kritiska · 1 varningar · 0 stale · 9 ok av 12"_s);
    tray.set_out_of_contact(u"Korvel – ingen kontakt"_s);
    QCOMPARE(heading->text(), u"2 kritiska · 1 varningar · 0 stale · 9 ok av 12 (inaktuell)"_s);
    tray.set_in_contact();
    QCOMPARE(heading->text(), u"2 kritiska · 1 varningar · 0 stale · 9 ok av 12"_s);
}

} // namespace korvel

// Widgets, icons and the tray need a QApplication, which this macro sets up before the tests run.
QTEST_MAIN(korvel::TestTray)
#include "tst_tray.moc"
