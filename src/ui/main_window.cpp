#include "ui/main_window.h"

#include <algorithm>

#include <QApplication>
#include <QCloseEvent>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QStatusBar>
#include <QToolBar>
#include <QVBoxLayout>

#include "core/error_boundary.h"
#include "core/icons.h"
#include "core/plain_text.h"
#include "core/settings.h"
#include "core/version.h"
#include "ui/alarm_view.h"
#include "ui/chart_dialog.h"
#include "ui/contact_bar.h"
#include "ui/dialogs.h"
#include "ui/login_dialog.h"
#include "ui/overview_pane.h"
#include "ui/plain_text.h"
#include "ui/problem_pane.h"
#include "ui/status_bar.h"
#include "ui/theme.h"
#include "ui/tray.h"
#include "ui/version_notice.h"

using namespace Qt::StringLiterals;

namespace korvel {

namespace {

constexpr int POLL_ERROR_MS = 10000;
constexpr QStringView POLL_ERROR_PREFIX = u"Fel: ";
constexpr int CLOSE_WAIT_MS = 3000;
constexpr int VIEW_SAVE_MS = 1000;
// How often the window looks whether the poller has gone quiet for too long.
constexpr int CONTACT_CHECK_MS = 1000;

bool may_operate(const json& user)
{
    const json& roles = jr::list(user, "roles");
    return std::any_of(roles.begin(), roles.end(),
                       [](const json& role) { return role == "admin" || role == "operator"; });
}

QString text_of(const json& payload, std::string_view key)
{
    return QString::fromStdString(jr::text_or(payload, key, ""));
}

// A tab as the settings remember it: its title without the count that some titles carry
// ("Problem (7)" is "Problem"), so that the choice survives a changed count.
QString tab_name(const QTabWidget& tabs, int index)
{
    QString title = tabs.tabText(index);
    const qsizetype count_start = title.lastIndexOf(u" ("_s);
    if (count_start > 0 && title.endsWith(u')')) {
        title.truncate(count_start);
    }
    return title;
}

} // namespace

MainWindow::MainWindow(std::shared_ptr<KorvelClient> client, const json& user,
                       const QString& server_version)
    : client_(std::move(client)), can_operate_(may_operate(user))
{
    setWindowTitle(u"Korvel – "_s + QString::fromStdString(client_->base_url));
    setWindowIcon(korvel_icon(u"ok"_s));
    resize(1150, 720);
    view_save_timer_ = new QTimer(this);
    view_save_timer_->setSingleShot(true);
    view_save_timer_->setInterval(VIEW_SAVE_MS);
    connect(view_save_timer_, &QTimer::timeout, this, &MainWindow::save_view);

    // The window's commands, with their keys; the tool bar repeats the common ones.
    QMenu* program_menu = menuBar()->addMenu(u"&Arkiv"_s);
    QAction* refresh = program_menu->addAction(u"Uppdatera nu"_s);
    refresh->setShortcuts({QKeySequence(Qt::Key_F5), QKeySequence(Qt::CTRL | Qt::Key_R)});
    connect(refresh, &QAction::triggered, this, [this] { poller_->refresh_now(); });
    QAction* settings = program_menu->addAction(u"Inställningar…"_s);
    connect(settings, &QAction::triggered, this, &MainWindow::open_settings);
    program_menu->addSeparator();
    connect(program_menu->addAction(u"Logga ut"_s), &QAction::triggered, this,
            &MainWindow::log_out);
    program_menu->addSeparator();
    QAction* quit = program_menu->addAction(u"Avsluta"_s);
    quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    quit->setMenuRole(QAction::QuitRole);
    connect(quit, &QAction::triggered, this, &MainWindow::quit_app);

    auto* toolbar = new QToolBar(this);
    toolbar->setMovable(false);
    addToolBar(toolbar);
    auto* refresh_button = new QPushButton(u"Uppdatera nu"_s, toolbar);
    connect(refresh_button, &QPushButton::clicked, refresh, &QAction::trigger);
    toolbar->addWidget(refresh_button);
    auto* settings_button = new QPushButton(u"Inställningar…"_s, toolbar);
    connect(settings_button, &QPushButton::clicked, settings, &QAction::trigger);
    toolbar->addWidget(settings_button);

    find_shortcut_ = new QShortcut(QKeySequence::Find, this);
    connect(find_shortcut_, &QShortcut::activated, this, &MainWindow::focus_search);

    // The server writes the time, the counts and its version; a message that does not fit
    // before them is cut.
    setStatusBar(new StatusBar(this));
    server_time_label_ = plain_label(new QLabel(this));
    user_label_ = plain_label(new QLabel(this));
    summary_label_ = plain_label(new QLabel(this));
    version_label_ = plain_label(new QLabel(this));
    statusBar()->addWidget(server_time_label_);
    statusBar()->addPermanentWidget(user_label_);
    statusBar()->addPermanentWidget(summary_label_);
    statusBar()->addPermanentWidget(version_label_);
    show_user(user);

    overview_ = new OverviewPane(this);
    connect(overview_, &OverviewPane::chart_requested, this, &MainWindow::chart);
    connect(overview_, &OverviewPane::view_changed, this, &MainWindow::save_view_soon);
    connect(overview_, &OverviewPane::menu_requested, this,
            [this](const RowInfo& clicked, const std::vector<RowInfo>& selected,
                   const QPoint& position) { run_menu(clicked, selected, position, false); });

    problems_ = new ProblemPane(this);
    connect(problems_, &ProblemPane::chart_requested, this, &MainWindow::chart);
    connect(problems_, &ProblemPane::title_changed, this, &MainWindow::update_problem_title);
    connect(problems_, &ProblemPane::view_changed, this, &MainWindow::save_view_soon);
    connect(problems_, &ProblemPane::menu_requested, this,
            [this](const RowInfo& clicked, const std::vector<RowInfo>& selected,
                   const QPoint& position) { run_menu(clicked, selected, position, true); });

    tabs_ = new QTabWidget(this);
    tabs_->addTab(overview_, u"Översikt"_s);
    tabs_->addTab(problems_, QString());
    update_problem_title();
    alarm_view_ = new AlarmLogView(client_, tabs_);
    tabs_->addTab(alarm_view_, u"Larmlogg"_s);

    contact_bar_ = new ContactBar(this);
    connect(contact_bar_, &ContactBar::login_requested, this, &MainWindow::offer_login);
    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(contact_bar_);
    layout->addWidget(tabs_);
    setCentralWidget(central);

    tray_ = new KorvelTray(this, this);
    tray_->set_can_operate(can_operate_);
    connect(tray_, &KorvelTray::quit_requested, this, &MainWindow::quit_app);
    connect(tray_, &KorvelTray::notice_clicked, this, &MainWindow::show_problems);
    connect(tray_, &KorvelTray::acknowledge_requested, this, &MainWindow::acknowledge_problems);
    connect(tray_, &KorvelTray::problems_requested, this, [this] { show_problems({}); });
    connect(tray_, &KorvelTray::refresh_requested, refresh, &QAction::trigger);
    connect(tray_, &KorvelTray::logout_requested, this, &MainWindow::log_out);
    tray_->show();
    sound_ = make_system_sound();

    poller_ = new PollerThread(std::make_unique<KorvelClient>(client_->base_url, client_->token),
                               get_refresh_seconds(), get_alarm_on_soft(), this);
    connect(poller_, &PollerThread::status_ready, this, &MainWindow::on_status,
            Qt::QueuedConnection);
    connect(poller_, &PollerThread::tree_ready, this, &MainWindow::on_tree_ready,
            Qt::QueuedConnection);
    // Contact counts polls that succeeded, not trees that changed.
    connect(poller_, &PollerThread::poll_succeeded, this, &MainWindow::on_poll_succeeded,
            Qt::QueuedConnection);
    connect(poller_, &PollerThread::poll_error, this, &MainWindow::on_error, Qt::QueuedConnection);
    connect(poller_, &PollerThread::auth_lost, this, &MainWindow::on_auth_lost,
            Qt::QueuedConnection);
    poller_->start();
    ask_who();

    // On the GUI thread, not in the poller: a call that stalls must not keep it from firing.
    contact_timer_.setInterval(CONTACT_CHECK_MS);
    connect(&contact_timer_, &QTimer::timeout, this, [this] { check_contact(Moment::now()); });
    contact_timer_.start();

    version_notice_ = new VersionNotice(this);
    set_server_version(server_version);

    restore_view();
    connect(tabs_, &QTabWidget::currentChanged, this, &MainWindow::on_tab_changed);
}

// The poller, a child, ends its thread in its own destructor.
MainWindow::~MainWindow()
{
    // The tabs outlive this class's members (the widget base deletes them), and their
    // signals while they go must not reach a half-destroyed window.
    tabs_->disconnect(this);
}

void MainWindow::bring_to_front()
{
    showNormal();
    raise();
    activateWindow();
}

void MainWindow::quit_app()
{
    really_quit_ = true;
    tray_->hide();
    close();
    QApplication::quit();
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    if (tray_->isVisible() && !really_quit_) {
        event->ignore();
        hide();
        return;
    }
    save_view();
    poller_->stop();
    if (!poller_->wait(CLOSE_WAIT_MS)) {
        // A call is stuck in a slow server: cut it short rather than leave a running thread.
        poller_->abort_calls();
        poller_->wait();
    }
    event->accept();
}

void MainWindow::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    save_view_soon();
}

