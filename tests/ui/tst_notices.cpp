// The notices through the desktop's notification service, against a service of the test's own
// on a private session bus.

#include <string>
#include <vector>

#include <QDir>
#include <QFile>
#include <QInputDialog>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <QVariantMap>
#include <QWidget>
#include <QtDBus/QDBusConnection>

#include "core/settings.h"
#include "support/estate.h"
#include "support/main_window_access.h"
#include "support/on_shown.h"
#include "support/sim_fixture.h"
#include "support/tray_access.h"
#include "ui/desktop_notices.h"
#include "ui/main_window.h"
#include "ui/tray.h"

using namespace Qt::StringLiterals;

namespace korvel {

namespace {

// The methods and signals of org.freedesktop.Notifications; their names are the protocol's.
class NotificationServer final : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    // One recorded call of Notify(), with the id it was answered with. Notify() fills it by
    // position, so the order of the fields is part of the code: swapping the two ids would still
    // compile.
    struct Notice {
        uint id = 0;
        uint replaces_id = 0;
        QString icon;
        QString summary;
        QString body;
        QStringList actions;
        QVariantMap hints;
        int timeout = 0;
    };
    std::vector<Notice> received;
    // Without "body-markup", so by default a body is expected as plain text. A test that wants
    // more adds to the list before it builds its tray.
    QStringList capabilities{u"actions"_s, u"body"_s};

public slots:
    QStringList GetCapabilities() { return capabilities; }
    // QtDBus finds the slot for a call by its name and parameter types, so the types and their
    // order must stay as the protocol has them, even for the program name that is not used here.
    uint Notify(const QString&, uint replaces_id, const QString& app_icon, const QString& summary,
                const QString& body, const QStringList& actions, const QVariantMap& hints,
                int expire_timeout)
    {
        // A replaced notice keeps its id and leaves the counter alone. With replaces_id 0 the
        // first two notices get 7 and 8; a call that replaces 7 gets 7 again.
        const uint id = replaces_id != 0 ? replaces_id : next_id_++;
        received.push_back(
            {id, replaces_id, app_icon, summary, body, actions, hints, expire_timeout});
        return id;
    }
    // Only answers with the signal: the notice stays in `received`, which is a record of calls and
    // not of what is on screen.
    void CloseNotification(uint id) { emit NotificationClosed(id, 3); }

signals:
    void ActionInvoked(uint id, const QString& action_key);
    void NotificationClosed(uint id, uint reason);

private:
    // The server is new for each test, so the first notice in any test has id 7.
    // actions_reach_the_tray() relies on that number.
    uint next_id_ = 7;
};

// A connection of its own beside the process's sessionBus(), so that calls and signals pass
// through the daemon as they would between two programs.
const QString SERVER_CONNECTION = u"notification-server"_s;

// Without a name the host is called after its number: problem(2, "warning") reads "h2 / cpu:
// WARNING" in a notice's body.
json problem(int host, const char* status, const char* host_name = nullptr)
{
    return test::check_problem(host, 1, host_name ? host_name : "h" + std::to_string(host), "cpu",
                               status);
}

// One switch with a check and a port, in the given states.
json estate(const char* check_status, const char* port_status)
{
    // The ids come back in the acknowledge paths of the window's test: host 10 with check 100, and
    // port 200.
    return test::Estate(test::Estate::AS_SENT)
        .group(1, "Sthlm", "ok")
        .host(10, 1, "core-sw-01", "10.0.0.1", "ok")
        .check(10, 100, "Ping", check_status)
        .port(10, 200, "Gi0/1", port_status)
        .answer();
}

} // namespace

// The bus daemon lives for the whole run, the service on it for one test. What a test sees in the
// server has come over the bus through the event loop, hence the QTRY_ macros around it.
class TestNotices : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void notice_carries_actions_and_urgency_data();
    void notice_carries_actions_and_urgency();
    void actions_reach_the_tray();
    void body_escaped_where_the_service_reads_markup();
    void without_the_service_the_balloon_shows();
    void actions_do_in_the_window_what_the_menu_does();

