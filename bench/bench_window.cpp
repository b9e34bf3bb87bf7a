#include "bench/bench_window.h"

#include <vector>

#include <QCoreApplication>
#include <QHeaderView>
#include <QSignalBlocker>

namespace korvel {

void MainWindowAccess::stop_polling(MainWindow& window)
{
    window.poller_->stop();
    window.poller_->wait();
}

void MainWindowAccess::on_tree(MainWindow& window, const Payload& payload)
{
    window.on_tree(payload);
}

void MainWindowAccess::show_tree(MainWindow& window, const TreeUpdate& update)
{
    window.show_tree(update);
}

const std::shared_ptr<const TreeRows>& MainWindowAccess::shown(MainWindow& window)
{
    return window.tree_updater_->shown();
}

void MainWindowAccess::rebuild_next(MainWindow& window)
{
    window.tree_updater_->rebuild_next();
}

void MainWindowAccess::expand_everything(MainWindow& window)
{
    std::vector<QStandardItem*> pending{window.model_->invisibleRootItem()};
    while (!pending.empty()) {
        QStandardItem* item = pending.back();
        pending.pop_back();
        for (int r = 0; r < item->rowCount(); ++r) {
            QStandardItem* child = item->child(r, 0);
            if (child->hasChildren()) {
                window.expanded_keys_.insert(child->data(ROLE_KEY).toString());
                pending.push_back(child);
            }
        }
    }
    window.tree_->expandAll();
}

void MainWindowAccess::rebuild_like_before(MainWindow& window, const json& payload)
{
    QTreeView& tree = *window.tree_;
    const QModelIndex current = tree.currentIndex();
    const QString current_key = current.isValid() ? window.key_at(current) : QString();
    const QByteArray header_state = tree.header()->saveState();
    build_tree_model(payload, window.model_);
    tree.header()->restoreState(header_state);
    tree.header()->setStretchLastSection(false);
    tree.header()->setSectionResizeMode(2, QHeaderView::Stretch);
    tree.header()->setSectionResizeMode(4, QHeaderView::ResizeToContents);
    if (!window.search_->text().trimmed().isEmpty()) {
        tree.expandAll();
    } else {
        window.restore_expanded();
    }
    if (!current_key.isEmpty()) {
        window.restore_current(current_key);
        tree.scrollTo(tree.currentIndex());
    }
}

void MainWindowAccess::filter_like_before(MainWindow& window, const QString& text)
{
    const QSignalBlocker quiet(window.search_);
    window.search_->setText(text);
    const QString trimmed = text.trimmed();
    window.proxy_->setFilterFixedString(trimmed);
    if (trimmed.isEmpty()) {
        window.tree_->collapseAll();
        window.restore_expanded();
    } else {
        window.tree_->expandAll();
    }
}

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
    MainWindowAccess::stop_polling(*window);
    window->resize(WINDOW_WIDTH, WINDOW_HEIGHT);
    window->show();
    settle();
    return window;
}

void show_tree(MainWindow& window, const Payload& payload)
{
    MainWindowAccess::on_tree(window, payload);
    settle();
}

void settle()
{
    QCoreApplication::processEvents();
}

} // namespace bench
} // namespace korvel