void MainWindow::moveEvent(QMoveEvent* event)
{
    QMainWindow::moveEvent(event);
    save_view_soon();
}

void MainWindow::on_status(const StatusDigestPtr& digest)
{
    update_status_labels(*digest);
    // Announced when the poll has ended, together with what it says about the contact.
    poll_alarms_ = tray_->update_status(*digest);
    if (!window_status_shown_ || digest->overall_status != window_status_) {
        window_status_shown_ = true;
        window_status_ = digest->overall_status;
        setWindowIcon(contact_.lost() ? no_contact_icon() : korvel_icon(window_status_));
    }
    problems_->apply(*digest);
}

void MainWindow::update_status_labels(const StatusDigest& digest)
{
    if (digest.server_version && *digest.server_version != server_version_) {
        set_server_version(*digest.server_version);
    }
    if (digest.server_time) {
        server_time_text_ = u"servertid "_s + *digest.server_time;
        show_server_time();
    }
    if (summary_label_->text() != digest.summary_text) {
        summary_label_->setText(digest.summary_text);
        tray_->set_counts(digest.summary_text);
    }
}

void MainWindow::show_user(const json& user)
{
    const QString name = text_of(user, "username");
    if (!name.isEmpty()) {
        user_name_ = name; // also what a new login is filled in with
    }
    user_label_->setText(name.isEmpty() ? QString() : u"Inloggad som "_s + name);
}