private:
    // A tray that has recorded an empty first payload and announces `problems` as new.
    void announce(KorvelTray& tray, const json& problems);
    // Looks the connection up by name; it has to have been opened by initTestCase().
    QDBusConnection server_bus() const { return QDBusConnection(SERVER_CONNECTION); }

    QProcess daemon_;
    // Owned here: made in init(), deleted in cleanup(), with no parent to delete it.
    NotificationServer* server_ = nullptr;
};

void TestNotices::initTestCase()
{
    const QString config = QDir::tempPath() + u"/bus.conf"_s;
    QFile file(config);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(
        QByteArray(
            R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=)")
        + QDir::tempPath().toUtf8() + R"(</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)");
    // Closing writes out what QFile still buffers; the daemon, started next, would otherwise read
    // an incomplete configuration.
    file.close();
    // The configuration names only a directory for the socket, so the full address is known from
    // what the daemon prints. Without forking it stays the child that cleanupTestCase() can kill.
    daemon_.start(u"dbus-daemon"_s,
                  {u"--config-file="_s + config, u"--print-address"_s, u"--nofork"_s});
    QVERIFY2(daemon_.waitForStarted(), "dbus-daemon does not start");
    QVERIFY(daemon_.waitForReadyRead(10000));
    const QByteArray address = daemon_.readLine().trimmed();
    QVERIFY(!address.isEmpty());
    // Before anything of this process reaches for the session bus.
    qputenv("DBUS_SESSION_BUS_ADDRESS", address);
    QVERIFY(
        QDBusConnection::connectToBus(QString::fromUtf8(address), SERVER_CONNECTION).isConnected());
    QVERIFY(QDBusConnection::sessionBus().isConnected());
}

void TestNotices::cleanupTestCase()
{
    QDBusConnection::disconnectFromBus(SERVER_CONNECTION);
    daemon_.kill();
    // kill() does not wait, and a QProcess should not be destroyed while its child still runs.
    daemon_.waitForFinished();
}

void TestNotices::init()
{
    server_ = new NotificationServer;
    // The object goes up before the name, so that whoever sees the service appear can call it at
    // once.
    QVERIFY(server_bus().registerObject(u"/org/freedesktop/Notifications"_s, server_,
                                        QDBusConnection::ExportAllSlots
                                            | QDBusConnection::ExportAllSignals));
    QVERIFY(server_bus().registerService(DesktopNotices::SERVICE));
}

void TestNotices::cleanup()
{
    // The reverse of init(): the name goes first, then the object, and only then is the server
    // deleted.
    server_bus().unregisterService(DesktopNotices::SERVICE);
    server_bus().unregisterObject(u"/org/freedesktop/Notifications"_s);
    delete server_;
    server_ = nullptr;
}

void TestNotices::announce(KorvelTray& tray, const json& problems)
{
    // While this is false a notice goes to the tray's balloon and never reaches the server, so the
    // service must have been found before show_notice().
    QTRY_VERIFY(KorvelTrayAccess::desktop_notices(tray));
    QVERIFY(!KorvelTrayAccess::feed(tray, test::status_answer(json::array())));
    const std::optional<TrayNotice> notice =
        KorvelTrayAccess::feed(tray, test::status_answer(problems));
    QVERIFY(notice);
    tray.show_notice(*notice);
}

void TestNotices::notice_carries_actions_and_urgency_data()
{
    QTest::addColumn<bool>("can_operate");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QStringList>("actions");
    QTest::addColumn<int>("urgency");
    QTest::addColumn<QString>("icon");

    // A flat list of pairs, key and then label. "default" and "visa" are two keys with the same
    // label; only an operator gets the third pair.
    const QStringList show{u"default"_s, u"Visa"_s, u"visa"_s, u"Visa"_s};
    QTest::newRow("operator, critical")
        << true << u"critical"_s << (show + QStringList{u"kvittera"_s, u"Kvittera…"_s}) << 2
        << u"dialog-error"_s;
    QTest::newRow("operator, warning")
        << true << u"warning"_s << (show + QStringList{u"kvittera"_s, u"Kvittera…"_s}) << 1
        << u"dialog-warning"_s;
    QTest::newRow("viewer, critical") << false << u"critical"_s << show << 2 << u"dialog-error"_s;
}

