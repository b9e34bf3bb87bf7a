#pragma once
// The main window's parts as tests reach them.

#include <memory>
#include <set>
#include <vector>

#include <QAction>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QModelIndex>
#include <QPoint>
#include <QPushButton>
#include <QString>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>

#include "core/contact.h"
#include "core/overview_filter.h"
#include "core/poller.h"
#include "core/settings.h"
#include "core/tree_update.h"
#include "support/login_dialog_access.h"
#include "support/poller_thread_access.h"
#include "ui/contact_bar.h"
#include "ui/login_dialog.h"
#include "ui/main_window.h"
#include "ui/overview_pane.h"
#include "ui/problem_pane.h"

namespace korvel {

struct MainWindowAccess {
    MainWindow& window;

    TreeModel& model() const { return *window.overview_->model_; }
    OverviewFilter& proxy() const { return *window.overview_->proxy_; }
    QWidget& overview_tab() const { return *window.overview_; }
    QTreeView& tree() const { return *window.overview_->tree_; }
    ProblemModel& problems() const { return *window.problems_->problems_; }
    // What the problem list's view shows: the model filtered and sorted.
    ProblemFilter& problem_filter() const { return *window.problems_->filter_; }
    // The row of the problem list's view that shows the key; -1 when none does.
    int problem_row(const QString& key) const
    {
        const int row = problems().row_of(key);
        return row < 0 ? -1 : problem_filter().mapFromSource(problems().index(row, 0)).row();
    }
    QTreeView& problem_view() const { return *window.problems_->view_; }
    QWidget& problem_tab() const { return *window.problems_; }
    QTabWidget& tabs() const { return *window.tabs_; }
    void problem_menu(const QPoint& position) const { window.problems_->context_menu(position); }
    QLineEdit& search() const { return *window.overview_->search_; }
    QLineEdit& problem_search() const { return *window.problems_->search_; }
    QLabel& problem_empty_label() const { return *window.problems_->empty_label_; }
    // The status filter's choices, by their texts.
    QAction* problem_status_choice(const QString& text) const
    {
        for (QAction* action : window.problems_->status_button_->menu()->actions()) {
            if (action->text() == text) {
                return action;
            }
        }
        return nullptr;
    }
    PollerThread& poller() const { return *window.poller_; }
    KorvelTray& tray() const { return *window.tray_; }
    VersionNotice& version_notice() const { return *window.version_notice_; }
    const std::set<QString>& expanded_keys() const { return window.overview_->expanded_keys_; }
    bool can_operate() const { return window.can_operate_; }
    bool really_quit() const { return window.really_quit_; }
    bool actions_running() const { return !window.running_actions_.empty(); }
    QWidget& login_bar() const { return *window.contact_bar_->login_lost_; }
    LoginDialog* login_dialog() const { return window.login_dialog_.data(); }
    QString summary_text() const { return window.summary_label_->text(); }
    QString server_time_text() const { return window.server_time_label_->text(); }
    bool server_time_current() const { return window.server_time_label_->isEnabled(); }
    const QLabel& contact_bar() const { return *window.contact_bar_->lost_; }
    const QTimer& contact_timer() const { return window.contact_timer_; }
    void check_contact(const Moment& now) const { window.check_contact(now); }
    void lose_contact(const QString& reason) const { window.lose_contact(reason); }
    QString version_text() const { return window.version_label_->text(); }
    QString user_text() const { return window.user_label_->text(); }
    // What the window plays at the end of a poll goes here instead.
    void set_sound(std::unique_ptr<SoundSink> sink) const { window.sound_ = std::move(sink); }
    bool poller_running() const { return window.poller_->isRunning(); }
    QString key_at(const QModelIndex& view_index) const
    {
        return window.overview_->key_at(view_index);
    }
    void context_menu(const QPoint& position) const { window.overview_->context_menu(position); }
    void chart(const Target& target) const { window.chart(target); }
    // Ends the poller's thread, cutting a call in flight short: from then on only what the
    // caller hands to on_status and on_tree changes the window.
    void stop_polling() const
    {
        window.poller_->stop();
        window.poller_->abort_calls();
        window.poller_->wait();
    }
    // As the poller's queued signals hand the answers over.
    // A status answer worked out by the window's poller's deriver, whose thread is ended
    // first, so that news and edits follow the answers the poller handed over before; joined
    // with the tree the window shows, with the soft-alarm setting of the moment.
    void on_status(const json& payload) const
    {
        if (window.poller_->isRunning()) {
            stop_polling();
        }
        window.on_status(PollerThreadAccess{*window.poller_}.deriver().derive(
            payload, get_alarm_on_soft(), window.overview_->records_));
    }
    void on_tree(const Payload& payload) const
    {
        const DecodedTree tree = decode_tree(RawAnswer{200, payload->dump()});
        window.set_tree_records(tree.records);
        window.overview_->show_tree(tree_update(window.overview_->shown(), tree.rows));
    }
    void on_poll_succeeded() const { window.on_poll_succeeded(); }
    // A status answer as the poller's queued signal hands it over, worked out beforehand.
    void on_status(const StatusDigestPtr& digest) const { window.on_status(digest); }
    void on_tree(const json& payload) const { on_tree(std::make_shared<const json>(payload)); }
    void recheck(const Target& target) const { window.recheck(target); }
    AlarmLogView& alarm_view() const { return *window.alarm_view_; }
    // The window's own calls still running (not those of its views and dialogs).
    std::size_t running_calls() const { return window.calls_.running(); }
    // A new login after a lost one, sent with the dialog's OK.
    void log_in_again(const QString& user, const QString& password) const
    {
        window.show_login_lost();
        window.offer_login();
        LoginDialogAccess::username(*window.login_dialog_)->setText(user);
        LoginDialogAccess::password(*window.login_dialog_)->setText(password);
        window.login_dialog_->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
    }

    // As the poller hands over a tree whose changes it has worked out.
    void show_tree(const TreeUpdate& update) const { window.overview_->show_tree(update); }
    // What the window does with the tree its poller announces.
    void on_tree_ready() const { window.on_tree_ready(); }
    const std::shared_ptr<const TreeRows>& shown() const { return window.overview_->shown(); }
    void rebuild_next() const { window.overview_->rebuild_next(); }
    // As after the first tree and after a change of font.
    void fit_columns() const { window.overview_->fit_columns(); }
    // The view written to the settings, as at a quit.
    void save_view() const { window.save_view(); }

    // As the user's key for closing every row.
    void collapse_all() const { window.overview_->collapse_all(); }
    // The user has opened every row that has children.
    void expand_everything() const
    {
        const TreeModel& rows = *window.overview_->model_;
        std::vector<int> pending{TreeModel::NO_ROW};
        while (!pending.empty()) {
            const int id = pending.back();
            pending.pop_back();
            for (const int child : rows.children(id)) {
                if (!rows.children(child).empty()) {
                    window.overview_->expanded_keys_.insert(rows.row(child).key());
                    pending.push_back(child);
                }
            }
        }
        window.overview_->tree_->expandAll();
    }
};

} // namespace korvel