void MainWindow::ask_who()
{
    // A client of its own, as for every call that the window's actions do not make.
    calls_.start(
        this, std::make_shared<KorvelClient>(client_->base_url, client_->token),
        [](KorvelClient& client) { return client.me(); },
        [this](const json& answer) {
            // The server's word on whose token this is; a name it leaves out changes nothing.
            if (!text_of(jr::object(answer, "user"), "username").isEmpty()) {
                show_user(jr::object(answer, "user"));
            }
        },
        // The poller reports a server that is away or a token that is refused.
        [](const Failure&) {});
}

void MainWindow::set_server_version(const QString& text)
{
    server_version_ = text;
    version_label_->setText(u"klient "_s + client_version() + u" · server "_s
                            + (text.isEmpty() ? u"?"_s : text));
    version_notice_->check_version(text);
}

void MainWindow::on_tree_ready()
{
    if (std::optional<PreparedTree> tree = poller_->take_tree()) {
        set_tree_records(std::move(tree->records));
        overview_->show_tree(tree->update);
        tree.reset();
        poller_->tree_shown(); // the tree before goes on the poller's thread
    }
}

void MainWindow::set_tree_records(std::shared_ptr<const TreeRecords> records)
{
    // The overview's tooltips read the tree's records by key.
    std::shared_ptr<const TreeRecords> old = overview_->set_records(std::move(records));
    poller_->release(std::move(old));
}

