#include "ui/main_window.h"

#include <algorithm>
#include <iterator>
#include <map>
#include <vector>

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QFrame>
#include <QHBoxLayout>
#include <QHash>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QStatusBar>
#include <QStyle>
#include <QToolBar>
#include <QVBoxLayout>

#include "core/error_boundary.h"
#include "core/icons.h"
#include "core/plain_text.h"
#include "core/settings.h"
#include "core/version.h"
#include "ui/alarm_view.h"
#include "ui/chart_dialog.h"
#include "ui/dialogs.h"
#include "ui/login_dialog.h"
#include "ui/plain_text.h"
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

// The model's first row (in walking order) with the row key `key`; invalid when none has it.
QModelIndex row_with_key(const QStandardItemModel& model, const QString& key)
{
    QModelIndex found;
    walk_rows(model, [&](const QStandardItem& item) {
        if (item.data(ROLE_KEY).toString() != key) {
            return true;
        }
        found = item.index();
        return false;
    });
    return found;
}

// The overview's view. While a refresh applies its changes, changed cells only mark the view
// for one repaint: a tree view looks each changed row up among all rows it lays out, which
// for thousands of changes in a fully opened large tree takes seconds. Every row is one line
// of text, so a change never alters a row's height.
class OverviewTree final : public QTreeView {
public:
    explicit OverviewTree(QWidget* parent) : QTreeView(parent)
    {
        // A column sized to its contents measures this many rows around the visible ones at
        // every layout of the rows; Qt's 1,000 cost tens of ms per refresh and keystroke.
        header()->setResizeContentsPrecision(RESIZE_PRECISION);
    }

    void begin_refresh() { refreshing_ = true; }
    // `rows_removed`: rows went in one change of layout. The view then lets go of the open
    // rows among them, as it does after a removal of rows, instead of keeping them for good.
    void end_refresh(bool rows_removed)
    {
        refreshing_ = false;
        if (rows_removed) {
            rowsRemoved(QModelIndex(), 0, 0);
        }
        if (changed_) {
            changed_ = false;
            viewport()->update();
        }
    }

protected:
    void dataChanged(const QModelIndex& top_left, const QModelIndex& bottom_right,
                     const QList<int>& roles) override
    {
        if (refreshing_) {
            changed_ = true;
            return;
        }
        QTreeView::dataChanged(top_left, bottom_right, roles);
    }

private:
    static constexpr int RESIZE_PRECISION = 100;

    bool refreshing_ = false;
    bool changed_ = false;
};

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

// The widths of texts in one font, for fitting columns to a large tree. Shaping a text is
// the costly part, and such a tree holds few kinds of text: status words, check names, and
// names, addresses and times that differ only in their digits. Where the font's digits are
// equally wide (tabular figures, the rule in interface fonts), texts that differ only in
// their digits are as wide as each other: the first few of each kind are measured to confirm
// it, and a kind whose widths differ is measured text by text.
class TextWidths {
public:
    explicit TextWidths(const QFont& font) : metrics_(font), tabular_(equal_digits(font)) {}

    int of(const QString& text)
    {
        if (const auto known = widths_.constFind(text); known != widths_.constEnd()) {
            return *known;
        }
        if (!tabular_ || !has_digit(text)) {
            return measured(text);
        }
        // The text with each digit as 0, in room reused from text to text.
        pattern_.resize(text.size());
        std::transform(text.begin(), text.end(), pattern_.begin(),
                       [](QChar c) { return is_digit(c) ? QChar(u'0') : c; });
        Kind& kind = kinds_[pattern_];
        if (kind.confirmed >= CONFIRMATIONS) {
            return kind.width;
        }
        const int width = measured(text);
        if (kind.mixed) {
            return width;
        }
        if (kind.confirmed > 0 && width != kind.width) {
            kind.mixed = true;
        } else {
            kind.width = width;
            ++kind.confirmed;
        }
        return width;
    }

private:
    static constexpr int CONFIRMATIONS = 8;

    struct Kind {
        int width = 0;
        int confirmed = 0;
        bool mixed = false;
    };

    static bool is_digit(QChar c) { return c >= u'0' && c <= u'9'; }

    static bool has_digit(const QString& text)
    {
        return std::any_of(text.begin(), text.end(), is_digit);
    }

