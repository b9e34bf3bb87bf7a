// Start-up: reconnecting with the saved login, and the program itself as a child process.

#include <algorithm>
#include <iterator>
#include <optional>
#include <string>
#include <utility>

#ifndef _WIN32
#include <pwd.h>
#include <unistd.h>
#endif

#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include "core/settings.h"
#include "platform/platform.h"
#include "support/faults.h"
#include "support/on_shown.h"
#include "support/saved_files.h"
#include "support/sim_fixture.h"
#include "support/start_fixture.h"
#include "ui/app.h"
#include "ui/login_dialog.h"

using namespace Qt::StringLiterals;

namespace {

using korvel::test::settings_path;

// The token file as a login writes it: for the saved address.
[[nodiscard]] bool write_token_file(const QByteArray& content)
{
    return korvel::test::write_file(korvel::detail::token_path(),
                                    content + "server=" + korvel::get_server_url().toUtf8() + '\n');
}

// The reconnect asks this endpoint about the saved token, so the fault chosen here decides whether
// the token logs in, is kept or is deleted.
korvel::sim::Fault me_fault(int status, std::string body)
{
    return korvel::test::answer_fault("GET", "/api/auth/me", status, std::move(body));
}

// JSON as text, so that a failed comparison shows both values.
QString dumped(const nlohmann::json& value)
{
    return QString::fromStdString(value.dump());
}

// The first try of the saved login, as the start-up makes it; false when none was made.
bool first_try(korvel::LoginDialog& dialog)
{
    // wait() turns the event loop and reports a signal that arrives while it runs, for at most 20
    // seconds. It is reached only when a try was started; otherwise the wait would run its full
    // time for nothing.
    QSignalSpy tried(&dialog, &korvel::LoginDialog::saved_login_tried);
    if (!korvel::detail::reconnect_saved(dialog)) {
        return false;
    }
    return tried.wait(20000);
}

// Whether a running instance listens on the endpoint. A probe is a start like any other.
QString instance_endpoint()
{
    // The name contains the user, so each user has an endpoint of their own. The result is a path
    // in the file system: tests below look at its file and its folder.
    return korvel::platform::local_endpoint(u"korvel-gui-"_s + korvel::platform::user_name());
}

bool instance_answers()
{
    QLocalSocket probe;
    probe.connectToServer(instance_endpoint());
    // The connection closes when the probe goes out of scope. The wait is kept at 200 ms because
    // the retrying checks below call this again and again until the program listens.
    return probe.waitForConnected(200);
}

// Ends a child process of the test when the test ends, however it ends.
class Child {
public:
    // The child's error output goes straight into the test's own. start_with() replaces this where
    // a test has to read the output itself.
    Child() { process.setProcessChannelMode(QProcess::ForwardedErrorChannel); }
    ~Child()
    {
        // Waiting after the kill makes sure the process is gone before the next test starts.
        // Otherwise a dying instance could still answer on the shared endpoint. A process that has
        // ended already is left alone.
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(10000);
        }
    }
    // The destructor kills the process, so one object must own it; a copy would end it twice.
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    bool start()
    {
        process.start(QStringLiteral(KORVEL_PROGRAM), {});
        // This tells only that the process was launched, not that it listens yet. Tests that need
        // the latter poll instance_answers() afterwards.
        return process.waitForStarted(10000);
    }
    // Standard error is kept for the test to read.
    bool start_with(const QProcessEnvironment& environment)
    {
        process.setProcessChannelMode(QProcess::SeparateChannels);
        process.setProcessEnvironment(environment);
        process.start(QStringLiteral(KORVEL_PROGRAM), {});
        return process.waitForStarted(10000);
    }
    // QProcess learns of an exit while events are handled or in one of its waiting calls. The
    // retrying checks turn the event loop, so an exit shows up here during them.
    bool running() const { return process.state() == QProcess::Running; }

    QProcess process;
};

} // namespace

