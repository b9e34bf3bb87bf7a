// A main window that runs its event loop like the program does and quits as "Avsluta" does,
// when a line arrives on standard input. For tests of shutdown while calls are in flight.
//
//   quit_while_busy BASE_URL TOKEN [HOST_ID PLUGIN_ID CHARTS]
//
// With a check given, CHARTS chart dialogs of it are opened first (with -1 a recheck of it is
// started instead, with -2 the alarm log is shown, with -3 a new login is sent). After the event
// loop has ended it prints what still runs: "poller running: 0|1" and "calls running: N".

#include <cstddef>
#include <cstdio>
#include <memory>

#include <QApplication>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSocketNotifier>
#include <QStringList>

#include <unistd.h>

#include "core/settings.h"
#include "ui/alarm_view.h"
#include "ui/chart_dialog.h"
#include "ui/login_dialog.h"
#include "ui/main_window.h"

using namespace Qt::StringLiterals;

namespace korvel {

struct AlarmLogViewAccess {
    static std::size_t running(const AlarmLogView& view) { return view.calls_.running(); }
};

struct LoginDialogAccess {
    static std::size_t running(const LoginDialog& dialog) { return dialog.calls_.running(); }
};

struct ChartDialogAccess {
    static std::size_t running(const ChartDialog& dialog) { return dialog.calls_.running(); }
};

struct MainWindowAccess {
    static void chart(MainWindow& window, const Target& target) { window.chart(target); }
    static void recheck(MainWindow& window, const Target& target) { window.recheck(target); }
    static void show_alarm_log(MainWindow& window) { window.tabs_->setCurrentIndex(1); }
    // A new login after a lost one, sent with the dialog's OK.
    static void log_in_again(MainWindow& window)
    {
        window.show_login_lost();
        window.offer_login();
        const QList<QLineEdit*> fields = window.login_dialog_->findChildren<QLineEdit*>();
        fields.at(1)->setText(u"admin"_s);
        fields.at(2)->setText(u"admin-demo"_s);
        window.login_dialog_->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
    }
    static bool poller_running(const MainWindow& window) { return window.poller_->isRunning(); }
    // The calls still running in the window and its chart dialogs.
    static std::size_t running_calls(const MainWindow& window)
    {
        std::size_t count =
            window.calls_.running() + AlarmLogViewAccess::running(*window.alarm_view_);
        if (window.login_dialog_) {
            count += LoginDialogAccess::running(*window.login_dialog_);
        }
        for (const ChartDialog* dialog : window.findChildren<ChartDialog*>()) {
            count += ChartDialogAccess::running(*dialog);
        }
        return count;
    }
};

} // namespace korvel

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(u"Korvel GUI"_s);
    QApplication::setOrganizationName(korvel::ORG);
    QApplication::setQuitOnLastWindowClosed(false);
    const QStringList args = QApplication::arguments();
    if (args.size() != 3 && args.size() != 6) {
        std::fputs("usage: quit_while_busy BASE_URL TOKEN [HOST_ID PLUGIN_ID CHARTS]\n", stderr);
        return 2;
    }

    korvel::MainWindow window(
        std::make_unique<korvel::KorvelClient>(args[1].toStdString(), args[2].toStdString()),
        nlohmann::json{{"roles", nlohmann::json::array({"viewer"})}});
    window.show();
    if (args.size() == 6) {
        korvel::Target check;
        check.kind = u"plugin"_s;
        check.host_id = args[3].toLongLong();
        check.plugin_id = args[4].toLongLong();
        check.name = u"check"_s;
        // A negative count asks for something else in place of charts: -1 a recheck of the
        // check, -2 the alarm log, -3 a new login.
        switch (args[5].toInt()) {
        case -1:
            korvel::MainWindowAccess::recheck(window, check);
            break;
        case -2:
            korvel::MainWindowAccess::show_alarm_log(window);
            break;
        case -3:
            korvel::set_server_url(args[1]);
            korvel::MainWindowAccess::log_in_again(window);
            break;
        default:
            break;
        }
        for (int n = args[5].toInt(); n > 0; --n) {
            korvel::MainWindowAccess::chart(window, check);
        }
    }

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &window, [&] {
        input.setEnabled(false);
        window.quit_app();
    });
    const int result = app.exec();
    std::printf("poller running: %d\ncalls running: %zu\n",
                int(korvel::MainWindowAccess::poller_running(window)),
                korvel::MainWindowAccess::running_calls(window));
    return result;
}
