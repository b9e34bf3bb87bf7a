#include "ui/app.h"

#include <cstdio>
#include <cstring>

#include <QApplication>
#include <QDialog>
#include <QEventLoop>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QTimer>
#include <QTranslator>

#include "core/error_boundary.h"
#include "core/icons.h"
#include "core/settings.h"
#include "core/single_instance.h"
#include "platform/platform.h"
#include "ui/login_dialog.h"
#include "ui/main_window.h"
#include "ui/theme.h"

using namespace Qt::StringLiterals;

namespace korvel {
namespace {

// Qt 6 asks for the standard buttons' texts under the context "QPlatformTheme"; Debian's
// catalogue of Qt's own texts predates that and holds them under "QDialogButtonBox".
class StandardButtonTexts final : public QTranslator {
public:
    StandardButtonTexts(const QTranslator& catalogue, QObject* parent)
        : QTranslator(parent), catalogue_(catalogue)
    {}

    QString translate(const char* context, const char* source, const char* disambiguation,
                      int n) const override
    {
        if (context == nullptr || std::strcmp(context, "QPlatformTheme") != 0) {
            return {};
        }
        return catalogue_.translate("QDialogButtonBox", source, disambiguation, n);
    }

    bool isEmpty() const override { return catalogue_.isEmpty(); }

private:
    const QTranslator& catalogue_;
};

// How long a reconnect at start may take before the login dialog shows that it is trying.
constexpr int FIRST_TRY_QUIET_MS = 1500;

// Start-up once the application object exists: names, icon, theme and font; then one instance
// per user, the saved session or a login, and the main window until the program quits.
int run(QApplication& app)
{
    install_swedish_qt_texts(app);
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
    // The one instance now: what an earlier one left halfway is no one's.
    remove_stale_temporaries();
    detail::warn_if_settings_unreadable();

    const std::optional<Connection> connection = detail::log_in();
    if (!connection) {
        return 0;
    }

    MainWindow window(connection->client, connection->user, connection->server_version);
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
    } catch (...) {
        // Nothing the program expects; still end with a message rather than an abort.
        std::fprintf(stderr, "Korvel GUI: %s\n",
                     current_failure().message.toLocal8Bit().constData());
        return 1;
    }
}

bool install_swedish_qt_texts(QCoreApplication& app)
{
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    auto* catalogue = new QTranslator(&app);
    // Newer Qt splits its texts by module; Debian 12 ships them as one catalogue.
    const bool found =
        catalogue->load(u"qtbase_sv"_s, folder) || catalogue->load(u"qt_sv"_s, folder);
    if (!found) {
        delete catalogue;
        return false;
    }
    QCoreApplication::installTranslator(catalogue);
    // Installed last, so it is asked first; a child of the catalogue, so it never outlives it.
    QCoreApplication::installTranslator(new StandardButtonTexts(*catalogue, catalogue));
    return true;
}

namespace detail {

std::optional<Connection> log_in()
{
    LoginDialog dialog;
    if (reconnect_saved(dialog)) {
        // The first try, before any window shows, unless it is slow; later ones run while
        // the dialog shows.
        QEventLoop first_try;
        QObject::connect(&dialog, &LoginDialog::saved_login_tried, &first_try, &QEventLoop::quit);
        QTimer::singleShot(FIRST_TRY_QUIET_MS, &first_try, &QEventLoop::quit);
        first_try.exec();
    }
    if (!dialog.client && (dialog.exec() != QDialog::Accepted || !dialog.client)) {
        return std::nullopt;
    }
    return Connection{dialog.client, jr::object(dialog.login_result, "user"),
                      server_version_text(dialog.login_result)};
}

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

bool warn_if_settings_unreadable()
{
    const std::optional<QString> problem = settings_read_problem();
    if (!problem) {
        return false;
    }
    QMessageBox box(QMessageBox::Warning, u"Korvel"_s,
                    u"Inställningarna kan inte läsas: "_s + *problem
                        + u". Ändringar sparas inte."_s);
    box.setTextFormat(Qt::PlainText); // the path may hold anything
    box.exec();
    return true;
}

QString server_version_text(const json& answer)
{
    return QString::fromStdString(jr::text_or(answer, "server_version", ""));
}

} // namespace detail
} // namespace korvel
