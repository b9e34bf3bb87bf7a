#pragma once
// The main window: the live overview tree, the alarm log, status bar, tray and poller.

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include <QItemSelection>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QModelIndex>
#include <QPersistentModelIndex>
#include <QPoint>
#include <QPointer>
#include <QShortcut>
#include <QStandardItemModel>
#include <QString>
#include <QTabWidget>
#include <QTimer>
#include <QTreeView>

#include "api/api_client.h"
#include "api/json_read.h"
#include "core/background_call.h"
#include "core/contact.h"
#include "core/overview_filter.h"
#include "core/poller.h"
#include "core/problem_filter.h"
#include "core/problem_model.h"
#include "core/tree_model.h"
#include "core/tree_update.h"
#include "ui/tray.h"

class QAbstractItemView;
class QCheckBox;
class QMenu;

namespace korvel {

class AlarmLogView;
class LoginDialog;
class KorvelTray;
class VersionNotice;

class MainWindow final : public QMainWindow {
    Q_OBJECT
public:
    MainWindow(std::shared_ptr<KorvelClient> client, const json& user,
               const QString& server_version = {});
    ~MainWindow() override;
    Q_DISABLE_COPY_MOVE(MainWindow)

    void bring_to_front();
    void quit_app();
    // The problem list in front, with the rows of these problem keys selected.
    void show_problems(const QStringList& keys);
    // The login is gone: a bar offers a new one; the tray and the window stay.
    void show_login_lost();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;

private:
    friend struct MainWindowAccess;

    // Poller signals.
    void on_status(const StatusDigestPtr& digest);
    void on_tree(const Payload& payload);
    void on_tree_ready();
    // Brings the model to the update's tree and keeps the view's state across it.
    void show_tree(const TreeUpdate& update);
    void set_tree_records(std::shared_ptr<const TreeRecords> records);
    void expand_appeared();
    void on_error(const QString& message);
    void on_auth_lost();
    // The non-modal login dialog of a lost login, and what follows its success.
    void offer_login();
    void resume(std::shared_ptr<KorvelClient> client, const json& login_result);

    // Contact with the server. lose_contact is the way into the out-of-contact state for
    // any reason (a failed poll, a lost login); only a poll that succeeds leads out of it.
    void lose_contact(const QString& reason);
    void on_poll_succeeded();
    // A poll has ended: the contact shown, and one notice for the contact and the new alarms.
    void end_poll(ContactChange change);
    // The clock's check between polls.
    void check_contact(const Moment& now);
    void show_contact(ContactChange change);
    void announce(ContactChange change);
    void show_server_time();

    void update_status_labels(const StatusDigest& digest);
    void set_server_version(const QString& text);

    // Row data, read from the first cell of the row behind a view index (null when none).
    QStandardItem* item_at(const QModelIndex& view_index) const;
    QString key_at(const QModelIndex& view_index) const;
    std::optional<Target> target_at(const QModelIndex& view_index) const;

    void remember_expanded(const QModelIndex& view_index);
    void forget_expanded(const QModelIndex& view_index);
    void restore_expanded();
    void restore_current(const QString& key);
    // The row becomes current without the view scrolling; invalid: no row is current.
    void make_current(const QModelIndex& view_index);
    void select_rows(const QItemSelection& selection);
    void restore_selection(const std::set<QString>& keys);
    // The current row and, when several rows are selected, the selection, by row key: what
    // a rebuild or a new search gives back.
    struct HeldRows {
        QString current;
        std::set<QString> selected;
    };
    HeldRows held_rows() const;
    void restore_rows(const HeldRows& rows);
    void apply_filter(const QString& text);

    // Columns 0, 1 and 3 follow their contents in the font in effect, within bounds, unless
    // the user has sized them by hand; "Utdata" takes the rest.
    void fit_columns();
    void on_section_resized(int column);
    void on_tab_changed(int index);
    // The view kept across starts: restored once, written at quit and at most once a
    // second while it changes.
    void restore_view();
    void save_view_soon();
    void save_view();

    void focus_search();
    void focus_tree();
    void activate_current();
    void on_double_click(const QModelIndex& view_index);
    void chart(const Target& target);
    void open_settings();

