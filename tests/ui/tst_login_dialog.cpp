// The login dialog, driven like a user against the stand-in server over real HTTP.

#include <functional>
#include <optional>
#include <utility>

#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include "core/settings.h"
#include "platform/platform.h"
#include "support/faults.h"
#include "support/login_dialog_access.h"
#include "support/on_shown.h"
#include "support/saved_files.h"
#include "support/sim_fixture.h"
#include "support/start_fixture.h"
#include "support/widgets.h"
#include "ui/login_dialog.h"

using namespace Qt::StringLiterals;

namespace {

using korvel::LoginDialogAccess;
using korvel::test::settings_path;

struct Box {
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    int width = 0;       // the box's width as shown
    int title_width = 0; // what its title needs in the box's font
};

// Runs `action` and answers the first message box that opens until the login it started
// has ended; returns what the box showed, or nullopt when none opened.
std::optional<Box> answer_box(const korvel::LoginDialog& dialog,
                              const std::function<void()>& action)
{
    std::optional<Box> seen;
    const korvel::test::OnShown<QMessageBox> watcher([&](QMessageBox* box) {
        seen = Box{box->windowTitle(), box->text(), box->icon(), box->width(),
                   box->fontMetrics().horizontalAdvance(box->windowTitle())};
        box->accept();
    });
    action();
    // A login that never ends shows as no box.
    (void)QTest::qWaitFor([&] { return !LoginDialogAccess::busy(dialog); }, 20000);
    return seen;
}

QByteArray token_file_content()
{
    return korvel::test::read_file(korvel::detail::token_path());
}

// The next login is answered with this status and body.
korvel::sim::Fault login_answer(int status, std::string body)
{
    return korvel::test::answer_fault("POST", "/api/auth/login", status, std::move(body));
}

void type_into(QLineEdit* field, const QString& text)
{
    field->clear();
    QTest::keyClicks(field, text);
}

// The three fields as a user types them.
void type_login(korvel::LoginDialog& dialog, const QString& server, const QString& user,
                const QString& password)
{
    type_into(LoginDialogAccess::server(dialog), server);
    type_into(LoginDialogAccess::username(dialog), user);
    type_into(LoginDialogAccess::password(dialog), password);
}

void click_ok(korvel::LoginDialog& dialog)
{
    QTest::mouseClick(korvel::test::dialog_button(dialog, QDialogButtonBox::Ok), Qt::LeftButton);
}

} // namespace

Q_DECLARE_METATYPE(std::optional<korvel::sim::Fault>)

