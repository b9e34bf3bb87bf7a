// The operator actions on tree rows: the context menu and what its entries do.

#include <utility>
#include <vector>

#include <QAction>
#include <QMenu>
#include <QMessageBox>
#include <QStatusBar>

#include "core/error_boundary.h"
#include "ui/dialogs.h"
#include "ui/main_window.h"

using namespace Qt::StringLiterals;

namespace korvel {

namespace {

// Status words for which an acknowledgement is offered.
const QStringList& acknowledgeable()
{
    static const QStringList words = {u"warning"_s, u"critical"_s, u"unknown"_s, u"stale"_s};
    return words;
}

QString display_name(const Target& target)
{
    return target.name.isNull() ? u"?"_s : target.name;
}

QString dnd_scope(const Target& target)
{
    if (target.kind == u"plugin"_s || target.kind == u"port"_s) {
        return target.kind;
    }
    return u"host"_s;
}

QString id_text(const Id& id)
{
    return id ? QString::number(*id) : u"-"_s;
}

// What makes two actions the same: the action and the row it is for.
QString action_key(const QString& description, const Target& target)
{
    return description + u'/' + target.kind + u'/' + id_text(target.host_id) + u'/'
           + id_text(target.plugin_id) + u'/' + id_text(target.port_id);
}

} // namespace

void MainWindow::context_menu(const QPoint& position)
{
    // Copies only: the menu and every dialog after it run nested event loops in which a
    // poll may rebuild the model, so no index or item may outlive this block.
    std::optional<Target> found;
    QString status;
    {
        const QModelIndex index = tree_->indexAt(position);
        if (!index.isValid()) {
            return;
        }
        found = target_at(index);
        status = index.siblingAtColumn(0).data(ROLE_STATUS).toString();
    }
    if (!found) {
        return;
    }
    const Target target = *found;

    std::function<void()> chosen;
    {
        QMenu menu(this);
        std::vector<std::pair<QAction*, std::function<void()>>> entries;
        const auto add = [&](const QString& text, std::function<void()> run) {
            entries.emplace_back(menu.addAction(text), std::move(run));
        };

        if (target.kind == u"plugin"_s || target.kind == u"port"_s) {
            if (can_operate_) {
                if (acknowledgeable().contains(status)) {
                    add(u"Kvittera…"_s, [this, target] { acknowledge(target); });
                }
                add(u"Avkvittera"_s, [this, target] { unacknowledge(target); });
                add(u"Stör ej…"_s, [this, target] { dnd(target); });
                if (target.kind == u"plugin"_s) {
                    add(u"Kör recheck"_s, [this, target] { recheck(target); });
                }
                menu.addSeparator();
            }
            add(u"Graf…"_s, [this, target] { chart(target); });
        } else if (target.kind == u"host"_s && can_operate_) {
            add(u"Kör recheck (alla checkar)"_s, [this, target] { recheck_host(target); });
            add(u"Stör ej hela enheten…"_s, [this, target] { dnd(target); });
        }
        if (entries.empty()) {
            return;
        }

        const QAction* picked = menu.exec(tree_->viewport()->mapToGlobal(position));
        for (auto& [action, run] : entries) {
            if (action == picked) {
                chosen = std::move(run);
            }
        }
    }
    // The menu is gone by now: the entry's prompts and calls run outside its event handling.
    if (chosen) {
        chosen();
    }
}

void MainWindow::run_action(const QString& description, const Target& target,
                            std::function<void(KorvelClient&)> call)
{
    const QString key = action_key(description, target);
    if (!running_actions_.insert(key).second) {
        return;
    }
    tree_->viewport()->setCursor(Qt::BusyCursor);
    calls_.start(
        this, client_,
        [call = std::move(call)](KorvelClient& client) {
            call(client);
            return json::object();
        },
        [this, key, description](const Payload&) {
            action_ended(key);
            statusBar()->showMessage(QString(description + u" utförd"_s), 5000);
            poller_->refresh_now();
        },
        [this, key, description](const Failure& failure) {
            action_ended(key);
            QMessageBox::warning(
                this, u"Korvel"_s,
                display_text(description + u" misslyckades: "_s + failure.message));
        });
}

void MainWindow::action_ended(const QString& key)
{
    running_actions_.erase(key);
    if (running_actions_.empty()) {
        tree_->viewport()->unsetCursor();
    }
}

void MainWindow::acknowledge(const Target& target)
{
    const std::optional<QString> comment = ask_ack_comment(this, display_name(target));
    if (!comment) {
        return;
    }
    run_action(u"Kvittensen"_s, target,
               [target, comment = comment->toStdString()](KorvelClient& client) {
                   client.acknowledge(target.host_id, target.plugin_id, target.port_id, comment);
               });
}

void MainWindow::unacknowledge(const Target& target)
{
    run_action(u"Avkvitteringen"_s, target, [target](KorvelClient& client) {
        client.unacknowledge(target.host_id, target.plugin_id, target.port_id);
    });
}

void MainWindow::dnd(const Target& target)
{
    DndDialog dialog(display_name(target), this);
    if (dialog.exec() != QDialog::Accepted) {
        return;
    }
    const QString scope = dnd_scope(target);
    Id host_id;
    Id plugin_id;
    Id port_id;
    if (scope == u"port"_s) {
        port_id = target.port_id;
    } else {
        host_id = target.host_id;
        if (scope == u"plugin"_s) {
            plugin_id = target.plugin_id;
        }
    }
    const std::optional<int> minutes = dialog.minutes();
    const std::string reason = dialog.reason().toStdString();
    run_action(u"Stör ej"_s, target,
               [scope = scope.toStdString(), host_id, plugin_id, port_id, minutes,
                reason](KorvelClient& client) {
                   client.dnd_create(scope, host_id, plugin_id, port_id, minutes, reason);
               });
}

void MainWindow::recheck(const Target& target)
{
    run_action(u"Recheck"_s, target, [target](KorvelClient& client) {
        client.recheck_plugin(target.host_id, target.plugin_id);
    });
}

void MainWindow::recheck_host(const Target& target)
{
    run_action(u"Recheck"_s, target,
               [target](KorvelClient& client) { client.recheck_host(target.host_id); });
}

} // namespace korvel