class TestApp : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { start_.init_test_case(); }

    // Qt Test calls this before each test function and before each row of a data-driven one, so
    // the rows of connect_saved() each get their own set-up.
    void init() { start_.init(); }

    // A killed child leaves its endpoint behind, outside the test's own folders.
    void cleanupTestCase() { QLocalServer::removeServer(instance_endpoint()); }

    void qt_texts_are_swedish()
    {
        // The translations have to be installed before the widgets are made, because standard
        // buttons take their texts when they are created.
        QVERIFY(korvel::install_swedish_qt_texts(*QCoreApplication::instance()));
        QDialogButtonBox buttons(QDialogButtonBox::Ok | QDialogButtonBox::Cancel
                                 | QDialogButtonBox::Close);
        QCOMPARE(buttons.button(QDialogButtonBox::Ok)->text(), u"OK"_s);
        QCOMPARE(buttons.button(QDialogButtonBox::Cancel)->text(), u"Avbryt"_s);
        QCOMPARE(buttons.button(QDialogButtonBox::Close)->text(), u"Stäng"_s);
        QMessageBox box(QMessageBox::Question, u"Korvel"_s, u"?"_s,
                        QMessageBox::Yes | QMessageBox::No);
        QCOMPARE(box.button(QMessageBox::Yes)->text(), u"&Ja"_s);
        // A line edit's context menu, from Qt's own catalogue.
        QCOMPARE(QCoreApplication::translate("QLineEdit", "&Copy"), u"&Kopiera"_s);
    }

    void connect_saved_data()
    {
        QTest::addColumn<QString>("url");   // "sim", "closed" or the text stored
        QTest::addColumn<QString>("token"); // "issued", "revoked" or the file's text; null: no file
        QTest::addColumn<int>("me_status"); // a fault on /api/auth/me; 0: none
        QTest::addColumn<bool>("connects");
        QTest::addColumn<bool>("token_kept");
        QTest::addColumn<int>("calls");

        QTest::newRow("no address") << QString() << u"issued"_s << 0 << false << true << 0;
        QTest::newRow("no token file") << u"sim"_s << QString() << 0 << false << false << 0;
        QTest::newRow("blank token file") << u"sim"_s << u" \n"_s << 0 << false << true << 0;
        QTest::newRow("valid token") << u"sim"_s << u"issued"_s << 0 << true << true << 1;
        QTest::newRow("revoked token") << u"sim"_s << u"revoked"_s << 0 << false << false << 1;
        QTest::newRow("server failing") << u"sim"_s << u"issued"_s << 500 << false << true << 1;
        QTest::newRow("access refused") << u"sim"_s << u"issued"_s << 403 << false << true << 1;
        QTest::newRow("unreachable") << u"closed"_s << u"issued"_s << 0 << false << true << 0;
        // Never sent to a server that did not issue it, nor where that is not known.
        QTest::newRow("token of another server")
            << u"sim"_s << u"another server's"_s << 0 << false << true << 0;
        QTest::newRow("token of an earlier version, without its server")
            << u"sim"_s << u"earlier version's"_s << 0 << false << true << 0;
    }

    void connect_saved()
    {
        QFETCH(QString, url);
        QFETCH(QString, token);
        QFETCH(int, me_status);
        QFETCH(bool, connects);
        QFETCH(bool, token_kept);
        QFETCH(int, calls);

        const QString server = url == u"sim"_s      ? QString::fromStdString(start_.sim->base_url())
                               : url == u"closed"_s ? start_.closed_url
                                                    : url;
        if (!server.isEmpty()) {
            QVERIFY(korvel::set_server_url(server));
        }
        std::string issued = start_.sim->token("admin");
        if (token == u"revoked"_s) {
            start_.sim->server.revoke_token(issued);
        }
        if (token == u"another server's"_s) {
            QVERIFY(korvel::test::write_file(korvel::detail::token_path(),
                                             QByteArray::fromStdString(issued + "\nserver=")
                                                 + start_.closed_url.toUtf8() + '\n'));
        } else if (token == u"earlier version's"_s) {
            QVERIFY(korvel::test::write_file(korvel::detail::token_path(),
                                             QByteArray::fromStdString(issued + "\n")));
        } else if (!token.isNull()) {
            const bool real = token == u"issued"_s || token == u"revoked"_s;
            QVERIFY(
                write_token_file(real ? QByteArray::fromStdString(issued + "\n") : token.toUtf8()));
        }
        if (me_status != 0) {
            start_.sim->server.add_fault(me_fault(me_status, R"({"error": "nej"})"));
        }

        korvel::LoginDialog dialog;
        first_try(dialog);
        QCOMPARE(dialog.client != nullptr, connects);
        QCOMPARE(dialog.result() == QDialog::Accepted, connects);
        QCOMPARE(QFileInfo::exists(korvel::detail::token_path()), token_kept);
        QCOMPARE(int(start_.sim->server.requests_to("/api/auth/me").size()), calls);
        if (dialog.client) {
            QCOMPARE(QString::fromStdString(dialog.client->base_url), server);
            QCOMPARE(dialog.client->token, std::optional(issued));
            const nlohmann::json user = korvel::jr::object(dialog.login_result, "user");
            QCOMPARE(dumped(user.value("roles", nlohmann::json::array())), u"[\"admin\"]"_s);
            QCOMPARE(korvel::detail::server_version_text(dialog.login_result),
                     QStringLiteral(KORVEL_VERSION));
        }
    }

    // A settings file that cannot be read is said once, with why; one that reads is not.
    void unreadable_settings_are_said_once()
    {
        QVERIFY(!korvel::detail::warn_if_settings_unreadable());
        QVERIFY(QDir().mkpath(settings_path()));
        QString text;
        const korvel::test::OnShown<QMessageBox> box([&](QMessageBox* shown) {
            text = shown->text();
            QCOMPARE(shown->textFormat(), Qt::PlainText);
            shown->accept();
        });
        QVERIFY(korvel::detail::warn_if_settings_unreadable());
        QCOMPARE(text, u"Inställningarna kan inte läsas: det är ingen vanlig fil ("_s
                           + QDir::toNativeSeparators(settings_path())
                           + u"). Ändringar sparas inte."_s);
        QVERIFY(QDir().rmdir(settings_path()));
    }

    void me_answer_shapes_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QString>("version");
        QTest::addColumn<QByteArray>("user");
        QTest::newRow("no server_version") << QByteArray(R"({"user": {"roles": ["viewer"]}})")
                                           << QString() << QByteArray(R"({"roles": ["viewer"]})");
        QTest::newRow("numeric server_version")
            << QByteArray(R"({"user": {}, "server_version": 42})") << u"42"_s << QByteArray("{}");
        // Null here, and false and 0 in the next two rows, all count as no version and give an
        // empty text. The number 42 above is shown as "42".
        QTest::newRow("null server_version, no user")
            << QByteArray(R"({"server_version": null})") << QString() << QByteArray("{}");
        QTest::newRow("false server_version")
            << QByteArray(R"({"server_version": false})") << QString() << QByteArray("{}");
        QTest::newRow("zero server_version")
            << QByteArray(R"({"server_version": 0})") << QString() << QByteArray("{}");
        // A user that is text instead of an object is read as an empty object, so later lookups
        // such as the roles find nothing and do not fail.
        QTest::newRow("user of the wrong kind")
            << QByteArray(R"({"user": "admin", "server_version": "2.1"})") << u"2.1"_s
            << QByteArray("{}");
    }

    void me_answer_shapes()
    {
        QFETCH(QByteArray, answer);
        QFETCH(QString, version);
        QFETCH(QByteArray, user);
        QVERIFY(korvel::set_server_url(QString::fromStdString(start_.sim->base_url())));
        QVERIFY(write_token_file(QByteArray::fromStdString(start_.sim->token("viewer") + "\n")));
        // The status is 200 in each row, so the login succeeds and only the shape of the body
        // differs.
        start_.sim->server.add_fault(me_fault(200, answer.toStdString()));

        korvel::LoginDialog dialog;
        QVERIFY(first_try(dialog));
        QVERIFY(dialog.client);
        QCOMPARE(korvel::detail::server_version_text(dialog.login_result), version);
        // The expected text is parsed and dumped again, so spaces in the data rows do not matter:
        // {"roles": ["viewer"]} and {"roles":["viewer"]} compare equal.
        QCOMPARE(dumped(korvel::jr::object(dialog.login_result, "user")),
                 dumped(nlohmann::json::parse(user.toStdString())));
        QCOMPARE(korvel::detail::server_version_text(nlohmann::json::parse(answer.toStdString())),
                 version);
    }

    void second_start_leaves_the_first_in_its_login_dialog()
    {
        // No saved address: the first instance opens its login dialog without a call.
        Child first;
        QVERIFY(first.start());
        // The wait ends when the program listens or when it has exited. A start that fails is then
        // caught by the next line at once and not after 20 seconds. The same pair is used in the
        // tests below.
        QTRY_VERIFY_WITH_TIMEOUT(!first.running() || instance_answers(), 20000);
        QVERIFY(first.running());

        // Two later starts, one after the other, show that the first instance goes on answering
        // after it has been met once.
        for (int start = 0; start < 2; ++start) {
            Child second;
            QVERIFY(second.start());
            QVERIFY(second.process.waitForFinished(20000));
            QCOMPARE(second.process.exitStatus(), QProcess::NormalExit);
            QCOMPARE(second.process.exitCode(), 0);
        }
        QVERIFY(first.running());
        QVERIFY(instance_answers());
        // Neither the waiting dialog nor the later starts may write anything: no address was
        // entered, so no settings or token file may appear.
        QVERIFY(!QFileInfo::exists(settings_path()));
        QVERIFY(!QFileInfo::exists(korvel::detail::token_path()));
    }

    void a_crashed_instance_does_not_block_the_next_start()
    {
        {
            Child crashed;
            QVERIFY(crashed.start());
            QTRY_VERIFY_WITH_TIMEOUT(!crashed.running() || instance_answers(), 20000);
            crashed.process.kill();
            QVERIFY(crashed.process.waitForFinished(10000));
        }
#ifndef _WIN32
        // A socket file stays; Windows' pipe goes with its process.
        QVERIFY(QFileInfo::exists(instance_endpoint()));
#endif

        Child next;
        QVERIFY(next.start());
        QTRY_VERIFY_WITH_TIMEOUT(!next.running() || instance_answers(), 20000);
        QVERIFY(next.running());
    }

    void simultaneous_starts_leave_one_instance()
    {
        // A saved login, so that every start goes as far as it can before it shows anything.
        QVERIFY(korvel::set_server_url(QString::fromStdString(start_.sim->base_url())));
        QVERIFY(write_token_file(QByteArray::fromStdString(start_.sim->token("admin") + "\n")));
        for (int round = 0; round < 20; ++round) {
            Child starts[3];
            for (Child& child : starts) {
                QVERIFY(child.start_with(QProcessEnvironment::systemEnvironment()));
            }
            // Two find the third and end with 0; the third runs on (and is killed, leaving its
            // endpoint behind for the next round, as a crash would).
            QTRY_VERIFY_WITH_TIMEOUT(std::count_if(std::begin(starts), std::end(starts),
                                                   [](const Child& c) { return !c.running(); })
                                         >= 2,
                                     20000);
            int running = 0;
            for (Child& child : starts) {
                if (child.running()) {
                    ++running;
                } else {
                    QCOMPARE(child.process.exitStatus(), QProcess::NormalExit);
                    QCOMPARE(child.process.exitCode(), 0);
                }
            }
            QVERIFY2(running == 1, qPrintable(u"round %1: %2 running"_s.arg(round).arg(running)));
            QVERIFY(instance_answers());
        }
    }