class TestLoginDialog : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { start_.init_test_case(); }

    void init()
    {
        start_.init();
        dialog_ = std::make_unique<korvel::LoginDialog>();
        dialog_->show();
        QVERIFY(QTest::qWaitForWindowExposed(dialog_.get()));
    }

    void cleanup() { dialog_.reset(); }

    void layout()
    {
        QCOMPARE(dialog_->windowTitle(), u"Logga in – Korvel"_s);
        QCOMPARE(LoginDialogAccess::server(*dialog_)->text(), u"https://"_s);
        QCOMPARE(LoginDialogAccess::username(*dialog_)->text(), QString());
        QCOMPARE(LoginDialogAccess::password(*dialog_)->echoMode(), QLineEdit::Password);
        QTRY_COMPARE(QApplication::focusWidget(), LoginDialogAccess::username(*dialog_));
        QVERIFY(korvel::test::dialog_button(*dialog_, QDialogButtonBox::Ok)->isDefault());

        // The form, top to bottom: the text across the row, three labelled fields, the buttons.
        const auto* form = qobject_cast<QFormLayout*>(dialog_->layout());
        QVERIFY(form != nullptr);
        QCOMPARE(form->rowCount(), 6);
        const auto widget_at = [form](int row, QFormLayout::ItemRole role) {
            const QLayoutItem* item = form->itemAt(row, role);
            return item != nullptr ? item->widget() : nullptr;
        };
        const auto* intro = qobject_cast<QLabel*>(widget_at(0, QFormLayout::SpanningRole));
        QVERIFY(intro != nullptr);
        QCOMPARE(intro->text(), u"Anslut till Korvel-servern och logga in."_s);
        const QList<std::pair<QString, QLineEdit*>> fields = {
            {u"Server-URL"_s, LoginDialogAccess::server(*dialog_)},
            {u"Användarnamn"_s, LoginDialogAccess::username(*dialog_)},
            {u"Lösenord"_s, LoginDialogAccess::password(*dialog_)}};
        for (int row = 1; row <= 3; ++row) {
            const auto [title, field] = fields.at(row - 1);
            const auto* label = qobject_cast<QLabel*>(widget_at(row, QFormLayout::LabelRole));
            QVERIFY(label != nullptr);
            QCOMPARE(label->text(), title);
            QCOMPARE(widget_at(row, QFormLayout::FieldRole), field);
        }
        // The reason a saved login failed, shown only then.
        const auto* reason = qobject_cast<QLabel*>(widget_at(4, QFormLayout::SpanningRole));
        QVERIFY(reason != nullptr && reason->isHidden());
        QCOMPARE(widget_at(5, QFormLayout::SpanningRole), dialog_->findChild<QDialogButtonBox*>());
    }

    void opens_with_the_saved_address()
    {
        QVERIFY(korvel::set_server_url(u"https://mon.example.se:8443"_s));
        korvel::LoginDialog dialog;
        QCOMPARE(LoginDialogAccess::server(dialog)->text(), u"https://mon.example.se:8443"_s);
    }

    void empty_fields_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        QTest::newRow("all empty") << QString() << QString() << QString();
        QTest::newRow("no address") << QString() << u"admin"_s << u"admin-demo"_s;
        QTest::newRow("address only slashes") << u"  //  "_s << u"admin"_s << u"admin-demo"_s;
        QTest::newRow("no user") << u"http://127.0.0.1:1"_s << QString() << u"admin-demo"_s;
        QTest::newRow("user only blanks") << u"http://127.0.0.1:1"_s << u"   "_s << u"admin-demo"_s;
        QTest::newRow("no password") << u"http://127.0.0.1:1"_s << u"admin"_s << QString();
    }

    void empty_fields()
    {
        QFETCH(QString, url);
        QFETCH(QString, user);
        QFETCH(QString, password);
        type_login(*dialog_, url, user, password);

        // Enter in a field tries the login, like OK.
        const std::optional<Box> box = answer_box(*dialog_, [&] {
            QTest::keyClick(LoginDialogAccess::password(*dialog_), Qt::Key_Return);
        });
        QVERIFY(box);
        QCOMPARE(box->title, u"Korvel"_s);
        QCOMPARE(box->text, u"Fyll i server, användarnamn och lösenord."_s);
        QCOMPARE(box->icon, QMessageBox::Warning);
        QVERIFY(start_.sim->server.requests().empty());
        expect_still_editing(url, user, password);
    }

    // Every spelling that curl reads a user name or password from.
    void address_with_user_info_is_refused_data()
    {
        QTest::addColumn<QString>("spelling");
        QTest::newRow("user and password") << u"http://admin:S3cretPw@%1"_s;
        QTest::newRow("three slashes") << u"http:///admin:S3cretPw@%1"_s;
        QTest::newRow("one slash") << u"http:/admin:S3cretPw@%1"_s;
        QTest::newRow("user only") << u"http://admin@%1"_s;
        QTest::newRow("empty user") << u"http://@%1"_s;
        QTest::newRow("capitals") << u"HTTP://admin:S3cretPw@%1"_s;
    }

    void address_with_user_info_is_refused()
    {
        QFETCH(QString, spelling);
        const QString server = QString::fromStdString(start_.sim->base_url());
        const QString url = spelling.arg(server.mid(server.indexOf(u"//"_s) + 2));
        type_login(*dialog_, url, u"admin"_s, u"admin-demo"_s);

        const std::optional<Box> box = answer_box(*dialog_, [&] { click_ok(*dialog_); });
        QVERIFY(box);
        QCOMPARE(box->title, u"Korvel"_s);
        QCOMPARE(box->text, u"Ange adressen utan användarnamn och lösenord"_s);
        QCOMPARE(box->icon, QMessageBox::Warning);
        QVERIFY(start_.sim->server.requests().empty());
        QVERIFY(!QFileInfo::exists(settings_path()));
        expect_still_editing(url, u"admin"_s, u"admin-demo"_s);
    }

    void saved_address_with_user_info_is_not_shown()
    {
        QVERIFY(korvel::test::write_file(
            settings_path(), "[General]\nserver_url=http://admin:S3cretPw@mon.example.se\n"));
        korvel::LoginDialog dialog;
        QCOMPARE(LoginDialogAccess::server(dialog)->text(), u"https://"_s);
    }

    void failed_login_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("password");
        QTest::addColumn<std::optional<korvel::sim::Fault>>("fault");
        QTest::addColumn<QString>("message"); // the box's whole text, or its start ending in "…"

        const QString server = QString::fromStdString(start_.sim->base_url());
        const auto login_fault = [](int status, std::string body) {
            return std::optional(login_answer(status, std::move(body)));
        };
        const std::optional<korvel::sim::Fault> none;
        QTest::newRow("wrong password") << server << u"fel"_s << none << u"…"_s;
        QTest::newRow("server's 401 message")
            << server << u"admin-demo"_s << login_fault(401, R"({"error": "Kontot är låst"})")
            << u"Kontot är låst"_s;
        QTest::newRow("server's 500 message")
            << server << u"admin-demo"_s
            << login_fault(500, R"({"error": "Databasen svarar inte"})")
            << u"Databasen svarar inte"_s;
        QTest::newRow("nobody listens")
            << start_.closed_url << u"admin-demo"_s << none << u"Kan inte nå servern: …"_s;
    }

    void address_without_scheme_data()
    {
        QTest::addColumn<QString>("url");
        const QString server = QString::fromStdString(start_.sim->base_url());
        QTest::newRow("untouched default address") << u"https://"_s;
        QTest::newRow("host and port") << server.mid(server.indexOf(u"//"_s) + 2);
        QTest::newRow("other scheme") << u"ftp://127.0.0.1:1"_s;
        QTest::newRow("scheme without slashes") << u"http:127.0.0.1:1"_s;
    }

    // Said before any call, in place of curl's "Unsupported URL scheme".
    void address_without_scheme()
    {
        QFETCH(QString, url);
        type_login(*dialog_, url, u"admin"_s, u"admin-demo"_s);
        const std::optional<Box> box = answer_box(*dialog_, [&] { click_ok(*dialog_); });
        QVERIFY(box);
        QCOMPARE(box->title, u"Korvel"_s);
        QCOMPARE(box->icon, QMessageBox::Warning);
        QCOMPARE(box->text, u"Ange adressen med http:// eller https://, till exempel "
                            u"https://korvel.example.com"_s);
        QVERIFY(start_.sim->server.requests().empty());
        expect_still_editing(url, u"admin"_s, u"admin-demo"_s);
    }

    void scheme_in_capitals_is_accepted()
    {
        const QString server = QString::fromStdString(start_.sim->base_url());
        type_login(*dialog_, u"HTTP"_s + server.mid(4), u"admin"_s, u"admin-demo"_s);
        click_ok(*dialog_);
        QTRY_COMPARE(dialog_->result(), int(QDialog::Accepted));
    }

    void widths()
    {
        QLineEdit* field = LoginDialogAccess::server(*dialog_);
        QVERIFY2(field->width() >= field->fontMetrics().horizontalAdvance(QString(45, u'0')),
                 qPrintable(QString::number(field->width())));
    }

    void failed_login()
    {
        QFETCH(QString, url);
        QFETCH(QString, password);
        QFETCH(std::optional<korvel::sim::Fault>, fault);
        QFETCH(QString, message);
        if (fault) {
            start_.sim->server.add_fault(*fault);
        }
        type_login(*dialog_, url, u"admin"_s, password);

        const std::optional<Box> box = answer_box(*dialog_, [&] { click_ok(*dialog_); });
        QVERIFY(box);
        QCOMPARE(box->title, u"Inloggningen misslyckades"_s);
        QCOMPARE(box->icon, QMessageBox::Critical);
        QVERIFY2(box->width > box->title_width, qPrintable(QString::number(box->width)));
        if (message.endsWith(u'…')) {
            message.chop(1);
            QVERIFY2(box->text.startsWith(message) && box->text.size() > message.size(),
                     qPrintable(box->text));
        } else {
            QCOMPARE(box->text, message);
        }
        if (!message.startsWith(u"Kan inte"_s)) {
            QVERIFY2(!box->text.startsWith(u"Kan inte"_s), qPrintable(box->text));
        }
        expect_still_editing(url, u"admin"_s, password);
        QVERIFY(!QFileInfo::exists(settings_path()));
    }

    void success_stores_address_and_token()
    {
        const QString server = QString::fromStdString(start_.sim->base_url());
        type_login(*dialog_, u"  "_s + server + u"//  "_s, u"  admin "_s, u"admin-demo"_s);

        const std::optional<Box> box = answer_box(*dialog_, [&] {
            QTest::keyClick(LoginDialogAccess::password(*dialog_), Qt::Key_Return);
        });
        QVERIFY2(!box, box ? qPrintable(box->text) : "");
        QCOMPARE(dialog_->result(), int(QDialog::Accepted));
        QVERIFY(!dialog_->isVisible());
        QVERIFY(dialog_->client);
        QCOMPARE(QString::fromStdString(dialog_->client->base_url), server);
        QVERIFY(dialog_->client->token && !dialog_->client->token->empty());
        const std::string token = *dialog_->client->token;
        QCOMPARE(dialog_->login_result.value("token", std::string()), token);
        QVERIFY(dialog_->login_result.contains("user"));

        QCOMPARE(korvel::get_server_url(), server);
        QCOMPARE(token_file_content(),
                 korvel::detail::token_file(QString::fromStdString(token), server));
        QCOMPARE(korvel::load_token(), std::optional(QString::fromStdString(token)));

        const auto requests = start_.sim->server.requests_to("/api/auth/login");
        QCOMPARE(requests.size(), size_t(1));
        const auto body = nlohmann::json::parse(requests[0].body);
        QCOMPARE(body.value("username", std::string()), std::string("admin"));
        QCOMPARE(body.value("password", std::string()), std::string("admin-demo"));
        QCOMPARE(QString::fromStdString(body.value("client", std::string())),
                 korvel::detail::client_name(korvel::platform::host_name()));
    }

    void password_is_sent_as_typed()
    {
        type_login(*dialog_, QString::fromStdString(start_.sim->base_url()), u"  admin  "_s,
                   u" admin-demo "_s);

        const std::optional<Box> box = answer_box(*dialog_, [&] { click_ok(*dialog_); });
        QVERIFY(box);
        QCOMPARE(box->title, u"Inloggningen misslyckades"_s);
        const auto requests = start_.sim->server.requests_to("/api/auth/login");
        QCOMPARE(requests.size(), size_t(1));
        const auto body = nlohmann::json::parse(requests[0].body);
        QCOMPARE(body.value("username", std::string()), std::string("admin"));
        QCOMPARE(body.value("password", std::string()), std::string(" admin-demo "));
    }

    void answer_without_token_completes()
    {
        start_.sim->server.add_fault(login_answer(
            200,
            R"({"user": {"username": "admin", "roles": ["admin"]}, "server_version": "0.1.0"})"));
        type_login(*dialog_, QString::fromStdString(start_.sim->base_url()), u"admin"_s,
                   u"admin-demo"_s);

        const std::optional<Box> box = answer_box(*dialog_, [&] { click_ok(*dialog_); });
        QVERIFY2(!box, box ? qPrintable(box->text) : "");
        QCOMPARE(dialog_->result(), int(QDialog::Accepted));
        QVERIFY(dialog_->client && !dialog_->client->token);
        QCOMPARE(token_file_content(),
                 korvel::detail::token_file({}, QString::fromStdString(start_.sim->base_url())));
        QVERIFY(!korvel::load_token());
    }

    void token_that_cannot_be_saved_keeps_the_dialog_open()
    {
        // A folder where the token file belongs.
        QVERIFY(QDir().mkpath(korvel::detail::token_path()));
        const QString server = QString::fromStdString(start_.sim->base_url());
        type_login(*dialog_, server, u"admin"_s, u"admin-demo"_s);

        const std::optional<Box> box = answer_box(*dialog_, [&] { click_ok(*dialog_); });
        QVERIFY(box);
        QCOMPARE(box->title, u"Korvel"_s);
        QCOMPARE(box->icon, QMessageBox::Warning);
        QCOMPARE(box->text, u"Inloggningen lyckades, men token kunde inte sparas: "_s
                                + korvel::detail::token_path()
                                + u". Kontrollera behörigheterna och försök igen."_s);
        expect_still_editing(server, u"admin"_s, u"admin-demo"_s);
        // The token first: the saved address and token stay the pair they were.
        QCOMPARE(korvel::get_server_url(), QString());
        QVERIFY(QFileInfo(korvel::detail::token_path()).isDir());
    }

    // The address is saved after the token, which holds its own server: when the address
    // cannot be saved, the login goes on and the next start asks again.
    void address_that_cannot_be_saved_warns_and_logs_in()
    {
        QVERIFY(QDir().mkpath(settings_path())); // a settings file that cannot be read
        const QString server = QString::fromStdString(start_.sim->base_url());
        type_login(*dialog_, server, u"admin"_s, u"admin-demo"_s);

        const std::optional<Box> box = answer_box(*dialog_, [&] { click_ok(*dialog_); });
        QVERIFY(box);
        QCOMPARE(box->icon, QMessageBox::Warning);
        QCOMPARE(box->text, u"Inloggningen lyckades, men serveradressen kunde inte sparas: nästa "
                            u"start ber om inloggning igen."_s);
        QTRY_COMPARE(dialog_->result(), int(QDialog::Accepted));
        QVERIFY(QFileInfo(settings_path()).isDir());
        QVERIFY(!korvel::load_token());
        QVERIFY(QDir().rmdir(settings_path()));
    }

    // Started while the server is away: the dialog says why and tries the saved token again,
    // less often each time; when the server is back, the next try logs in and closes it.
    void saved_login_is_retried_until_the_server_is_back()
    {
        const QUrl away(start_.closed_url);
        QVERIFY(korvel::set_refresh_seconds(15));
        QVERIFY(korvel::save_token(u"sparad-token"_s, start_.closed_url));
        QSignalSpy tried(dialog_.get(), &korvel::LoginDialog::saved_login_tried);
        dialog_->reconnect_saved(start_.closed_url, u"sparad-token"_s);
        QVERIFY(tried.wait(10000));
        QLabel* reason = LoginDialogAccess::reason(*dialog_);
        QVERIFY(reason->isVisible());
        QVERIFY2(reason->text().startsWith(u"Kan inte nå servern: "_s), qPrintable(reason->text()));
        QTimer* retry = LoginDialogAccess::retry_timer(*dialog_);
        QVERIFY(retry->isActive());
        QCOMPARE(retry->interval(), 5000);
        // It says that it tries again, and counts down.
        QVERIFY2(reason->text().endsWith(u"\nFörsöker igen om 5 s…"_s), qPrintable(reason->text()));
        QTRY_VERIFY_WITH_TIMEOUT(reason->text().endsWith(u"\nFörsöker igen om 3 s…"_s), 4000);
        QVERIFY(reason->text().startsWith(u"Kan inte nå servern: "_s));

        // Each try waits longer, up to the refresh interval.
        const QList<int> waits = {10000, 15000, 15000};
        for (const int wait : waits) {
            emit retry->timeout({});
            QVERIFY(tried.wait(10000));
            QCOMPARE(retry->interval(), wait);
        }
        QVERIFY(dialog_->isVisible());

        korvel::sim::ServerOptions options;
        options.port = away.port();
        korvel::test::SimFixture back(options);
        back.server.add_fault(korvel::test::answer_fault(
            "GET", "/api/auth/me", 200,
            R"({"user": {"roles": ["viewer"]}, "server_version": "9"})"));
        emit retry->timeout({});
        QTRY_VERIFY_WITH_TIMEOUT(!dialog_->isVisible(), 10000);
        QCOMPARE(dialog_->result(), int(QDialog::Accepted));
        QVERIFY(dialog_->client);
        QCOMPARE(dialog_->client->token, std::optional<std::string>("sparad-token"));
        QCOMPARE(dialog_->login_result.value("server_version", std::string()), std::string("9"));
        QVERIFY(!retry->isActive());
        const auto me = back.server.requests_to("/api/auth/me");
        QCOMPARE(me.size(), std::size_t(1));
        QCOMPARE(me[0].headers.find("authorization")->second, std::string("Bearer sparad-token"));
    }

    // A refused saved token is deleted and not tried again, and the dialog says why.
    void refused_saved_token_is_deleted()
    {
        QVERIFY(
            korvel::save_token(u"sparad-token"_s, QString::fromStdString(start_.sim->base_url())));
        QSignalSpy tried(dialog_.get(), &korvel::LoginDialog::saved_login_tried);
        dialog_->reconnect_saved(QString::fromStdString(start_.sim->base_url()), u"sparad-token"_s);
        QVERIFY(tried.wait(10000));
        QVERIFY(!korvel::load_token());
        QVERIFY(!LoginDialogAccess::retry_timer(*dialog_)->isActive());
        QVERIFY(LoginDialogAccess::reason(*dialog_)->isVisible());
        QCOMPARE(LoginDialogAccess::reason(*dialog_)->text(),
                 u"Inloggningen har gått ut – logga in igen."_s);
        QVERIFY(dialog_->isVisible() && !dialog_->client);
    }

    // A 401 with a huge message: the box shows a readable start of it, not all of it.
    void huge_refusal_is_cut_for_display()
    {
        start_.sim->server.add_fault(
            login_answer(401, nlohmann::json{{"error", std::string(2'000'000, 'x')}}.dump()));
        type_login(*dialog_, QString::fromStdString(start_.sim->base_url()), u"admin"_s,
                   u"admin-demo"_s);
        const std::optional<Box> box = answer_box(*dialog_, [&] { click_ok(*dialog_); });
        QVERIFY(box);
        QVERIFY2(box->text.size() < 400, qPrintable(QString::number(box->text.size())));
        QVERIFY(box->text.startsWith(u"xxx"_s) && box->text.endsWith(u"…"_s));
    }

    void escape_rejects()
    {
        type_into(LoginDialogAccess::server(*dialog_),
                  QString::fromStdString(start_.sim->base_url()));
        type_into(LoginDialogAccess::username(*dialog_), u"admin"_s);
        QTest::keyClick(LoginDialogAccess::username(*dialog_), Qt::Key_Escape);
        QCOMPARE(dialog_->result(), int(QDialog::Rejected));
        QVERIFY(!dialog_->isVisible());
        QVERIFY(!dialog_->client);
        QVERIFY(start_.sim->server.requests().empty());
        QVERIFY(!QFileInfo::exists(settings_path()));
    }

    void client_name_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("sent");
        const QString sixty = QString(60, u'h');
        QTest::newRow("short") << u"ops-laptop-07"_s << u"ops-laptop-07"_s;
        QTest::newRow("sixty") << sixty << sixty;
        QTest::newRow("sixty-one") << sixty + u"x"_s << sixty;
        QTest::newRow("wide character at the cut")
            << QString(59, u'h') + u"𝄞𝄞"_s << QString(59, u'h') + u"𝄞"_s;
        QTest::newRow("empty") << QString() << QString();
    }

    void client_name()
    {
        QFETCH(QString, host);
        QFETCH(QString, sent);
        QCOMPARE(korvel::detail::client_name(host), sent);
    }

private:
    void expect_still_editing(const QString& url, const QString& user, const QString& password)
    {
        QVERIFY(dialog_->isVisible());
        QCOMPARE(dialog_->result(), 0);
        QVERIFY(!dialog_->client);
        QCOMPARE(LoginDialogAccess::server(*dialog_)->text(), url);
        QCOMPARE(LoginDialogAccess::username(*dialog_)->text(), user);
        QCOMPARE(LoginDialogAccess::password(*dialog_)->text(), password);
        QVERIFY(!QFileInfo::exists(korvel::detail::token_path())
                || QFileInfo(korvel::detail::token_path()).isDir());
    }

    korvel::test::StartFixture start_;
    std::unique_ptr<korvel::LoginDialog> dialog_;
};

QTEST_MAIN(TestLoginDialog)
#include "tst_login_dialog.moc"
