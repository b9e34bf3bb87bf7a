#include "bench/bench_window.h"

#include <vector>

#include <QCoreApplication>
#include <QHeaderView>
#include <QSignalBlocker>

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

void open_like_a_user(QTreeView& tree, QAbstractProxyModel& proxy, const QAbstractItemModel& model)
{
    int hosts_opened = 0;
    std::vector<QModelIndex> pending{model.index(0, 0)};
    while (!pending.empty()) {
        const QModelIndex item = pending.back();
        pending.pop_back();
        const bool group = item.data(ROLE_KEY).toString().startsWith(u"g:");
        if (group || hosts_opened < 20) {
            hosts_opened += group ? 0 : 1;
            tree.setExpanded(proxy.mapFromSource(item), true);
        }
        if (group) {
            for (int r = model.rowCount(item) - 1; r >= 0; --r) {
                pending.push_back(model.index(r, 0, item));
            }
        }
    }
    QModelIndex last = model.index(model.rowCount() - 1, 0);
    while (model.hasChildren(last)) {
        last = model.index(model.rowCount(last) - 1, 0, last);
    }
    tree.setCurrentIndex(proxy.mapFromSource(last));
}

} // namespace bench
} // namespace korvel