    // A view's row as the actions need it, copied: menus and prompts run nested event loops
    // in which a poll may change both models.
    struct RowInfo {
        QString tree_key; // the overview's row key
        Target target;    // name: "{host} / {check}" for a check or port
        QString status;
        bool acknowledged = false;
        bool dnd = false;
    };
    std::optional<RowInfo> tree_row(const QModelIndex& view_index) const;
    std::optional<RowInfo> problem_row(const QModelIndex& view_index) const;
    // The selected rows of a view, when `clicked` is one of several selected.
    std::vector<RowInfo> selected_rows(const QAbstractItemView& view, const QModelIndex& clicked,
                                       bool problems) const;

    void update_problem_title();
    void activate_problem();
    // Makes the overview row current, clearing a search that hides it; false when it is gone.
    bool select_in_tree(const QString& key, bool expand);
    void show_in_whole_tree(const QString& key);
    void show_in_overview(const QString& key);

    // Operator actions (main_window_actions.cpp).
    void context_menu(const QPoint& position);
    void problem_menu(const QPoint& position);
    void run_menu(QAbstractItemView& view, const QPoint& position, bool problems);
    void add_row_entries(QMenu& menu, const RowInfo& row, bool problems,
                         std::vector<std::pair<QAction*, std::function<void()>>>& entries);
    void add_batch_entries(QMenu& menu, const std::vector<RowInfo>& rows,
                           std::vector<std::pair<QAction*, std::function<void()>>>& entries);
    // Runs `call` off the GUI thread; the same action on the same row runs once at a time.
    void run_action(const QString& description, const Target& target,
                    std::function<void(KorvelClient&)> call);
    void action_ended(const QString& key);
    void acknowledge(const Target& target);
    void unacknowledge(const Target& target);
    void dnd(const Target& target);
    void end_dnd(const Target& target);
    void recheck(const Target& target);
    void recheck_host(const Target& target);

    // A batch: one call per row, one after the other off the GUI thread, then one result and
    // one refresh.
    struct BatchCall {
        QString name;
        std::function<void(KorvelClient&)> call;
    };
    void run_batch(const QString& description, std::vector<BatchCall> calls);
    void batch_acknowledge(const std::vector<Target>& targets);
    void batch_dnd(const std::vector<Target>& targets);
    void batch_recheck(const std::vector<Target>& targets);

    std::shared_ptr<KorvelClient> client_;
    bool can_operate_ = false;
    QString user_name_; // the user record's, for a login again
    std::set<QString> expanded_keys_;
    bool programmatic_expand_ = false;
    bool first_tree_build_ = true;
    bool really_quit_ = false;
    bool programmatic_resize_ = false;
    bool fit_pending_ = false;
    std::set<int> hand_sized_columns_;
    // The header as the last run left it, used at the first tree build.
    QByteArray saved_header_;
    QTimer* view_save_timer_ = nullptr;
    ContactState contact_{Moment::now()};
    QTimer contact_timer_;
    // The new alarms of the poll under way, announced when it ends.
    std::optional<TrayNotice> poll_alarms_;
    QString window_status_ = QStringLiteral("ok");
    bool window_status_shown_ = false; // by a status answer
    QString server_version_;
    QString server_time_text_;

    QLineEdit* search_ = nullptr;
    QShortcut* find_shortcut_ = nullptr;
    QLabel* contact_bar_ = nullptr;
    QLabel* server_time_label_ = nullptr;
    QLabel* summary_label_ = nullptr;
    QLabel* version_label_ = nullptr;
    QStandardItemModel* model_ = nullptr;
    OverviewFilter* proxy_ = nullptr;
    std::unique_ptr<TreeModelUpdater> tree_updater_;
    QTreeView* tree_ = nullptr;
    std::shared_ptr<const TreeRecords> records_;
    ProblemModel* problems_ = nullptr;
    ProblemFilter* problem_filter_ = nullptr;
    QWidget* problem_tab_ = nullptr;
    QTreeView* problem_view_ = nullptr;
    QCheckBox* show_handled_ = nullptr;
    QTabWidget* tabs_ = nullptr;
    AlarmLogView* alarm_view_ = nullptr;
    KorvelTray* tray_ = nullptr;
    PollerThread* poller_ = nullptr;
    VersionNotice* version_notice_ = nullptr;
    QWidget* login_bar_ = nullptr;
    QPointer<LoginDialog> login_dialog_;
    std::set<QString> running_actions_;
    // Last: the calls end before the rest of the window goes.
    BackgroundCalls calls_;
};

} // namespace korvel
