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
#include <iostream>
#include <memory>
#include <string>
#include <thread>

#include <QApplication>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>
#include <QStringList>

#include "core/settings.h"
#include "support/alarm_view_access.h"
#include "support/chart_dialog_access.h"
#include "support/login_dialog_access.h"
#include "support/main_window_access.h"
#include "ui/alarm_view.h"
#include "ui/chart_dialog.h"
#include "ui/login_dialog.h"
#include "ui/main_window.h"

using namespace Qt::StringLiterals;

namespace korvel {

namespace {

// The calls still running in the window, its alarm log, a login dialog and its chart dialogs.
std::size_t running_calls(const MainWindowAccess& window)
{
    std::size_t count = window.running_calls() + AlarmLogViewAccess::running(window.alarm_view());
    if (const LoginDialog* dialog = window.login_dialog()) {
        count += LoginDialogAccess::running(*dialog);
    }
    for (const ChartDialog* dialog : window.window.findChildren<ChartDialog*>()) {
        count += ChartDialogAccess::running(*dialog);
    }
    return count;
}

} // namespace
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
        check.kind = korvel::TargetKind::plugin;
        check.host_id = args[3].toLongLong();
        check.plugin_id = args[4].toLongLong();
        check.name = u"check"_s;
        // A negative count asks for something else in place of charts: -1 a recheck of the
        // check, -2 the alarm log, -3 a new login.
        switch (args[5].toInt()) {
        case -1:
            korvel::MainWindowAccess{window}.recheck(check);
            break;
        case -2:
            korvel::MainWindowAccess{window}.tabs().setCurrentWidget(
                &korvel::MainWindowAccess{window}.alarm_view());
            break;
        case -3:
            if (!korvel::set_server_url(args[1])) {
                return 1;
            }
            korvel::MainWindowAccess{window}.log_in_again(u"admin"_s, u"admin-demo"_s);
            break;
        default:
            break;
        }
        for (int n = args[5].toInt(); n > 0; --n) {
            korvel::MainWindowAccess{window}.chart(check);
        }
    }

    // A thread waits for the line: Windows has no notifier for standard input.
    std::thread input([&window] {
        std::string line;
        std::getline(std::cin, line);
        QMetaObject::invokeMethod(
            &window, [&window] { window.quit_app(); }, Qt::QueuedConnection);
    });
    const int result = app.exec();
    input.join();
    std::printf("poller running: %d\ncalls running: %zu\n",
                int(korvel::MainWindowAccess{window}.poller_running()),
                korvel::running_calls(korvel::MainWindowAccess{window}));
    return result;
}