void TestNotices::notice_carries_actions_and_urgency()
{
    QFETCH(bool, can_operate);
    QFETCH(QString, status);
    QFETCH(QStringList, actions);
    QFETCH(int, urgency);
    QFETCH(QString, icon);

    QWidget window;
    KorvelTray tray(&window);
    tray.set_can_operate(can_operate);
    // The first problem is a warning in every row, so the second decides: with "critical" the
    // notice as a whole must have urgency 2 and the error icon, with "warning" 1 and the warning
    // icon.
    announce(tray, json::array({problem(1, "warning"), problem(2, qPrintable(status))}));
    QTRY_COMPARE(server_->received.size(), std::size_t(1));
    const NotificationServer::Notice& notice = server_->received.front();
    QCOMPARE(notice.summary, u"Korvel: 2 nya larm"_s);
    QCOMPARE(notice.body, u"h1 / cpu: WARNING\nh2 / cpu: "_s + status.toUpper());
    QCOMPARE(notice.actions, actions);
    QCOMPARE(notice.hints.value(u"urgency"_s).toInt(), urgency);
    QCOMPARE(notice.icon, icon);
    QCOMPARE(notice.timeout, 10000);
}

void TestNotices::actions_reach_the_tray()
{
    QWidget window;
    KorvelTray tray(&window);
    tray.set_can_operate(true);
    QSignalSpy shown(&tray, &KorvelTray::notice_clicked);
    QSignalSpy acknowledge(&tray, &KorvelTray::acknowledge_requested);
    announce(tray, json::array({problem(1, "critical"), problem(2, "warning")}));
    QTRY_COMPARE(server_->received.size(), std::size_t(1));
    const QStringList keys{u"1:1:-"_s, u"2:1:-"_s};

    emit server_->ActionInvoked(7, u"visa"_s);
    QTRY_COMPARE(shown.size(), 1);
    QCOMPARE(shown.at(0).at(0).toStringList(), keys);
    // "default" does the same as "visa": the same spy counts a second time.
    emit server_->ActionInvoked(7, u"default"_s);
    QTRY_COMPARE(shown.size(), 2);
    emit server_->ActionInvoked(7, u"kvittera"_s);
    QTRY_COMPARE(acknowledge.size(), 1);
    QCOMPARE(acknowledge.at(0).at(0).toStringList(), keys);

    // Another program's notice, and ours once closed, are no one's to act on.
    emit server_->ActionInvoked(99, u"kvittera"_s);
    emit server_->NotificationClosed(7, 2);
    emit server_->ActionInvoked(7, u"kvittera"_s);
    // That nothing happens cannot be waited for, so the signals get a fixed time to arrive before
    // the counts are compared again.
    QTest::qWait(200);
    QCOMPARE(acknowledge.size(), 1);
    QCOMPARE(shown.size(), 2);

    // The next notice replaces none: the one before is gone.
    const std::optional<TrayNotice> next =
        KorvelTrayAccess::feed(tray, test::status_answer(json::array({problem(3, "critical")})));
    QVERIFY(next);
    tray.show_notice(*next);
    QTRY_COMPARE(server_->received.size(), std::size_t(2));
    QCOMPARE(server_->received.back().replaces_id, 0u);
}

void TestNotices::body_escaped_where_the_service_reads_markup()
{
    // Set before the tray exists, so however early it asks for the capabilities it gets the longer
    // list.
    server_->capabilities << u"body-markup"_s;
    QWidget window;
    KorvelTray tray(&window);
    announce(tray, json::array({problem(1, "critical", "<a href=\"x\">sw</a>")}));
    QTRY_COMPARE(server_->received.size(), std::size_t(1));
    QCOMPARE(server_->received.front().body,
             u"&lt;a href=&quot;x&quot;&gt;sw&lt;/a&gt; / cpu: CRITICAL"_s);
}

