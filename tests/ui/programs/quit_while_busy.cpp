// A main window that runs its event loop like the program does and quits as "Avsluta" does,
// when a line arrives on standard input. For tests of shutdown while calls are in flight.
//
//   quit_while_busy BASE_URL TOKEN [HOST_ID PLUGIN_ID CHARTS]
//
// With a check given, CHARTS chart dialogs of it are opened first. After the event loop has
// ended it prints what still runs: "poller running: 0|1" and "chart workers: N".

#include <cstdio>
#include <memory>

#include <QApplication>
#include <QSocketNotifier>
#include <QStringList>

#include <unistd.h>

#include "core/settings.h"
#include "support/main_window_access.h"
#include "ui/chart_dialog.h"
#include "ui/main_window.h"

using namespace Qt::StringLiterals;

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
        for (int n = args[5].toInt(); n > 0; --n) {
            korvel::MainWindowAccess{window}.chart(check);
        }
    }

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &window, [&] {
        input.setEnabled(false);
        window.quit_app();
    });
    const int result = app.exec();
    std::printf("poller running: %d\nchart workers: %zu\n",
                int(korvel::MainWindowAccess{window}.poller_running()),
                korvel::detail::active_worker_count());
    return result;
}