    static bool equal_digits(const QFont& font)
    {
        const QFontMetricsF metrics(font);
        const qreal zero = metrics.horizontalAdvance(u'0');
        for (char16_t digit = u'1'; digit <= u'9'; ++digit) {
            if (metrics.horizontalAdvance(QChar(digit)) != zero) {
                return false;
            }
        }
        return true;
    }

    int measured(const QString& text)
    {
        const int width = metrics_.horizontalAdvance(text);
        widths_.insert(text, width);
        return width;
    }

    QFontMetrics metrics_;
    bool tabular_;
    QHash<QString, int> widths_;
    QHash<QString, Kind> kinds_;
    QString pattern_;
};

} // namespace

MainWindow::MainWindow(std::shared_ptr<KorvelClient> client, const json& user,
                       const QString& server_version)
    : client_(std::move(client)), can_operate_(may_operate(user)),
      user_name_(text_of(user, "username"))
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

    // The server writes the time, the counts and its version.
    server_time_label_ = plain_label(new QLabel(this));
    summary_label_ = plain_label(new QLabel(this));
    version_label_ = plain_label(new QLabel(this));
    statusBar()->addWidget(server_time_label_);
    statusBar()->addPermanentWidget(summary_label_);
    statusBar()->addPermanentWidget(version_label_);

    model_ = new QStandardItemModel(this);
    proxy_ = new OverviewFilter(this);
    proxy_->setSourceModel(model_);
    tree_updater_ = std::make_unique<TreeModelUpdater>(*model_);

    tree_ = new OverviewTree(this);
    // Every row is one line of text: the view need not ask each row for its height.
    tree_->setUniformRowHeights(true);
    tree_->setModel(proxy_);
    tree_->setAlternatingRowColors(true);
    tree_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    tree_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(tree_, &QTreeView::customContextMenuRequested, this, &MainWindow::context_menu);
    connect(tree_, &QTreeView::expanded, this, &MainWindow::remember_expanded);
    connect(tree_, &QTreeView::collapsed, this, &MainWindow::forget_expanded);
    connect(tree_, &QTreeView::doubleClicked, this, &MainWindow::on_double_click);
    tree_->installEventFilter(this);
    connect(tree_->header(), &QHeaderView::sectionResized, this,
            [this](int column) { on_section_resized(column); });
    connect(tree_->header(), &QHeaderView::sectionMoved, this, &MainWindow::save_view_soon);

    problems_ = new ProblemModel(this);
    problem_filter_ = new ProblemFilter(*problems_, this);
    problem_tab_ = new QWidget(this);
    auto* problem_layout = new QVBoxLayout(problem_tab_);
    problem_layout->setContentsMargins(0, 0, 0, 0);
    show_handled_ = new QCheckBox(u"Visa även hanterade"_s, problem_tab_);
    connect(show_handled_, &QCheckBox::toggled, problem_filter_, &ProblemFilter::set_show_handled);
    problem_layout->addWidget(show_handled_);
    problem_view_ = new QTreeView(problem_tab_);
    problem_view_->setModel(problem_filter_);
    problem_view_->setRootIsDecorated(false);
    problem_view_->setItemsExpandable(false);
    problem_view_->setUniformRowHeights(true);
    problem_view_->setAlternatingRowColors(true);
    problem_view_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    problem_view_->setSelectionBehavior(QAbstractItemView::SelectRows);
    problem_view_->setContextMenuPolicy(Qt::CustomContextMenu);
    problem_view_->setColumnWidth(0, 110);
    problem_view_->setColumnWidth(1, 170);
    problem_view_->setColumnWidth(2, 170);
    problem_view_->setColumnWidth(4, 170);
    problem_view_->header()->setStretchLastSection(false);
    problem_view_->header()->setSectionResizeMode(3, QHeaderView::Stretch);
    problem_view_->header()->setSectionResizeMode(5, QHeaderView::ResizeToContents);
    connect(problem_view_, &QTreeView::customContextMenuRequested, this, &MainWindow::problem_menu);
    connect(problem_view_, &QTreeView::doubleClicked, this, [this](const QModelIndex& index) {
        if (const std::optional<RowInfo> row = problem_row(index)) {
            chart(row->target);
        }
    });
    problem_view_->installEventFilter(this);
    problem_layout->addWidget(problem_view_);
    connect(problems_, &ProblemModel::counts_changed, this, &MainWindow::update_problem_title);

    tabs_ = new QTabWidget(this);
    tabs_->addTab(tree_, u"Översikt"_s);
    tabs_->addTab(problem_tab_, QString());
    update_problem_title();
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
    connect(tray_, &KorvelTray::notice_clicked, this, &MainWindow::show_problems);
    tray_->show();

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
MainWindow::~MainWindow()
{
    // The child widgets outlive this class's members (the widget base deletes them), and
    // their signals while they go must not reach a half-destroyed window.
    for (QObject* child :
         std::initializer_list<QObject*>{tree_, tree_->header(), tabs_, problem_view_}) {
        child->disconnect(this);
    }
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
        if (watched == problem_view_ && (key == Qt::Key_Return || key == Qt::Key_Enter)) {
            activate_problem();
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
    }
}