void TestNotices::without_the_service_the_balloon_shows()
{
    QWidget window;
    KorvelTray tray(&window);
    QSignalSpy shown(&tray, &KorvelTray::notice_shown);
    // The service must first be found, so that the next wait sees it being lost and not merely not
    // found yet.
    QTRY_VERIFY(KorvelTrayAccess::desktop_notices(tray));
    server_bus().unregisterService(DesktopNotices::SERVICE);
    QTRY_VERIFY(!KorvelTrayAccess::desktop_notices(tray));

    // The steps of announce() written out, since that one waits for the service to be there.
    QVERIFY(!KorvelTrayAccess::feed(tray, test::status_answer(json::array())));
    const std::optional<TrayNotice> notice =
        KorvelTrayAccess::feed(tray, test::status_answer(json::array({problem(1, "critical")})));
    QVERIFY(notice);
    tray.show_notice(*notice);
    QCOMPARE(shown.size(), 1); // the tray's own balloon
    QTest::qWait(200);
    QVERIFY(server_->received.empty());

    // A service that starts later is used from then on.
    QVERIFY(server_bus().registerService(DesktopNotices::SERVICE));
    QTRY_VERIFY(KorvelTrayAccess::desktop_notices(tray));
}

// "Visa" brings the problem list with the notice's rows selected; "Kvittera…" asks for one
// comment and acknowledges them all, as the list's menu does for the same rows.
void TestNotices::actions_do_in_the_window_what_the_menu_does()
{
    QVERIFY(set_refresh_seconds(1000)); // the test's polls only
    test::SimFixture sim;
    sim.server.edit_estate([](json& e) { e = estate("ok", "ok"); });
    MainWindow window(std::make_unique<KorvelClient>(sim.base_url(), sim.token("operator")),
                      json{{"username", "operator"}, {"roles", json::array({"operator"})}});
    MainWindowAccess access{window};
    QTRY_VERIFY(KorvelTrayAccess::desktop_notices(access.tray()));
    // The estate without problems has to be shown first; the alarms set below count as new only
    // against an earlier poll.
    QTRY_VERIFY_WITH_TIMEOUT(access.model().rowCount() > 0, 10000);

    sim.server.edit_estate([](json& e) { e = estate("critical", "warning"); });
    access.poller().refresh_now();
    QTRY_COMPARE_WITH_TIMEOUT(server_->received.size(), std::size_t(1), 10000);
    // A copy: another notice would grow the vector and could move its elements, leaving a
    // reference dangling.
    const NotificationServer::Notice notice = server_->received.front();
    QCOMPARE(notice.summary, u"Korvel: 2 nya larm"_s);
    QCOMPARE(notice.hints.value(u"urgency"_s).toInt(), 2);
    QVERIFY(notice.actions.contains(u"kvittera"_s));

    emit server_->ActionInvoked(notice.id, u"visa"_s);
    QTRY_COMPARE(access.tabs().currentWidget(), &access.problem_tab());
    // Both rows of the notice, the check and the port.
    QCOMPARE(access.problem_view().selectionModel()->selectedRows().size(), 2);

    QString label;
    // In place before the action is sent, so that the dialog is answered when it appears. The
    // lambda writes to `label`, which must therefore outlive it.
    test::OnShown<QInputDialog> prompt([&](QInputDialog* dialog) {
        label = dialog->labelText();
        dialog->setTextValue(u"tar det"_s);
        dialog->accept();
    });
    emit server_->ActionInvoked(notice.id, u"kvittera"_s);
    QTRY_VERIFY(prompt.done());
    QCOMPARE(label, u"Kvittera 2 larm.\nKommentar (valfri):"_s);
    // One answer in the dialog leads to one request for each problem, the check under its host and
    // the port under its own id.
    QTRY_COMPARE_WITH_TIMEOUT(
        sim.server.requests_to("/api/hosts/10/plugins/100/acknowledge").size(), std::size_t(1),
        10000);
    QTRY_COMPARE(sim.server.requests_to("/api/switch-ports/200/acknowledge").size(),
                 std::size_t(1));
    window.quit_app();
}

} // namespace korvel

QTEST_MAIN(korvel::TestNotices)
#include "tst_notices.moc"
