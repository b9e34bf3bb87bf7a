#include "ui/app.h"

#include <cstdio>
#include <exception>

#include <QApplication>
#include <QDialog>

#include "core/icons.h"
#include "core/settings.h"
#include "core/single_instance.h"
#include "platform.h"
#include "ui/login_dialog.h"
#include "ui/main_window.h"
#include "ui/theme.h"

using namespace Qt::StringLiterals;

namespace korvel {
namespace {

// Start-up after the application object exists: steps 2 to 13.
int run(QApplication& app)
{
    QApplication::setApplicationName(u"Korvel GUI"_s);
    // Before any use of the token file, whose folder Qt derives from both names.
    QApplication::setOrganizationName(ORG);
    // Drawn before the theme, so that its green is the system palette's.
    QApplication::setWindowIcon(korvel_icon(u"ok"_s));
    apply_saved_theme();
    apply_saved_font();
    QApplication::setQuitOnLastWindowClosed(false);

    SingleInstance guard(u"korvel-gui-"_s + platform::user_name());
    if (!guard.acquire()) {
        return 0;
    }

    std::optional<Connection> connection = detail::connect_saved();
    if (!connection) {
        LoginDialog dialog;
        if (dialog.exec() != QDialog::Accepted || !dialog.client) {
            return 0;
        }
        connection = Connection{std::move(dialog.client), jr::object(dialog.login_result, "user"),
                                detail::server_version_text(dialog.login_result)};
    }

    MainWindow window(std::move(connection->client), connection->user, connection->server_version);
    QObject::connect(&guard, &SingleInstance::activated, &window, &MainWindow::bring_to_front);
    window.show();
    return app.exec();
}

} // namespace

int main(int argc, char** argv)
{
    if (!platform::prepare_process()) {
        return 1;
    }
    QApplication app(argc, argv);
    try {
        return run(app);
    } catch (const std::exception& error) {
        // Nothing the program expects; still end with a message rather than an abort.
        std::fprintf(stderr, "Korvel GUI: %s\n", error.what());
        return 1;
    }
}

namespace detail {

std::optional<Connection> connect_saved()
{
    const QString url = get_server_url();
    const std::optional<QString> token = load_token();
    if (url.isEmpty() || !token) {
        return std::nullopt;
    }
    auto client = std::make_unique<KorvelClient>(url.toStdString(), token->toStdString());
    json answer;
    try {
        answer = client->me();
    } catch (const AuthError&) {
        clear_token();
        return std::nullopt;
    } catch (const ApiError&) {
        return std::nullopt;
    }
    json user = jr::object(answer, "user");
    QString version = server_version_text(answer);
    return Connection{std::move(client), std::move(user), std::move(version)};
}

QString server_version_text(const json& answer)
{
    return QString::fromStdString(jr::text_or(answer, "server_version", ""));
}

} // namespace detail
} // namespace korvel