void MainWindow::set_server_version(const QString& text)
{
    server_version_ = text;
    version_label_->setText(u"klient "_s + client_version() + u" · server "_s
                            + (text.isEmpty() ? u"?"_s : text));
    version_notice_->check_version(text);
}

void MainWindow::on_tree(const Payload& payload)
{
    set_tree_records(std::make_shared<const TreeRecords>(payload));
    show_tree(
        tree_update(tree_updater_->shown(), std::make_shared<const TreeRows>(tree_rows(*payload))));
}

void MainWindow::on_tree_ready()
{
    if (std::optional<PreparedTree> tree = poller_->take_tree()) {
        set_tree_records(std::move(tree->records));
        show_tree(tree->update);
        tree.reset();
        poller_->tree_shown(); // the tree before goes on the poller's thread
    }
}

void MainWindow::set_tree_records(std::shared_ptr<const TreeRecords> records)
{
    // The tooltips and the problem list read the tree's records by key.
    std::shared_ptr<const TreeRecords> old = std::exchange(records_, std::move(records));
    proxy_->set_records(records_);
    poller_->release(std::move(old));
}

MainWindow::HeldRows MainWindow::held_rows() const
{
    HeldRows rows;
    if (const QModelIndex current = tree_->currentIndex(); current.isValid()) {
        rows.current = key_at(current);
    }
    if (const QModelIndexList selected = tree_->selectionModel()->selectedRows();
        selected.size() > 1) {
        for (const QModelIndex& index : selected) {
            rows.selected.insert(key_at(index));
        }
    }
    return rows;
}

void MainWindow::restore_rows(const HeldRows& rows)
{
    if (!rows.current.isEmpty()) {
        restore_current(rows.current);
    }
    if (!rows.selected.empty()) {
        restore_selection(rows.selected);
    }
}

void MainWindow::show_tree(const TreeUpdate& update)
{
    const HeldRows held = held_rows();
    // What the user is looking at: the row at the top of the view, and where it stands.
    const QPersistentModelIndex top_row = tree_->indexAt(QPoint(0, 0));
    const int top_y = top_row.isValid() ? tree_->visualRect(top_row).top() : 0;
    QByteArray header_state;
    if (!first_tree_build_) {
        header_state = tree_->header()->saveState();
    }

    bool rebuilt = false;
    {
        auto& view = static_cast<OverviewTree&>(*tree_);
        view.begin_refresh();
        {
            const OverviewFilter::Batch batch(*proxy_);
            rebuilt = tree_updater_->show(update);
        }
        view.end_refresh(proxy_->rows_removed());
    }

    if (!rebuilt) {
        // Rows that stayed kept their expansion, selection and place by themselves.
        expand_appeared();
        if (!held.current.isEmpty() && key_at(tree_->currentIndex()) != held.current) {
            restore_current(held.current);
        }
        if (top_row.isValid() && tree_->visualRect(top_row).top() != top_y) {
            const FlagGuard guard(programmatic_expand_);
            tree_->scrollTo(top_row, QAbstractItemView::PositionAtTop);
        }
        return;
    }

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
    restore_rows(held);
}

void MainWindow::restore_selection(const std::set<QString>& keys)
{
    QItemSelection selection;
    walk_rows(*model_, [&](const QStandardItem& item) {
        if (keys.contains(item.data(ROLE_KEY).toString())) {
            const QModelIndex index = proxy_->mapFromSource(item.index());
            if (index.isValid()) {
                selection.select(index, index);
            }
        }
        return true;
    });
    select_rows(selection);
}