void MainWindow::on_error(const QString& message)
{
    statusBar()->showMessage(POLL_ERROR_PREFIX + display_text(message), POLL_ERROR_MS);
    lose_contact(message);
}

void MainWindow::lose_contact(const QString& reason)
{
    end_poll(contact_.failed(reason));
}

void MainWindow::on_poll_succeeded()
{
    end_poll(contact_.succeeded(Moment::now()));
}

void MainWindow::end_poll(ContactChange change)
{
    show_contact(change);
    announce(change);
}

void MainWindow::check_contact(const Moment& now)
{
    const ContactChange change = contact_.check(now, contact_allowance(poller_->interval()));
    show_contact(change);
    if (change != ContactChange::None) {
        announce(change);
    }
}

void MainWindow::announce(ContactChange change)
{
    const std::optional<TrayNotice> alarms = std::exchange(poll_alarms_, std::nullopt);
    // Read anew: a changed setting is heard from the next poll on.
    if (const std::optional<QString> sound = poll_sound(get_alarm_sound(), change, alarms)) {
        sound_->play(*sound);
    }
    if (const std::optional<TrayNotice> notice = poll_notice(change, contact_.reason(), alarms)) {
        tray_->show_notice(*notice);
    }
}

void MainWindow::show_contact(ContactChange change)
{
    if (contact_.lost()) {
        // Shown again on every failure: the reason may have changed.
        contact_bar_->show_lost(no_contact_bar_text(contact_, QDateTime::currentDateTime()),
                                contact_.reason());
        tray_->set_out_of_contact(no_contact_tooltip(contact_));
        setWindowIcon(no_contact_icon());
    } else if (change == ContactChange::Regained) {
        // The failure that the status bar still shows is over.
        if (statusBar()->currentMessage().startsWith(POLL_ERROR_PREFIX)) {
            statusBar()->clearMessage();
        }
        contact_bar_->show_in_contact();
        tray_->set_in_contact();
        setWindowIcon(korvel_icon(window_status_));
    }
    show_server_time();
}

void MainWindow::show_server_time()
{
    // Greyed and marked: the tree and the counts are the last known state, not the current one.
    server_time_label_->setEnabled(!contact_.lost());
    if (contact_.lost() && !server_time_text_.isEmpty()) {
        server_time_label_->setText(server_time_text_ + u" (inaktuell)"_s);
    } else {
        server_time_label_->setText(server_time_text_);
    }
}

void MainWindow::on_auth_lost()
{
    clear_token();
    show_login_lost();
}

void MainWindow::show_login_lost()
{
    const QString reason = u"Inloggningen har gått ut"_s;
    statusBar()->showMessage(POLL_ERROR_PREFIX + reason);
    lose_contact(reason);
    contact_bar_->show_login_lost();
}

void MainWindow::offer_login()
{
    if (login_dialog_) {
        login_dialog_->raise();
        login_dialog_->activateWindow();
        return;
    }
    // Non-modal: the window, the tray and "Avsluta" keep working while it is open.
    login_dialog_ = new LoginDialog(this);
    login_dialog_->setAttribute(Qt::WA_DeleteOnClose);
    login_dialog_->set_username(user_name_);
    connect(login_dialog_, &QDialog::accepted, this,
            [this, dialog = login_dialog_] { resume(dialog->client, dialog->login_result); });
    login_dialog_->show();
}

void MainWindow::resume(std::shared_ptr<KorvelClient> client, const json& login_result)
{
    // As after a start: the new login's client, rights and server, and the poller again.
    client_ = std::move(client);
    can_operate_ = may_operate(jr::object(login_result, "user"));
    setWindowTitle(u"Korvel – "_s + QString::fromStdString(client_->base_url));
    alarm_view_->set_client(client_);
    tray_->set_can_operate(can_operate_);
    show_user(jr::object(login_result, "user"));
    contact_bar_->hide_login_lost();
    statusBar()->clearMessage();
    set_server_version(text_of(login_result, "server_version"));
    poller_->restart(std::make_unique<KorvelClient>(client_->base_url, client_->token));
}

