#pragma once
// The main window's parts as tests reach them.

#include <memory>
#include <set>

#include <QLabel>
#include <QLineEdit>
#include <QModelIndex>
#include <QPoint>
#include <QSortFilterProxyModel>
#include <QStandardItemModel>
#include <QString>
#include <QTimer>
#include <QTreeView>

#include "core/contact.h"
#include "core/poller.h"
#include "ui/login_dialog.h"
#include "ui/main_window.h"

namespace korvel {

struct MainWindowAccess {
    MainWindow& window;

    QStandardItemModel& model() const { return *window.model_; }
    QSortFilterProxyModel& proxy() const { return *window.proxy_; }
    QTreeView& tree() const { return *window.tree_; }
    QLineEdit& search() const { return *window.search_; }
    PollerThread& poller() const { return *window.poller_; }
    KorvelTray& tray() const { return *window.tray_; }
    VersionNotice& version_notice() const { return *window.version_notice_; }
    const std::set<QString>& expanded_keys() const { return window.expanded_keys_; }
    bool can_operate() const { return window.can_operate_; }
    bool really_quit() const { return window.really_quit_; }
    bool actions_running() const { return !window.running_actions_.empty(); }
    QWidget& login_bar() const { return *window.login_bar_; }
    LoginDialog* login_dialog() const { return window.login_dialog_.data(); }
    QString summary_text() const { return window.summary_label_->text(); }
    QString server_time_text() const { return window.server_time_label_->text(); }
    bool server_time_current() const { return window.server_time_label_->isEnabled(); }
    const QLabel& contact_bar() const { return *window.contact_bar_; }
    const QTimer& contact_timer() const { return window.contact_timer_; }
    void check_contact(const Moment& now) const { window.check_contact(now); }
    void lose_contact(const QString& reason) const { window.lose_contact(reason); }
    QString version_text() const { return window.version_label_->text(); }
    QString key_at(const QModelIndex& view_index) const { return window.key_at(view_index); }
    void context_menu(const QPoint& position) const { window.context_menu(position); }
    void on_status(const json& payload) const
    {
        window.on_status(std::make_shared<const json>(payload));
    }
    void on_tree(const json& payload) const
    {
        window.on_tree(std::make_shared<const json>(payload));
    }
};

} // namespace korvel