void MainWindow::select_rows(const QItemSelection& selection)
{
    tree_->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect
                                                   | QItemSelectionModel::Rows);
}

// Rows new to the view open as a rebuild would open them: under a search every row (rows
// may also show now because a row below them came or changed), else those that the user had
// expanded.
void MainWindow::expand_appeared()
{
    const FlagGuard guard(programmatic_expand_);
    if (!proxy_->filter_text().isEmpty()) {
        if (proxy_->relaid_out()) {
            tree_->expandAll();
        }
        return;
    }
    std::vector<QModelIndex> pending(proxy_->appeared().begin(), proxy_->appeared().end());
    while (!pending.empty()) {
        const QModelIndex row = pending.back();
        pending.pop_back();
        if (!proxy_->hasChildren(row)) {
            continue;
        }
        if (expanded_keys_.contains(key_at(row))) {
            tree_->setExpanded(row, true);
        }
        for (int r = 0; r < proxy_->rowCount(row); ++r) {
            pending.push_back(proxy_->index(r, 0, row));
        }
    }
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
    if (const std::optional<TrayNotice> notice =
            poll_notice(change, contact_.reason(), std::exchange(poll_alarms_, std::nullopt))) {
        tray_->show_notice(*notice);
    }
}

void MainWindow::show_contact(ContactChange change)
{
    if (contact_.lost()) {
        // Shown again on every failure: the reason may have changed.
        contact_bar_->setText(no_contact_bar_text(contact_, QDateTime::currentDateTime()));
        contact_bar_->setToolTip(plain_tooltip(contact_.reason()));
        contact_bar_->show();
        tray_->set_out_of_contact(no_contact_tooltip(contact_));
        setWindowIcon(no_contact_icon());
    } else if (change == ContactChange::Regained) {
        // The failure that the status bar still shows is over.
        if (statusBar()->currentMessage().startsWith(POLL_ERROR_PREFIX)) {
            statusBar()->clearMessage();
        }
        contact_bar_->hide();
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
    user_name_ = text_of(jr::object(login_result, "user"), "username");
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
    // A row without rows below it shows nothing more when open ("expand all" opens them too).
    const QString key = key_at(view_index);
    if (!key.isEmpty() && proxy_->hasChildren(view_index) && expanded_keys_.insert(key).second) {
        save_view_soon();
    }
}

void MainWindow::forget_expanded(const QModelIndex& view_index)
{
    if (programmatic_expand_) {
        return;
    }
    const QString key = key_at(view_index);
    if (!key.isEmpty() && expanded_keys_.erase(key) > 0) {
        save_view_soon();
    }
}

void MainWindow::fit_columns()
{
    // The rows that the model shows, read as plain data: the walk over every cell of a large
    // tree is slower than measuring what they hold.
    const std::shared_ptr<const TreeRows>& rows = tree_updater_->shown();
    if (!rows
        || std::all_of(std::begin(FITTED_COLUMNS), std::end(FITTED_COLUMNS),
                       [this](int column) { return hand_sized_columns_.contains(column); })) {
        return;
    }
    TextWidths text_widths(tree_->font());
    const int icon = tree_->style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, tree_);
    // Room for the cell's margins and the focus frame around the text.
    const int padding = 2 * tree_->style()->pixelMetric(QStyle::PM_FocusFrameHMargin) + 16;
    const int indentation = tree_->indentation();
    std::map<int, int> widths;
    // Every row, rows under closed parents too: any of them may be opened.
    std::vector<QString> statuses;
    std::vector<std::pair<int, int>> pending; // row, depth
    for (const int top : rows->top) {
        pending.emplace_back(top, tree_->rootIsDecorated() ? 1 : 0);
    }
    while (!pending.empty()) {
        const auto [index, depth] = pending.back();
        pending.pop_back();
        const TreeRow& row = rows->rows[std::size_t(index)];
        widths[0] =
            std::max(widths[0], depth * indentation + icon + padding + text_widths.of(row.name));
        widths[3] = std::max(widths[3], text_widths.of(row.last_ok) + padding);
        if (std::find(statuses.begin(), statuses.end(), row.status) == statuses.end()) {
            statuses.push_back(row.status);
        }
        for (const int child : row.children) {
            pending.emplace_back(child, depth + 1);
        }
    }
    // The status column shows each word in upper case.
    for (const QString& status : statuses) {
        widths[1] = std::max(widths[1], text_widths.of(status.toUpper()) + padding + icon);
    }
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
    SavedView view{QStringList(expanded_keys_.begin(), expanded_keys_.end()), std::nullopt,
                   saveGeometry(), tab_name(*tabs_, tabs_->currentIndex())};
    // Before the first tree there is no header of the user's yet: keep the last run's.
    if (!first_tree_build_) {
        view.header = tree_->header()->saveState();
    }
    set_saved_view(view);
}