#ifdef _WIN32
    // Linux's runtime folders and its users: on Windows the endpoint is a named pipe of the
    // user's name, and the tests of the platform layer check its parts.
    void starts_in_any_environment_meet()
    {
        QSKIP("XDG_RUNTIME_DIR and TMPDIR place the endpoint on Linux only; on Windows it is a "
              "named pipe");
    }

    void another_users_folder_does_not_part_two_starts()
    {
        QSKIP("starts the program as another user (setpriv, chown), which Windows has not");
    }

    void missing_home()
    {
        QSKIP("HOME and the user database are Linux's; Windows finds the user's folders itself");
    }
#else
    // Every start of this user with these settings meets the same endpoint, whatever its
    // XDG_RUNTIME_DIR (none, a folder that is not /run/user/<uid>, one that others may enter)
    // and its TMPDIR, and Qt says nothing about its runtime folder.
    void starts_in_any_environment_meet()
    {
        const QProcessEnvironment elsewhere = QProcessEnvironment::systemEnvironment();
        QVERIFY(!elsewhere.value(u"XDG_RUNTIME_DIR"_s).startsWith(u"/run/user/"_s));
        QProcessEnvironment without = elsewhere;
        without.remove(u"XDG_RUNTIME_DIR"_s);
        const auto folder = [](const QString& name, QFile::Permissions others) {
            const QString path = QDir::tempPath() + u'/' + name;
            return QDir().mkpath(path)
                           && QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner
                                                              | QFile::ExeOwner | others)
                       ? path
                       : QString();
        };
        QProcessEnvironment open = without;
        open.insert(u"XDG_RUNTIME_DIR"_s,
                    folder(u"open-runtime"_s, QFile::ReadOther | QFile::ExeOther));
        QProcessEnvironment other_runtime = without;
        other_runtime.insert(u"XDG_RUNTIME_DIR"_s, folder(u"other-runtime"_s, {}));
        QProcessEnvironment other_tmp = elsewhere;
        other_tmp.insert(u"TMPDIR"_s, folder(u"other-tmp"_s, {}));
        QProcessEnvironment no_tmp = without;
        no_tmp.remove(u"TMPDIR"_s);

        // The login manager's folder where this machine has one, else the program's own.
        const QString uid = QString::number(::geteuid());
        const QFileInfo login_folder(u"/run/user/"_s + uid);
        const QString expected_folder =
            login_folder.isDir() && login_folder.ownerId() == ::geteuid() ? login_folder.filePath()
                                                                          : u"/tmp/korvel-"_s + uid;
        const QString endpoint = instance_endpoint();
        QCOMPARE(QFileInfo(endpoint).path(), expected_folder);

        const std::pair<const char*, QProcessEnvironment> firsts[] = {{"elsewhere", elsewhere},
                                                                      {"without", without}};
        for (const auto& [first_name, first_environment] : firsts) {
            Child first;
            QVERIFY(first.start_with(first_environment));
            QTRY_VERIFY_WITH_TIMEOUT(!first.running() || instance_answers(), 20000);
            QVERIFY2(first.running(), first_name);
            QCOMPARE(QFileInfo(expected_folder).permissions() & 0x0077, QFileDevice::Permissions());
            for (const QProcessEnvironment& environment :
                 {elsewhere, without, open, other_runtime, other_tmp, no_tmp}) {
                Child later;
                QVERIFY(later.start_with(environment));
                QVERIFY(later.process.waitForFinished(20000));
                QCOMPARE(later.process.exitCode(), 0);
                const QByteArray errors = later.process.readAllStandardError();
                QVERIFY2(!errors.contains("QStandardPaths"), errors.constData());
            }
            QVERIFY(first.running());
            first.process.kill();
            QVERIFY(first.process.waitForFinished(10000));
            const QByteArray errors = first.process.readAllStandardError();
            QVERIFY2(!errors.contains("QStandardPaths"), errors.constData());
        }
    }

    // Another user who makes /tmp/korvel-<uid> first (a folder of theirs or a file) cannot
    // switch the single instance off: the endpoint moves into the user's own settings folder,
    // and a second start still meets the first. Run as a user of its own, which root can be.
    void another_users_folder_does_not_part_two_starts_data()
    {
        QTest::addColumn<bool>("as_file");
        QTest::newRow("their folder") << false;
        QTest::newRow("their file") << true;
    }

    void another_users_folder_does_not_part_two_starts()
    {
        QFETCH(bool, as_file);
        if (::geteuid() != 0) {
            QSKIP("needs root to start the program as another user and to plant a folder of a "
                  "third one");
        }
        constexpr uid_t USER_ID = 54322;
        constexpr uid_t OTHER_ID = 54323;
        const QString uid = QString::number(USER_ID);
        const QString other = QString::number(OTHER_ID);
        const QString planted = u"/tmp/korvel-"_s + uid;
        const auto cleanup = qScopeGuard([&] {
            QDir(planted).removeRecursively();
            QFile::remove(planted);
        });
        QDir(planted).removeRecursively();
        QFile::remove(planted);
        if (as_file) {
            QVERIFY(korvel::test::write_file(planted, "taken"));
        } else {
            QVERIFY(QDir().mkdir(planted));
        }
        QCOMPARE(QProcess::execute(u"chown"_s, {other + u':' + other, planted}), 0);

        QTemporaryDir home(u"/tmp/korvel-home-XXXXXX"_s);
        QVERIFY(home.isValid());
        QCOMPARE(QProcess::execute(u"chown"_s, {u"-R"_s, uid + u':' + uid, home.path()}), 0);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const QString& name : {u"XDG_CONFIG_HOME"_s, u"XDG_RUNTIME_DIR"_s, u"TMPDIR"_s}) {
            environment.remove(name);
        }
        environment.insert(u"HOME"_s, home.path());
        const QStringList as_user{u"--reuid="_s + uid, u"--regid="_s + uid, u"--clear-groups"_s,
                                  u"--"_s, QStringLiteral(KORVEL_PROGRAM)};
        const auto start_as_user = [&](Child& child) {
            child.process.setProcessEnvironment(environment);
            child.process.start(u"setpriv"_s, as_user);
            return child.process.waitForStarted(10000);
        };

        const QDir fallback(home.path() + u"/.config/Tandrik/korvel-run"_s);
        const auto endpoints = [&] {
            return fallback.entryList({u"korvel-gui-"_s + uid + u"-*"_s}, QDir::System);
        };
        Child first;
        QVERIFY(start_as_user(first));
        QTRY_VERIFY_WITH_TIMEOUT(!first.running() || !endpoints().isEmpty(), 20000);
        QVERIFY(first.running());
        QCOMPARE(QFileInfo(fallback.path()).ownerId(), USER_ID);
        QCOMPARE(QFileInfo(fallback.path()).permissions() & 0x0077, QFileDevice::Permissions());
        QCOMPARE(QFileInfo(planted).ownerId(), OTHER_ID);

        Child second;
        QVERIFY(start_as_user(second));
        QVERIFY(second.process.waitForFinished(20000));
        QCOMPARE(second.process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.process.exitCode(), 0);
        QVERIFY(first.running());
    }

    // Without HOME the program takes the home that the user database names; a user without
    // one is refused with a message. Both run as a user of their own: root can give one a
    // user database entry (a passwd file bound over /etc/passwd in a mount namespace of the
    // child's own) and leave another without.
    void missing_home()
    {
        if (::geteuid() != 0 || QProcess::execute(u"unshare"_s, {u"--mount"_s, u"true"_s}) != 0) {
            QSKIP("needs root with mount namespaces (unshare --mount) to start the program as "
                  "another user");
        }
        constexpr uid_t USER_ID = 54321;
        if (::getpwuid(USER_ID) != nullptr) {
            QSKIP("user 54321 exists here; the test needs a user id without an entry");
        }
        const QString uid = QString::number(USER_ID);
        // A folder that the other user can enter: the test's own are root's alone.
        QTemporaryDir home(u"/tmp/korvel-home-XXXXXX"_s);
        QVERIFY(home.isValid());
        const QString runtime = u"/tmp/korvel-"_s + uid;
        const auto cleanup = qScopeGuard([&] { QDir(runtime).removeRecursively(); });
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const QString& name :
             {u"HOME"_s, u"XDG_CONFIG_HOME"_s, u"XDG_RUNTIME_DIR"_s, u"TMPDIR"_s}) {
            environment.remove(name);
        }
        const QStringList as_user{
            u"setpriv"_s, u"--reuid="_s + uid,           u"--regid="_s + uid, u"--clear-groups"_s,
            u"--"_s,      QStringLiteral(KORVEL_PROGRAM)};

        // No entry: refused at once, with the reason.
        {
            Child refused;
            refused.process.setProcessChannelMode(QProcess::SeparateChannels);
            refused.process.setProcessEnvironment(environment);
            refused.process.start(as_user.front(), as_user.mid(1));
            QVERIFY(refused.process.waitForFinished(20000));
            QCOMPARE(refused.process.exitCode(), 1);
            const QByteArray errors = refused.process.readAllStandardError();
            QVERIFY2(errors.contains("Korvel GUI: HOME är inte satt och användaren har ingen "
                                     "hemkatalog"),
                     errors.constData());
        }

        // An entry naming a home that holds a saved login: the program reconnects with it.
        const QString config = home.path() + u"/.config/Tandrik"_s;
        QVERIFY(korvel::test::write_file(
            config + u"/KorvelGUI.ini"_s,
            "[General]\nserver_url=" + QByteArray::fromStdString(start_.sim->base_url()) + '\n'));
        const std::string token = start_.sim->token("viewer");
        QVERIFY(korvel::test::write_file(
            config + u"/Korvel GUI/token"_s,
            korvel::detail::token_file(QString::fromStdString(token),
                                       QString::fromStdString(start_.sim->base_url()))));
        QVERIFY(korvel::test::write_file(home.path() + u"/passwd"_s,
                                         "korvel-test:x:" + uid.toLatin1() + ':' + uid.toLatin1()
                                             + "::" + QFile::encodeName(home.path())
                                             + ":/bin/sh\n"));
        QCOMPARE(QProcess::execute(u"chown"_s, {u"-R"_s, uid + u':' + uid, home.path()}), 0);
        Child reconnects;
        reconnects.process.setProcessEnvironment(environment);
        reconnects.process.start(
            u"unshare"_s, QStringList{u"--mount"_s, u"--propagation"_s, u"private"_s, u"sh"_s,
                                      u"-c"_s, u"mount --bind \"$0\" /etc/passwd && exec \"$@\""_s,
                                      home.path() + u"/passwd"_s}
                              + as_user);
        QVERIFY(reconnects.process.waitForStarted(10000));
        QTRY_VERIFY_WITH_TIMEOUT(
            !reconnects.running() || !start_.sim->server.requests_to("/api/status").empty(), 20000);
        QVERIFY(reconnects.running());
        const auto status = start_.sim->server.requests_to("/api/status").front();
        QCOMPARE(status.headers.find("authorization")->second, "Bearer " + token);
    }
