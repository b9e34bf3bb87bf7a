// The token stays where it belongs: in the token file and in the Authorization header. It
// reaches no other file of the user (the settings file included), and nothing the program
// writes to standard output or error. The token file's owner-only mode, also under umask 000
// and over an existing 0644 file, is tested in tst_settings; the messages that the window
// shows are checked for the token in tst_faults; TLS refusals are in test_api_client.

#include <QDirIterator>
#include <QLineEdit>
#include <QLocalServer>
#include <QMessageBox>
#include <QProcess>
#include <QSet>
#include <QtTest>

#include "core/settings.h"
#include "platform/platform.h"
#include "support/faults.h"
#include "support/login_dialog_access.h"
#include "support/on_shown.h"
#include "support/saved_files.h"
#include "support/sim_fixture.h"
#include "ui/dialogs.h"
#include "ui/login_dialog.h"

using namespace Qt::StringLiterals;

namespace korvel {

namespace {

// Every file in the user's folders (home, configuration, runtime, temporary) that holds
// `secret`.
QStringList files_holding(const QByteArray& secret)
{
#ifdef _WIN32
    // The folders the program writes to: under Wine a walk of the user's profile does not end
    // (its folders lead into this machine's own).
    const QStringList tops{QFileInfo(test::settings_path()).path(),
                           QFileInfo(detail::token_path()).path()};
#else
    QStringList tops;
    for (const char* folder : {"HOME", "XDG_CONFIG_HOME", "XDG_RUNTIME_DIR", "TMPDIR"}) {
        tops.append(qEnvironmentVariable(folder));
    }
#endif
    QSet<QString> found;
    for (const QString& top : tops) {
        // Unset, the iterator would walk the current folder.
        if (top.isEmpty()) {
            continue;
        }
        QDirIterator files(top, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            const QString path = files.next();
            QFile file(path);
            if (file.open(QIODevice::ReadOnly) && file.readAll().contains(secret)) {
                found.insert(path);
            }
        }
    }
    return found.values();
}

} // namespace

class TestSecrets : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { test::name_as_program(); }

    void init() { test::forget_saved_files(); }

    // The program ended by a signal leaves its endpoint behind, outside the test's own folders.
    void cleanupTestCase()
    {
        QLocalServer::removeServer(
            platform::local_endpoint(u"korvel-gui-"_s + platform::user_name()));
    }

    // A login stores the address and the token; the settings dialog then writes every key.
    // Neither the token nor the password lands anywhere but the token file.
    void login_and_settings_store_no_secret_in_the_settings()
    {
        test::SimFixture sim;
        const QString password = u"admin-demo"_s;
        LoginDialog login;
        login.show();
        LoginDialogAccess::server(login)->setText(QString::fromStdString(sim.base_url()));
        LoginDialogAccess::username(login)->setText(u"admin"_s);
        LoginDialogAccess::password(login)->setText(password);
        QString refusal;
        const test::OnShown<QMessageBox> box([&](QMessageBox* shown) {
            refusal = shown->text();
            shown->accept();
        });
        QTest::keyClick(LoginDialogAccess::password(login), Qt::Key_Return);
        QTRY_VERIFY(login.result() == QDialog::Accepted || !refusal.isEmpty());
        QVERIFY2(refusal.isEmpty(), qPrintable(refusal));
        QCOMPARE(login.result(), int(QDialog::Accepted));
        QVERIFY(login.client && login.client->token && !login.client->token->empty());
        const QByteArray token = QByteArray::fromStdString(*login.client->token);

        SettingsDialog settings;
        QVERIFY(settings.save());
        QCOMPARE(
            test::read_file(detail::token_path()),
            detail::token_file(QString::fromUtf8(token), QString::fromStdString(sim.base_url())));
        QVERIFY(test::read_file(test::settings_path()).contains("refresh_seconds"));
        QCOMPARE(files_holding(token), QStringList{detail::token_path()});
        QCOMPARE(files_holding(password.toUtf8()), QStringList());
    }

    // The program itself, with a saved login, through a failed poll and then a lost login:
    // it prints nothing that holds the token, and leaves it in no file.
    void the_program_prints_no_token()
    {
        test::SimFixture sim;
        const std::string token = sim.token("operator");
        QVERIFY(set_server_url(QString::fromStdString(sim.base_url())));
        QVERIFY(set_refresh_seconds(5));
        QVERIFY(save_token(QString::fromStdString(token), QString::fromStdString(sim.base_url())));
        sim::Fault cut_off;
        cut_off.path = "/api/tree/status";
        cut_off.kind = sim::FaultKind::CutOff;
        sim.server.add_fault(cut_off);

        QProcess program;
        program.start(QStringLiteral(KORVEL_PROGRAM), {});
        QVERIFY(program.waitForStarted(10000));
        QTRY_VERIFY_WITH_TIMEOUT(!sim.server.requests_to("/api/tree/status").empty()
                                     || program.state() == QProcess::NotRunning,
                                 30000);
        QCOMPARE(program.state(), QProcess::Running);
        // The token was in use: the poller sent it.
        const auto status_calls = sim.server.requests_to("/api/status");
        QVERIFY(!status_calls.empty());
        const auto authorization = status_calls.front().headers.find("authorization");
        QVERIFY(authorization != status_calls.front().headers.end());
        QCOMPARE(authorization->second, "Bearer " + token);

        sim.server.revoke_token(token);
        QTRY_VERIFY_WITH_TIMEOUT(
            !QFile::exists(detail::token_path()) || program.state() == QProcess::NotRunning, 30000);
        QCOMPARE(program.state(), QProcess::Running); // telling the user, in a modal box
#ifdef _WIN32
        // terminate() asks a Windows program's windows to close; offscreen it has none.
        program.kill();
#else
        program.terminate();
#endif
        QVERIFY(program.waitForFinished(10000));

        const QByteArray secret = QByteArray::fromStdString(token);
        const QByteArray output = program.readAllStandardOutput();
        const QByteArray errors = program.readAllStandardError();
        QVERIFY2(!output.contains(secret), output.constData());
        QVERIFY2(!errors.contains(secret), errors.constData());
        QCOMPARE(files_holding(secret), QStringList());
    }
};

} // namespace korvel

QTEST_MAIN(korvel::TestSecrets)
#include "tst_secrets.moc"