void MainWindow::restore_expanded()
{
    const FlagGuard guard(programmatic_expand_);
    walk_rows(*model_, [this](const QStandardItem& item) {
        // Only rows with rows below them open; most rows have none.
        const QString key = item.data(ROLE_KEY).toString();
        if (!item.hasChildren()) {
            // Kept by an earlier version, which remembered every open row.
            expanded_keys_.erase(key);
        } else if (expanded_keys_.contains(key)) {
            tree_->setExpanded(proxy_->mapFromSource(item.index()), true);
        }
        return true;
    });
}

void MainWindow::restore_current(const QString& key)
{
    make_current(proxy_->mapFromSource(row_with_key(*model_, key)));
}

void MainWindow::make_current(const QModelIndex& view_index)
{
    if (!view_index.isValid()) {
        // Gone or hidden: no other row becomes current in its place.
        tree_->selectionModel()->clear();
        return;
    }
    // Current again where it now is, without scrolling there or opening its ancestors: a
    // refresh never moves what the user is looking at.
    const FlagGuard guard(programmatic_expand_);
    const bool auto_scroll = tree_->hasAutoScroll();
    tree_->setAutoScroll(false);
    tree_->setCurrentIndex(view_index);
    tree_->setAutoScroll(auto_scroll);
}

void MainWindow::apply_filter(const QString& text)
{
    const QString trimmed = text.trimmed();
    // The model stays as it is: the current and selected rows are found again by their cells.
    const QStandardItem* current = item_at(tree_->currentIndex());
    std::vector<const QStandardItem*> selected;
    if (const QModelIndexList rows = tree_->selectionModel()->selectedRows(); rows.size() > 1) {
        for (const QModelIndex& index : rows) {
            if (const QStandardItem* item = item_at(index)) {
                selected.push_back(item);
            }
        }
    }
    // A new search resets the view, which closes every row; the same search again (only
    // white space changed) leaves the rows as they are.
    const bool reset = proxy_->set_filter(trimmed);
    {
        const FlagGuard guard(programmatic_expand_);
        if (!trimmed.isEmpty()) {
            tree_->expandAll();
        } else if (!reset) {
            tree_->collapseAll();
        }
    }
    if (trimmed.isEmpty()) {
        restore_expanded();
    }
    if (!reset) {
        return;
    }
    if (current != nullptr) {
        make_current(proxy_->mapFromSource(current->index()));
    }
    if (!selected.empty()) {
        QItemSelection selection;
        for (const QStandardItem* item : selected) {
            if (const QModelIndex index = proxy_->mapFromSource(item->index()); index.isValid()) {
                selection.select(index, index);
            }
        }
        select_rows(selection);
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
    if (const std::optional<RowInfo> row = tree_row(current); row && has_chart(row->target)) {
        chart(row->target);
        return;
    }
    const QModelIndex row = current.siblingAtColumn(0);
    tree_->setExpanded(row, !tree_->isExpanded(row));
}

void MainWindow::on_double_click(const QModelIndex& view_index)
{
    if (const std::optional<RowInfo> row = tree_row(view_index); row && has_chart(row->target)) {
        chart(row->target);
    }
}

void MainWindow::activate_problem()
{
    if (const std::optional<RowInfo> row = problem_row(problem_view_->currentIndex())) {
        chart(row->target);
    }
}

void MainWindow::update_problem_title()
{
    tabs_->setTabText(tabs_->indexOf(problem_tab_),
                      u"Problem ("_s + QString::number(problems_->open_count()) + u')');
}

std::optional<MainWindow::RowInfo> MainWindow::tree_row(const QModelIndex& view_index) const
{
    const std::optional<Target> target = target_at(view_index);
    if (!target) {
        return std::nullopt;
    }
    RowInfo row;
    row.tree_key = key_at(view_index);
    row.target = *target;
    row.status = view_index.siblingAtColumn(0).data(ROLE_STATUS).toString();
    if (has_chart(target)) {
        // The host row above names the host.
        const std::optional<Target> host = target_at(view_index.parent());
        row.target.name = (host ? host->name : u"?"_s) + u" / "_s + target->name;
    }
    if (const json* record = records_ ? records_->of(*target) : nullptr) {
        row.acknowledged = jr::truthy(*record, "acknowledged");
        row.dnd = jr::truthy(*record, "dnd");
    }
    return row;
}

std::optional<MainWindow::RowInfo> MainWindow::problem_row(const QModelIndex& view_index) const
{
    const ProblemRow* problem = problem_filter_->row_at(view_index);
    if (problem == nullptr) {
        return std::nullopt;
    }
    RowInfo row;
    row.target = problem->target;
    row.target.name = problem->host + u" / "_s + problem->target.name;
    row.status = problem->status;
    row.acknowledged = problem->acknowledged;
    row.dnd = problem->dnd;
    if (row.target.kind == u"port"_s) {
        row.tree_key = u"sp:"_s + QString::fromStdString(jr::id_text(row.target.port_id));
    } else {
        row.tree_key = u"p:"_s + QString::fromStdString(jr::id_text(row.target.host_id)) + u':'
                       + QString::fromStdString(jr::id_text(row.target.plugin_id));
    }
    return row;
}

std::vector<MainWindow::RowInfo> MainWindow::selected_rows(const QAbstractItemView& view,
                                                           const QModelIndex& clicked,
                                                           bool problems) const
{
    std::vector<RowInfo> rows;
    const QItemSelectionModel* selection = view.selectionModel();
    if (!selection->isRowSelected(clicked.row(), clicked.parent())) {
        return rows;
    }
    const QModelIndexList chosen = selection->selectedRows(0);
    if (chosen.size() < 2) {
        return rows;
    }
    for (const QModelIndex& index : chosen) {
        if (std::optional<RowInfo> row = problems ? problem_row(index) : tree_row(index)) {
            rows.push_back(std::move(*row));
        }
    }
    return rows;
}

bool MainWindow::select_in_tree(const QString& key, bool expand)
{
    const QModelIndex found = row_with_key(*model_, key);
    if (!found.isValid()) {
        return false;
    }
    if (!proxy_->mapFromSource(found).isValid()) {
        search_->clear(); // the search hid it
    }
    const QModelIndex view_index = proxy_->mapFromSource(found);
    if (!view_index.isValid()) {
        return false;
    }
    if (expand && model_->hasChildren(found)) {
        // Asked for by the user: it stays expanded across later payloads.
        expanded_keys_.insert(key);
    }
    const FlagGuard guard(programmatic_expand_);
    tree_->setCurrentIndex(view_index);
    if (expand) {
        tree_->setExpanded(view_index, true);
    }
    tree_->scrollTo(view_index);
    return true;
}

void MainWindow::show_in_whole_tree(const QString& key)
{
    search_->clear();
    select_in_tree(key, true);
    tree_->setFocus(Qt::OtherFocusReason);
}

void MainWindow::show_in_overview(const QString& key)
{
    tabs_->setCurrentWidget(tree_);
    if (!select_in_tree(key, false)) {
        statusBar()->showMessage(u"Raden finns inte i översikten"_s, 5000);
        return;
    }
    tree_->setFocus(Qt::OtherFocusReason);
}

void MainWindow::show_problems(const QStringList& keys)
{
    bring_to_front();
    tabs_->setCurrentWidget(problem_tab_);
    QItemSelectionModel* selection = problem_view_->selectionModel();
    selection->clearSelection();
    bool first = true;
    for (const QString& key : keys) {
        const int row = problems_->row_of(key);
        if (row < 0) {
            continue;
        }
        const QModelIndex index = problem_filter_->mapFromSource(problems_->index(row, 0));
        if (!index.isValid()) {
            continue; // filtered out
        }
        if (first) {
            selection->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
            problem_view_->scrollTo(index);
            first = false;
        }
        selection->select(index, QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    problem_view_->setFocus(Qt::OtherFocusReason);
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
    tree_updater_->rebuild_next(); // every row in the colours now in force
    alarm_view_->reload();
    poller_->set_interval(get_refresh_seconds());
    poller_->set_alarm_on_soft(get_alarm_on_soft());
    poller_->refresh_now();
}

} // namespace korvel