#endif

    void saved_login_reconnects_without_asking()
    {
        QVERIFY(korvel::set_server_url(QString::fromStdString(start_.sim->base_url())));
        const std::string token = start_.sim->token("operator");
        QVERIFY(write_token_file(QByteArray::fromStdString(token + "\n")));

        Child program;
        QVERIFY(program.start());
        // The main window's poller asks for the status with the saved token.
        QTRY_VERIFY_WITH_TIMEOUT(
            !program.running() || !start_.sim->server.requests_to("/api/status").empty(), 20000);
        QVERIFY(program.running());
        const auto status = start_.sim->server.requests_to("/api/status").front();
        const auto authorization = status.headers.find("authorization");
        // The header is checked for before it is read, so a request without it fails the test and
        // does not read past the end of the map.
        QVERIFY(authorization != status.headers.end());
        QCOMPARE(authorization->second, "Bearer " + token);
        // A status request alone could also follow a new login, so the absence of a login call
        // proves that the saved token was enough.
        QCOMPARE(start_.sim->server.requests_to("/api/auth/login").size(), size_t(0));
    }

    void rejected_token_is_deleted_at_start()
    {
        QVERIFY(korvel::set_server_url(QString::fromStdString(start_.sim->base_url())));
        const std::string token = start_.sim->token("admin");
        start_.sim->server.revoke_token(token);
        QVERIFY(write_token_file(QByteArray::fromStdString(token + "\n")));

        Child program;
        QVERIFY(program.start());
        // The file's removal is the visible sign that the server's refusal has been received and
        // handled; the checks after it rely on that.
        QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(korvel::detail::token_path()), 20000);
        // It then waits in its login dialog: no poll starts.
        QVERIFY(program.running());
        QTRY_VERIFY_WITH_TIMEOUT(!program.running() || instance_answers(), 20000);
        QVERIFY(program.running());
        QVERIFY(start_.sim->server.requests_to("/api/status").empty());
    }

    // The server forgets the token mid-session: the token file goes and the program goes on,
    // waiting for a new login.
    void lost_login_keeps_the_program_running()
    {
        QVERIFY(korvel::set_server_url(QString::fromStdString(start_.sim->base_url())));
        QVERIFY(write_token_file(QByteArray::fromStdString(start_.sim->token("operator") + "\n")));
        // Only this endpoint answers 401. The call to /api/auth/me still succeeds, so the token is
        // lost after the login and not during it.
        start_.sim->server.add_fault(
            korvel::test::answer_fault("GET", "/api/tree/status", 401, R"({"error": "Utgången"})"));

        Child program;
        QVERIFY(program.start());
        QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(korvel::detail::token_path()), 20000);
        // The program must still answer on its endpoint after the token is gone, so a later start
        // would find it and end.
        QTRY_VERIFY_WITH_TIMEOUT(!program.running() || instance_answers(), 20000);
        QVERIFY(program.running());
    }

    // Started while the server is away: the saved token is tried again, and when the server is
    // back the program polls with it, without a login (this server then refuses the token:
    // it never issued it).
    void start_with_the_server_away_connects_when_it_is_back()
    {
        // Nothing listens at this address when the program starts, so its first try cannot
        // succeed. The token is kept because no server has refused it.
        QVERIFY(korvel::set_server_url(start_.closed_url));
        QVERIFY(write_token_file("sparad-token\n"));

        Child program;
        QVERIFY(program.start());
        // Its login dialog is up: the instance answers.
        QTRY_VERIFY_WITH_TIMEOUT(!program.running() || instance_answers(), 20000);
        QVERIFY(program.running());

        korvel::sim::ServerOptions options;
        // The server comes up on the port of the saved address, and only after the program is
        // running, so the program has to find it by trying again.
        options.port = QUrl(start_.closed_url).port();
        korvel::test::SimFixture back(options);
        // This server did not issue the token, so its check is answered with a prepared success.
        // Later calls get the server's own answers.
        back.server.add_fault(korvel::test::answer_fault("GET", "/api/auth/me", 200,
                                                         R"({"user": {"roles": ["viewer"]}})"));
        QTRY_VERIFY_WITH_TIMEOUT(
            !program.running() || !back.server.requests_to("/api/status").empty(), 20000);
        QVERIFY(program.running());
        QCOMPARE(back.server.requests_to("/api/auth/login").size(), size_t(0));
        const auto status = back.server.requests_to("/api/status").front();
        // The token from the file must reach the poller unchanged and without its newline.
        QCOMPARE(status.headers.find("authorization")->second, std::string("Bearer sparad-token"));
    }

private:
    // Shared by the tests: it provides the simulated server and an address where nothing listens.
    // The slots at the top of the class must call its set-up functions before a test uses either.
    korvel::test::StartFixture start_;
};

// The macro creates the application object that the dialogs need. The moc output is included after
// it because the Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(TestApp)
#include "tst_app.moc"