void MainWindow::log_out()
{
    if (login_dialog_) {
        offer_login(); // logged out already: the dialog comes to the front
        return;
    }
    // The server forgets the token too, off the GUI thread; a client of its own, since the
    // call clears the token of the client it is made on.
    calls_.start(
        this, std::make_shared<KorvelClient>(client_->base_url, client_->token),
        [](KorvelClient& client) { client.logout(); }, [] {}, [](const Failure&) {});
    clear_token();
    poller_->suspend();
    // Out of contact on purpose: no notice says so.
    const QString reason = u"Utloggad"_s;
    show_contact(contact_.failed(reason));
    poll_alarms_.reset();
    statusBar()->showMessage(reason);
    user_label_->clear();
    contact_bar_->show_login_lost(true);
    offer_login();
}

void MainWindow::on_tab_changed()
{
    save_view_soon();
}

void MainWindow::restore_view()
{
    overview_->restore_view(get_overview_expanded(), get_overview_header());
    problems_->restore_view(get_problem_sort(), get_problem_statuses());
    const QByteArray geometry = get_window_geometry();
    if (geometry.isEmpty() || !restoreGeometry(geometry)) {
        resize(1150, 720);
    }
    const QString tab = get_window_tab();
    for (int index = 0; index < tabs_->count(); ++index) {
        if (!tab.isEmpty() && tab_name(*tabs_, index) == tab) {
            tabs_->setCurrentIndex(index);
            break;
        }
    }
    view_save_timer_->stop(); // restoring is no change of the user's
}

void MainWindow::save_view_soon()
{
    if (!view_save_timer_->isActive()) {
        view_save_timer_->start();
    }
}

void MainWindow::save_view()
{
    view_save_timer_->stop();
    // Before the first tree there is no header of the user's yet: the last run's is kept.
    set_saved_view(SavedView{overview_->expanded_keys(), overview_->header_state(), saveGeometry(),
                             tab_name(*tabs_, tabs_->currentIndex()), problems_->sort_text(),
                             problems_->shown_statuses()});
}

void MainWindow::focus_search()
{
    QWidget* tab = tabs_->currentWidget();
    if (tab == overview_) {
        overview_->focus_search();
    } else if (tab == problems_) {
        problems_->focus_search();
    } else if (tab == alarm_view_) {
        alarm_view_->focus_search();
    }
}

void MainWindow::update_problem_title()
{
    tabs_->setTabText(tabs_->indexOf(problems_), problems_->title());
}

void MainWindow::show_in_overview(const QString& key)
{
    tabs_->setCurrentWidget(overview_);
    if (!overview_->show_row(key)) {
        statusBar()->showMessage(u"Raden finns inte i översikten"_s, 5000);
    }
}

void MainWindow::show_problems(const QStringList& keys)
{
    bring_to_front();
    tabs_->setCurrentWidget(problems_);
    problems_->select(keys);
}

void MainWindow::chart(const Target& target)
{
    auto client = std::make_shared<KorvelClient>(client_->base_url, client_->token);
    auto* dialog = new ChartDialog(std::move(client), target, this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->show();
}

void MainWindow::open_settings()
{
    SettingsDialog dialog(this);
    if (dialog.exec() != QDialog::Accepted) {
        return;
    }
    if (!dialog.save()) {
        message_box(this, QMessageBox::Warning, u"Korvel"_s,
                    u"Inställningarna kunde inte sparas. Kontrollera att disken inte är "
                    u"full och att du får skriva i inställningsmappen."_s);
    }
    apply_saved_theme();
    apply_saved_font();
    overview_->rebuild_next(); // every row in the colours now in force
    alarm_view_->reload();
    poller_->set_interval(get_refresh_seconds());
    poller_->set_alarm_on_soft(get_alarm_on_soft());
    poller_->refresh_now();
}

} // namespace korvel
