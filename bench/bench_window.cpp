#include "bench/bench_window.h"

#include <QCoreApplication>

namespace korvel {
namespace bench {

void use_offscreen_by_default()
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
}

sim::ServerOptions tiny_estate()
{
    sim::ServerOptions options;
    options.hosts = 2;
    options.checks_per_host = 1;
    options.ports_per_switch = 1;
    return options;
}

std::unique_ptr<MainWindow> idle_window(sim::Server& server)
{
    auto window = std::make_unique<MainWindow>(
        std::make_unique<KorvelClient>(server.base_url(), server.issue_token("admin")),
        json{{"roles", json::array({"admin"})}});
    MainWindowAccess{*window}.stop_polling();
    window->resize(WINDOW_WIDTH, WINDOW_HEIGHT);
    window->show();
    settle();
    return window;
}

void show_tree(MainWindow& window, const Payload& payload)
{
    MainWindowAccess{window}.on_tree(payload);
    settle();
}

void settle()
{
    QCoreApplication::processEvents();
}

} // namespace bench
} // namespace korvel
