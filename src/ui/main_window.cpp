#include "ui/main_window.h"

#include <algorithm>
#include <iterator>
#include <map>
#include <vector>

#include <QApplication>
#include <QCloseEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QStatusBar>
#include <QStyle>
#include <QToolBar>
#include <QVBoxLayout>

#include "core/error_boundary.h"
#include "core/icons.h"
#include "core/settings.h"
#include "core/version.h"
#include "ui/alarm_view.h"
#include "ui/chart_dialog.h"
#include "ui/dialogs.h"
#include "ui/login_dialog.h"
#include "ui/theme.h"
#include "ui/tray.h"
#include "ui/version_notice.h"

using namespace Qt::StringLiterals;

namespace korvel {

namespace {

constexpr int POLL_ERROR_MS = 10000;
constexpr int CLOSE_WAIT_MS = 3000;
constexpr int VIEW_SAVE_MS = 1000;
// The columns sized to their contents; "Utdata" stretches and "Flaggor" follows Qt's own fit.
constexpr int FITTED_COLUMNS[] = {0, 1, 3};
// "Namn" may take at most this share of the window's width, so that "Utdata" keeps room.
// The window's, not the view's: the first tree may arrive before the view has its size.
constexpr double NAME_SHARE_MAX = 0.4;
constexpr int NAME_WIDTH_MIN = 160;
constexpr int COLUMN_WIDTH_MAX = 400;
// How often the window looks whether the poller has gone quiet for too long.
constexpr int CONTACT_CHECK_MS = 1000;

// Sets a flag for the life of a scope and puts it back on every way out.
class FlagGuard {
public:
    explicit FlagGuard(bool& flag) : flag_(flag), previous_(flag) { flag_ = true; }
    ~FlagGuard() { flag_ = previous_; }
    Q_DISABLE_COPY_MOVE(FlagGuard)

private:
    bool& flag_;
    bool previous_;
};

bool may_operate(const json& user)
{
    const json& roles = jr::list(user, "roles");
    return std::any_of(roles.begin(), roles.end(),
                       [](const json& role) { return role == "admin" || role == "operator"; });
}

bool has_chart(const std::optional<Target>& target)
{
    return target && (target->kind == u"plugin"_s || target->kind == u"port"_s);
}

// Visits the first-column items depth first, a parent before its children, rows in order,
// until `visit` returns false. An explicit stack: a deep tree cannot exhaust the call stack.
template <typename Visit>
void walk_rows(const QStandardItemModel& model, Visit visit)
{
    std::vector<QStandardItem*> pending;
    const auto push_children = [&pending](QStandardItem* parent) {
        for (int row = parent->rowCount() - 1; row >= 0; --row) {
            if (QStandardItem* child = parent->child(row, 0)) {
                pending.push_back(child);
            }
        }
    };
    push_children(model.invisibleRootItem());
    while (!pending.empty()) {
        QStandardItem* item = pending.back();
        pending.pop_back();
        if (!visit(*item)) {
            return;
        }
        push_children(item);
    }
}

QString text_of(const json& payload, std::string_view key)
{
    return QString::fromStdString(jr::text_or(payload, key, ""));
}

int depth_of(const QStandardItem& item)
{
    int depth = 0;
    for (const QStandardItem* parent = item.parent(); parent != nullptr;
         parent = parent->parent()) {
        ++depth;
    }
    return depth;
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

    auto* toolbar = new QToolBar(this);
    toolbar->setMovable(false);
    addToolBar(toolbar);
    search_ = new QLineEdit(toolbar);
    search_->setPlaceholderText(u"Sök enhet, grupp eller check…"_s);
    search_->setClearButtonEnabled(true);
    connect(search_, &QLineEdit::textChanged, this, &MainWindow::apply_filter);
    connect(search_, &QLineEdit::returnPressed, this, &MainWindow::focus_tree);
    search_->installEventFilter(this);
    toolbar->addWidget(search_);
    auto* refresh_button = new QPushButton(u"Uppdatera nu"_s, toolbar);
    toolbar->addWidget(refresh_button);
    auto* settings_button = new QPushButton(u"Inställningar…"_s, toolbar);
    connect(settings_button, &QPushButton::clicked, this, &MainWindow::open_settings);
    toolbar->addWidget(settings_button);

    find_shortcut_ = new QShortcut(QKeySequence::Find, this);
    connect(find_shortcut_, &QShortcut::activated, this, &MainWindow::focus_search);

    server_time_label_ = new QLabel(this);
    summary_label_ = new QLabel(this);
    version_label_ = new QLabel(this);
    statusBar()->addWidget(server_time_label_);
    statusBar()->addPermanentWidget(summary_label_);
    statusBar()->addPermanentWidget(version_label_);

    model_ = new QStandardItemModel(this);
    proxy_ = new QSortFilterProxyModel(this);
    proxy_->setSourceModel(model_);
    proxy_->setRecursiveFilteringEnabled(true);
    proxy_->setFilterCaseSensitivity(Qt::CaseInsensitive);
    proxy_->setFilterKeyColumn(0);

    tree_ = new QTreeView(this);
    tree_->setModel(proxy_);
    tree_->setAlternatingRowColors(true);
    tree_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(tree_, &QTreeView::customContextMenuRequested, this, &MainWindow::context_menu);
    connect(tree_, &QTreeView::expanded, this, &MainWindow::remember_expanded);
    connect(tree_, &QTreeView::collapsed, this, &MainWindow::forget_expanded);
    connect(tree_, &QTreeView::doubleClicked, this, &MainWindow::on_double_click);
    tree_->installEventFilter(this);
    connect(tree_->header(), &QHeaderView::sectionResized, this,
            [this](int column) { on_section_resized(column); });
    connect(tree_->header(), &QHeaderView::sectionMoved, this, &MainWindow::save_view_soon);

    tabs_ = new QTabWidget(this);
    tabs_->addTab(tree_, u"Översikt"_s);
    alarm_view_ = new AlarmLogView(client_, tabs_);
    tabs_->addTab(alarm_view_, u"Larmlogg"_s);

    // Above the tabs, so that it shows on every one of them.
    contact_bar_ = new QLabel(this);
    contact_bar_->setWordWrap(true);
    contact_bar_->setTextFormat(Qt::PlainText);
    contact_bar_->setMargin(8);
    contact_bar_->setStyleSheet(
        u"QLabel { background: #374151; color: #ffffff; font-weight: bold; }"_s);
    contact_bar_->hide();
    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(contact_bar_);
    auto* login_frame = new QFrame(this);
    login_frame->setFrameShape(QFrame::StyledPanel);
    login_bar_ = login_frame;
    login_bar_->setObjectName(u"login_bar"_s);
    auto* login_bar_layout = new QHBoxLayout(login_bar_);
    login_bar_layout->addWidget(
        new QLabel(u"Inloggningen har gått ut. Övervakningen står still tills du loggar in igen."_s,
                   login_bar_),
        1);
    auto* login_button = new QPushButton(u"Logga in igen…"_s, login_bar_);
    login_button->setObjectName(u"login_again"_s);
    connect(login_button, &QPushButton::clicked, this, &MainWindow::offer_login);
    login_bar_layout->addWidget(login_button);
    login_bar_->hide();
    layout->addWidget(login_bar_);
    layout->addWidget(tabs_);
    setCentralWidget(central);

    tray_ = new KorvelTray(this, this);
    connect(tray_, &KorvelTray::quit_requested, this, &MainWindow::quit_app);
    tray_->show();

    poller_ = new PollerThread(std::make_unique<KorvelClient>(client_->base_url, client_->token),
                               get_refresh_seconds(), this);
    connect(poller_, &PollerThread::status_ready, this, &MainWindow::on_status,
            Qt::QueuedConnection);
    connect(poller_, &PollerThread::tree_ready, this, &MainWindow::on_tree, Qt::QueuedConnection);
    // A poll has succeeded when its second call, the tree, has.
    connect(poller_, &PollerThread::tree_ready, this, &MainWindow::on_poll_succeeded,
            Qt::QueuedConnection);
    connect(poller_, &PollerThread::poll_error, this, &MainWindow::on_error, Qt::QueuedConnection);
    connect(poller_, &PollerThread::auth_lost, this, &MainWindow::on_auth_lost,
            Qt::QueuedConnection);
    connect(refresh_button, &QPushButton::clicked, poller_, &PollerThread::refresh_now);
    poller_->start();

    // On the GUI thread, not in the poller: a call that stalls must not keep it from firing.
    contact_timer_.setInterval(CONTACT_CHECK_MS);
    connect(&contact_timer_, &QTimer::timeout, this, [this] { check_contact(Moment::now()); });
    contact_timer_.start();

    version_notice_ = new VersionNotice(this);
    set_server_version(server_version);

    restore_view();
    connect(tabs_, &QTabWidget::currentChanged, this, &MainWindow::on_tab_changed);
    on_tab_changed(tabs_->currentIndex());
}

// The poller, a child, ends its thread in its own destructor.
MainWindow::~MainWindow() = default;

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

bool MainWindow::eventFilter(QObject* watched, QEvent* event)
{
    // The new font is in effect once the event has passed; the widths are measured then.
    if (watched == tree_ && event->type() == QEvent::FontChange && !fit_pending_) {
        fit_pending_ = true;
        QTimer::singleShot(0, this, [this] {
            fit_pending_ = false;
            fit_columns();
        });
    }
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (watched == tree_ && (key == Qt::Key_Return || key == Qt::Key_Enter)) {
            activate_current();
            return true;
        }
        if (watched == search_ && key == Qt::Key_Escape) {
            search_->clear();
            focus_tree();
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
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

void MainWindow::on_status(const Payload& payload)
{
    update_status_labels(*payload);
    tray_->update_status(*payload);
    window_status_ = QString::fromStdString(jr::text_or(*payload, "status", "ok"));
    setWindowIcon(contact_.lost() ? no_contact_icon() : korvel_icon(window_status_));
}

void MainWindow::update_status_labels(const json& payload)
{
    if (jr::truthy(payload, "server_version")) {
        set_server_version(text_of(payload, "server_version"));
    }
    if (jr::truthy(payload, "server_time")) {
        server_time_text_ = u"servertid "_s + text_of(payload, "server_time");
        show_server_time();
    }
    const json& summary = jr::object(payload, "summary");
    const auto count = [&summary](std::string_view key) { return summary_count(summary, key); };
    summary_label_->setText(count("critical") + u" kritiska · "_s + count("warning")
                            + u" varningar · "_s + count("stale") + u" stale · "_s + count("ok")
                            + u" ok av "_s + count("total"));
}

void MainWindow::set_server_version(const QString& text)
{
    version_label_->setText(u"klient "_s + client_version() + u" · server "_s
                            + (text.isEmpty() ? u"?"_s : text));
    version_notice_->check_version(text);
}

void MainWindow::on_tree(const Payload& payload)
{
    const QModelIndex current = tree_->currentIndex();
    const QString current_key = current.isValid() ? key_at(current) : QString();
    QByteArray header_state;
    if (!first_tree_build_) {
        header_state = tree_->header()->saveState();
    }

    build_tree_model(*payload, model_);

    QHeaderView* header = tree_->header();
    {
        const FlagGuard guard(programmatic_resize_);
        if (!header_state.isEmpty()) {
            header->restoreState(header_state);
        } else {
            first_tree_build_ = false;
            // Widths the user left at the last quit are the user's; otherwise fit the contents.
            if (!saved_header_.isEmpty() && header->restoreState(saved_header_)) {
                hand_sized_columns_.insert(std::begin(FITTED_COLUMNS), std::end(FITTED_COLUMNS));
            }
            saved_header_.clear();
        }
        header->setStretchLastSection(false);
        header->setSectionResizeMode(2, QHeaderView::Stretch);
        header->setSectionResizeMode(4, QHeaderView::ResizeToContents);
    }
    if (header_state.isEmpty()) {
        fit_columns();
    }

    if (!search_->text().trimmed().isEmpty()) {
        const FlagGuard guard(programmatic_expand_);
        tree_->expandAll();
    } else {
        restore_expanded();
    }
    if (!current_key.isEmpty()) {
        restore_current(current_key);
    }
}

void MainWindow::on_error(const QString& message)
{
    statusBar()->showMessage(u"Fel: "_s + display_text(message), POLL_ERROR_MS);
    lose_contact(message);
}

void MainWindow::lose_contact(const QString& reason)
{
    show_contact(contact_.failed(reason));
}

void MainWindow::on_poll_succeeded()
{
    show_contact(contact_.succeeded(Moment::now()));
}

void MainWindow::check_contact(const Moment& now)
{
    show_contact(contact_.check(now, contact_allowance(poller_->interval())));
}

void MainWindow::show_contact(ContactChange change)
{
    if (contact_.lost()) {
        // Shown again on every failure: the reason may have changed.
        contact_bar_->setText(no_contact_bar_text(contact_, QDateTime::currentDateTime()));
        contact_bar_->setToolTip(contact_.reason());
        contact_bar_->show();
        tray_->set_out_of_contact(no_contact_tooltip(contact_));
        setWindowIcon(no_contact_icon());
    } else if (change == ContactChange::Regained) {
        contact_bar_->hide();
        tray_->set_in_contact();
        setWindowIcon(korvel_icon(window_status_));
    }
    show_server_time();
    if (change != ContactChange::None) {
        tray_->show_notice(contact_notice(change == ContactChange::Lost, contact_.reason()),
                           change == ContactChange::Lost ? QSystemTrayIcon::Warning
                                                         : QSystemTrayIcon::Information);
    }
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
    statusBar()->showMessage(u"Fel: Inloggningen har gått ut"_s);
    lose_contact(u"Inloggningen har gått ut"_s);
    login_bar_->show();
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
    login_bar_->hide();
    statusBar()->clearMessage();
    set_server_version(text_of(login_result, "server_version"));
    poller_->restart(std::make_unique<KorvelClient>(client_->base_url, client_->token));
}

QStandardItem* MainWindow::item_at(const QModelIndex& view_index) const
{
    return model_->itemFromIndex(proxy_->mapToSource(view_index).siblingAtColumn(0));
}

QString MainWindow::key_at(const QModelIndex& view_index) const
{
    const QStandardItem* item = item_at(view_index);
    return item ? item->data(ROLE_KEY).toString() : QString();
}

std::optional<Target> MainWindow::target_at(const QModelIndex& view_index) const
{
    const QStandardItem* item = item_at(view_index);
    if (!item) {
        return std::nullopt;
    }
    const QVariant target = item->data(ROLE_TARGET);
    if (target.metaType() != QMetaType::fromType<Target>()) {
        return std::nullopt;
    }
    return target.value<Target>();
}

void MainWindow::remember_expanded(const QModelIndex& view_index)
{
    if (programmatic_expand_) {
        return;
    }
    const QString key = key_at(view_index);
    if (!key.isEmpty()) {
        expanded_keys_.insert(key);
        save_view_soon();
    }
}

void MainWindow::forget_expanded(const QModelIndex& view_index)
{
    if (programmatic_expand_) {
        return;
    }
    const QString key = key_at(view_index);
    if (!key.isEmpty()) {
        expanded_keys_.erase(key);
        save_view_soon();
    }
}

void MainWindow::fit_columns()
{
    if (model_->columnCount() == 0) {
        return;
    }
    const QFontMetrics metrics(tree_->font());
    const int icon = tree_->style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, tree_);
    // Room for the cell's margins and the focus frame around the text.
    const int padding = 2 * tree_->style()->pixelMetric(QStyle::PM_FocusFrameHMargin) + 16;
    std::map<int, int> widths;
    walk_rows(*model_, [&](const QStandardItem& first) {
        const int depth = depth_of(first) + (tree_->rootIsDecorated() ? 1 : 0);
        widths[0] = std::max(widths[0], depth * tree_->indentation() + icon + padding
                                            + metrics.horizontalAdvance(first.text()));
        const QModelIndex index = first.index();
        for (const int column : {1, 3}) {
            const QString text = index.siblingAtColumn(column).data().toString();
            widths[column] = std::max(widths[column], metrics.horizontalAdvance(text) + padding
                                                          + (column == 1 ? icon : 0));
        }
        return true;
    });
    QHeaderView* header = tree_->header();
    const int name_max = std::max(NAME_WIDTH_MIN, static_cast<int>(width() * NAME_SHARE_MAX));
    const FlagGuard guard(programmatic_resize_);
    for (const int column : FITTED_COLUMNS) {
        if (hand_sized_columns_.contains(column)) {
            continue;
        }
        const int least =
            std::max(header->sectionSizeHint(column), column == 0 ? NAME_WIDTH_MIN : 0);
        const int most = column == 0 ? name_max : COLUMN_WIDTH_MAX;
        tree_->setColumnWidth(column, std::clamp(widths[column], least, std::max(least, most)));
    }
}

void MainWindow::on_section_resized(int column)
{
    if (programmatic_resize_) {
        return;
    }
    if (std::find(std::begin(FITTED_COLUMNS), std::end(FITTED_COLUMNS), column)
        != std::end(FITTED_COLUMNS)) {
        hand_sized_columns_.insert(column);
        save_view_soon();
    }
}

void MainWindow::on_tab_changed(int index)
{
    // The field filters the tree alone; on another tab it would filter what nobody sees.
    search_->setEnabled(tabs_->widget(index) == tree_);
    save_view_soon();
}

void MainWindow::restore_view()
{
    for (const QString& key : get_overview_expanded()) {
        expanded_keys_.insert(key);
    }
    saved_header_ = get_overview_header();
    const QByteArray geometry = get_window_geometry();
    if (geometry.isEmpty() || !restoreGeometry(geometry)) {
        resize(1150, 720);
    }
    const QString tab = get_window_tab();
    for (int index = 0; index < tabs_->count(); ++index) {
        if (!tab.isEmpty() && tabs_->tabText(index) == tab) {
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
    set_overview_expanded(QStringList(expanded_keys_.begin(), expanded_keys_.end()));
    // Before the first tree there is no header of the user's yet: keep the last run's.
    if (!first_tree_build_) {
        set_overview_header(tree_->header()->saveState());
    }
    set_window_geometry(saveGeometry());
    set_window_tab(tabs_->tabText(tabs_->currentIndex()));
}

void MainWindow::restore_expanded()
{
    const FlagGuard guard(programmatic_expand_);
    walk_rows(*model_, [this](const QStandardItem& item) {
        if (expanded_keys_.contains(item.data(ROLE_KEY).toString())) {
            tree_->setExpanded(proxy_->mapFromSource(item.index()), true);
        }
        return true;
    });
}

void MainWindow::restore_current(const QString& key)
{
    QModelIndex found;
    walk_rows(*model_, [&](const QStandardItem& item) {
        if (item.data(ROLE_KEY).toString() != key) {
            return true;
        }
        found = item.index();
        return false;
    });
    const QModelIndex view_index = proxy_->mapFromSource(found);
    if (!view_index.isValid()) {
        return;
    }
    const FlagGuard guard(programmatic_expand_);
    tree_->setCurrentIndex(view_index);
    tree_->scrollTo(view_index);
}

void MainWindow::apply_filter(const QString& text)
{
    const QString trimmed = text.trimmed();
    proxy_->setFilterFixedString(trimmed);
    {
        const FlagGuard guard(programmatic_expand_);
        if (trimmed.isEmpty()) {
            tree_->collapseAll();
        } else {
            tree_->expandAll();
        }
    }
    if (trimmed.isEmpty()) {
        restore_expanded();
    }
}

void MainWindow::focus_search()
{
    search_->setFocus(Qt::ShortcutFocusReason);
    search_->selectAll();
}

void MainWindow::focus_tree()
{
    tree_->setFocus(Qt::ShortcutFocusReason);
    if (tree_->currentIndex().isValid()) {
        return;
    }
    const QModelIndex first = proxy_->index(0, 0);
    if (first.isValid()) {
        tree_->setCurrentIndex(first);
    }
}

void MainWindow::activate_current()
{
    const QModelIndex current = tree_->currentIndex();
    if (!current.isValid()) {
        return;
    }
    const std::optional<Target> target = target_at(current);
    if (has_chart(target)) {
        chart(*target);
        return;
    }
    const QModelIndex row = current.siblingAtColumn(0);
    tree_->setExpanded(row, !tree_->isExpanded(row));
}

void MainWindow::on_double_click(const QModelIndex& view_index)
{
    const std::optional<Target> target = target_at(view_index);
    if (has_chart(target)) {
        chart(*target);
    }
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
    dialog.save();
    apply_saved_theme();
    apply_saved_font();
    alarm_view_->reload();
    poller_->set_interval(get_refresh_seconds());
    poller_->refresh_now();
}

} // namespace korvel
