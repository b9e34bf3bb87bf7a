#pragma once
// The main window: the overview, the problem list and the alarm log in tabs, the contact bar
// above them and the status bar below, the tray and the poller, and the actions on rows.

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include <QLabel>
#include <QMainWindow>
#include <QPoint>
#include <QPointer>
#include <QShortcut>
#include <QString>
#include <QTabWidget>
#include <QTimer>

#include "api/api_client.h"
#include "api/json_read.h"
#include "core/background_call.h"
#include "core/contact.h"
#include "core/poller.h"
#include "core/tree_model.h"
#include "ui/event_sound.h"
#include "ui/row_info.h"
#include "ui/tray.h"

class QMenu;

namespace korvel {

class AlarmLogView;
class ContactBar;
class LoginDialog;
class OverviewPane;
class ProblemPane;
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
    // The token given up (on the server and on disk), the poller stopped, and the login
    // dialog for a new login, filled in with the address and the user name.
    void log_out();

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;

private:
    friend struct MainWindowAccess;

    // Poller signals.
    void on_status(const StatusDigestPtr& digest);
    void on_tree_ready();
    void set_tree_records(std::shared_ptr<const TreeRecords> records);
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
    // "Inloggad som {namn}" from the user record of the login, then from the server's
    // answer to who the token is.
    void show_user(const json& user);
    void ask_who();

    void on_tab_changed();
    // The view kept across starts: restored once, written at quit and at most once a
    // second while it changes.
    void restore_view();
    void save_view_soon();
    void save_view();

    void focus_search();
    void chart(const Target& target);
    void open_settings();
    void update_problem_title();
    void show_in_overview(const QString& key);

    // Operator actions (main_window_actions.cpp).
    // The menu of a row of the overview or (`problems`) the problem list.
    void run_menu(const RowInfo& clicked, const std::vector<RowInfo>& selected,
                  const QPoint& global_position, bool problems);
    void add_row_entries(QMenu& menu, const RowInfo& row, bool problems,
                         std::vector<std::pair<QAction*, std::function<void()>>>& entries);
    void add_batch_entries(QMenu& menu, const std::vector<RowInfo>& rows,
                           std::vector<std::pair<QAction*, std::function<void()>>>& entries);
    // Runs `call` off the GUI thread; the same action on the same row runs once at a time.
    void run_action(const QString& description, const Target& target,
                    std::function<void(KorvelClient&)> call);
    void action_ended(const QString& key);
    // The busy sign and the status bar's "… pågår…" while actions wait for the server.
    void busy_begin(const QString& description);
    void busy_end();
    // After an action that changed something: the views fetched anew.
    void action_succeeded();
    // "Kvittera…" on a notice: the problems it named, as the list's menu acknowledges them.
    void acknowledge_problems(const QStringList& keys);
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
    bool really_quit_ = false;
    QTimer* view_save_timer_ = nullptr;
    ContactState contact_{Moment::now()};
    QTimer contact_timer_;
    // The new alarms of the poll under way, announced when it ends.
    std::optional<TrayNotice> poll_alarms_;
    QString window_status_ = QStringLiteral("ok");
    bool window_status_shown_ = false; // by a status answer
    QString server_version_;
    QString server_time_text_;

    QShortcut* find_shortcut_ = nullptr;
    ContactBar* contact_bar_ = nullptr;
    QLabel* server_time_label_ = nullptr;
    QLabel* summary_label_ = nullptr;
    QLabel* version_label_ = nullptr;
    OverviewPane* overview_ = nullptr;
    ProblemPane* problems_ = nullptr;
    QTabWidget* tabs_ = nullptr;
    AlarmLogView* alarm_view_ = nullptr;
    KorvelTray* tray_ = nullptr;
    PollerThread* poller_ = nullptr;
    VersionNotice* version_notice_ = nullptr;
    QPointer<LoginDialog> login_dialog_;
    std::set<QString> running_actions_;
    int busy_count_ = 0;
    std::unique_ptr<SoundSink> sound_;
    QLabel* user_label_ = nullptr;
    // Last: the calls end before the rest of the window goes.
    BackgroundCalls calls_;
};

} // namespace korvel
