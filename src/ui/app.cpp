#include "ui/app.h"

#include <cstdio>

#include <QApplication>
#include <QDialog>
#include <QEventLoop>
#include <QTimer>

#include "core/error_boundary.h"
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

// How long a reconnect at start may take before the login dialog shows that it is trying.
constexpr int FIRST_TRY_QUIET_MS = 1500;

// Start-up after the application object exists.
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

    Connection connection;
    {
        LoginDialog dialog;
        if (detail::reconnect_saved(dialog)) {
            // The first try, before any window shows, unless it is slow; later ones run while
            // the dialog shows.
            QEventLoop first_try;
            QObject::connect(&dialog, &LoginDialog::saved_login_tried, &first_try,
                             &QEventLoop::quit);
            QTimer::singleShot(FIRST_TRY_QUIET_MS, &first_try, &QEventLoop::quit);
            first_try.exec();
        }
        if (!dialog.client && (dialog.exec() != QDialog::Accepted || !dialog.client)) {
            return 0;
        }
        connection = Connection{dialog.client, jr::object(dialog.login_result, "user"),
                                detail::server_version_text(dialog.login_result)};
    }

    MainWindow window(connection.client, connection.user, connection.server_version);
    QObject::connect(&guard, &SingleInstance::activated, &window, &MainWindow::bring_to_front);
    window.show();
    return app.exec();
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    try {
        return run(app);
    } catch (...) {
        // Nothing the program expects; still end with a message rather than an abort.
        std::fprintf(stderr, "Korvel GUI: %s\n",
                     current_failure().message.toLocal8Bit().constData());
        return 1;
    }
}

namespace detail {

bool reconnect_saved(LoginDialog& dialog)
{
    const QString url = get_server_url();
    const std::optional<QString> token = load_token();
    if (url.isEmpty() || !token) {
        return false;
    }
    dialog.reconnect_saved(url, *token);
    return true;
}

QString server_version_text(const json& answer)
{
    return QString::fromStdString(jr::text_or(answer, "server_version", ""));
}

} // namespace detail
} // namespace korvel
