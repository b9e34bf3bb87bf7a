/*
 * Shows the current problems in a sortable tree view fed through two models: problems_ holds the
 * rows and filter_ decides which of them the view shows. A status answer enters by apply, which
 * updates problems_, fits the columns once and decides whether the wait that ends the new marks
 * should run. Changes of the search text, the statuses or the handled choice go through refilter,
 * so that the place in the list survives them. Positions in problems_ must be mapped through
 * filter_ before they reach the view. Double clicks, Enter and the context menu leave as signals
 * that carry copied row data.
 */
#include "ui/problem_pane.h"

#include <algorithm>
#include <functional>

#include <QAction>
#include <QEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelection>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QMenu>
#include <QSet>
#include <QStringBuilder>
#include <QVBoxLayout>

#include "core/status_words.h"
#include "ui/cell_room.h"

using namespace Qt::StringLiterals;

namespace korvel {

namespace {

// The name is widened with the host, but tree_key is made from the problem's own target: made from
// the renamed copy, it could miss the overview's row. Host "sw1" with the target name "Port 3"
// gives the name "sw1 / Port 3".
RowInfo row_info(const ProblemRow& problem)
{
    RowInfo info;
    info.target = problem.target;
    info.target.name = problem.host + u" / "_s + problem.target.name;
    info.status = problem.status;
    info.acknowledged = problem.acknowledged;
    info.dnd = problem.dnd;
    info.tree_key = target_key(problem.target);
    return info;
}

constexpr int STATUS_COLUMN = 0;
constexpr int OUTPUT_COLUMN = 3;
// Fitted columns stay within these widths: a long host name does not push the rest away.
constexpr int FIT_MIN = 60;
constexpr int FIT_MAX = 320;

} // namespace

ProblemPane::ProblemPane(QWidget* parent) : QWidget(parent)
{
    problems_ = new ProblemModel(this);
    filter_ = new ProblemFilter(*problems_, this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);

    auto* bar = new QHBoxLayout;
    search_ = new QLineEdit(this);
    search_->setObjectName(u"problem_search"_s);
    search_->setPlaceholderText(u"Sök enhet, check/port eller utdata"_s);
    search_->setClearButtonEnabled(true);
    search_->installEventFilter(this);
    // refilter runs the change before it returns, so the inner lambda may hold the text by
    // reference.
    connect(search_, &QLineEdit::textChanged, this,
            [this](const QString& text) { refilter([&] { filter_->set_text(text); }); });
    bar->addWidget(search_, 1);

    status_button_ = new QToolButton(this);
    status_button_->setText(u"Status"_s);
    status_button_->setPopupMode(QToolButton::InstantPopup);
    auto* status_menu = new QMenu(status_button_);
    // Words without a filter label get no entry, so shown_statuses does not name them. The action
    // carries the status word as its data, because the label is only for show.
    for (const StatusWord& choice : STATUS_WORDS) {
        if (choice.filter_label.isEmpty()) {
            continue;
        }
        QAction* action = status_menu->addAction(choice.filter_label.toString());
        action->setCheckable(true);
        // Checked before toggled is connected, so that building the menu neither filters nor emits
        // view_changed.
        action->setChecked(true);
        action->setData(QString(choice.word));
        connect(action, &QAction::toggled, this, [this] {
            const QStringList words = shown_statuses();
            refilter([&] { filter_->set_statuses(QSet<QString>(words.begin(), words.end())); });
            emit view_changed();
        });
    }
    status_button_->setMenu(status_menu);
    bar->addWidget(status_button_);

    show_handled_ = new QCheckBox(u"Visa även hanterade"_s, this);
    connect(show_handled_, &QCheckBox::toggled, this,
            [this](bool show) { refilter([&] { filter_->set_show_handled(show); }); });
    bar->addWidget(show_handled_);
    layout->addLayout(bar);

    empty_label_ = new QLabel(u"Inga träffar"_s, this);
    empty_label_->setAlignment(Qt::AlignCenter);
    empty_label_->setTextFormat(Qt::PlainText);
    empty_label_->hide();
    layout->addWidget(empty_label_);

    view_ = new QTreeView(this);
    // The model comes before the widths and resize modes below: the header has no sections to set
    // them on until a model with columns is there.
    view_->setModel(filter_);
    view_->setRootIsDecorated(false);
    view_->setItemsExpandable(false);
    view_->setUniformRowHeights(true);
    view_->setAlternatingRowColors(true);
    view_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    view_->setSelectionBehavior(QAbstractItemView::SelectRows);
    view_->setContextMenuPolicy(Qt::CustomContextMenu);
    // Widths that hold until fit_columns runs. Column 3, the output, is left out because it
    // stretches over the room that remains.
    view_->setColumnWidth(0, 110);
    view_->setColumnWidth(1, 170);
    view_->setColumnWidth(2, 170);
    view_->setColumnWidth(4, 170);
    view_->setColumnWidth(5, 170);
    QHeaderView* header = view_->header();
    header->setStretchLastSection(false);
    // The mode for all sections comes first and the exception after it; the other way round, this
    // call would overwrite the output column's stretch.
    header->setSectionResizeMode(QHeaderView::Interactive);
    header->setSectionResizeMode(OUTPUT_COLUMN, QHeaderView::Stretch);
    // Turning sorting on sorts at once by the indicator's column and order, so the indicator is
    // set first. The connection to view_changed follows both, so this first order is not reported
    // as a change.
    header->setSortIndicator(0, Qt::AscendingOrder);
    view_->setSortingEnabled(true);
    connect(header, &QHeaderView::sortIndicatorChanged, this, &ProblemPane::view_changed);
    connect(view_, &QTreeView::customContextMenuRequested, this, &ProblemPane::context_menu);
    connect(view_, &QTreeView::doubleClicked, this, [this](const QModelIndex& index) {
        if (const std::optional<RowInfo> info = row(index)) {
            emit chart_requested(info->target);
        }
    });
    view_->installEventFilter(this);
    layout->addWidget(view_, 1);

    connect(problems_, &ProblemModel::counts_changed, this, &ProblemPane::title_changed);
    connect(filter_, &QAbstractItemModel::rowsInserted, this, &ProblemPane::show_emptiness);
    connect(filter_, &QAbstractItemModel::rowsRemoved, this, &ProblemPane::show_emptiness);

    seen_timer_.setSingleShot(true);
    seen_timer_.setInterval(SEEN_MS);
    connect(&seen_timer_, &QTimer::timeout, this, [this] {
        if (attended()) {
            problems_->clear_new();
        }
    });
    // eventFilter listens here for changes of the window's activation. The filter goes on the
    // window of this moment, so the parent must already sit in the window where the pane will
    // live.
    window()->installEventFilter(this);
}

ProblemPane::~ProblemPane()
{
    // The view outlives this class's members (the widget base deletes it), and its signals
    // while it goes must not reach a half-destroyed pane.
    view_->disconnect(this);
    // The header is an object of its own, which disconnecting the view does not cover. Connections
    // to lambdas go as well, since they were made with the pane as their context.
    view_->header()->disconnect(this);
    filter_->disconnect(this);
    search_->disconnect(this);
}

void ProblemPane::apply(const StatusDigest& digest)
{
    problems_->apply(digest);
    // Both calls read the models, so they come after the update.
    if (digest.rows) {
        fit_columns();
        watch_attention();
    }
}

QString ProblemPane::title() const
{
    const QString open = QString::number(problems_->open_count());
    const int fresh = problems_->new_count();
    if (fresh == 0) {
        return u"Problem ("_s % open % u')';
    }
    return u"Problem ("_s % open % u", "_s % QString::number(fresh) % u" nya)"_s;
}

std::optional<RowInfo> ProblemPane::row(const QModelIndex& view_index) const
{
    const ProblemRow* problem = filter_->row_at(view_index);
    if (problem == nullptr) {
        return std::nullopt;
    }
    return row_info(*problem);
}

void ProblemPane::select(const QStringList& keys)
{
    // These are positions in problems_, not in the view. They must be mapped again after the
    // filter has changed below.
    const std::vector<int> rows = problems_->rows_of(keys);
    // Rows that the search or the status filter hides show again: the user asked for them.
    const bool hidden = std::any_of(rows.begin(), rows.end(), [this](int row) {
        return !filter_->mapFromSource(problems_->index(row, 0)).isValid();
    });
    if (hidden) {
        // Clearing the search and checking a box fire their signals, so the filter is already
        // widened when the rows are mapped below; each box that changes also emits view_changed.
        // The handled choice is left as it is, so a row may still be hidden, and the isValid
        // checks pass over it.
        search_->clear();
        for (QAction* action : status_button_->menu()->actions()) {
            action->setChecked(true);
        }
    }
    QItemSelection chosen;
    for (const int row : rows) {
        const QModelIndex index = filter_->mapFromSource(problems_->index(row, 0));
        if (index.isValid()) {
            chosen.select(index, index);
        }
    }
    QItemSelectionModel* selection = view_->selectionModel();
    // ClearAndSelect drops the old selection even when none of the rows could be mapped, and Rows
    // widens each index in column 0 to its whole row.
    selection->select(chosen, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    if (!rows.empty()) {
        const QModelIndex first = filter_->mapFromSource(problems_->index(rows.front(), 0));
        if (first.isValid()) {
            // NoUpdate moves the current row without touching the selection just made.
            selection->setCurrentIndex(first, QItemSelectionModel::NoUpdate);
            view_->scrollTo(first);
        }
    }
    view_->setFocus(Qt::OtherFocusReason);
}

std::vector<RowInfo> ProblemPane::rows_of(const QStringList& keys) const
{
    std::vector<RowInfo> infos;
    for (const int row : problems_->rows_of(keys)) {
        infos.push_back(row_info(*problems_->row_at(row)));
    }
    return infos;
}

void ProblemPane::set_busy(bool busy)
{
    if (busy) {
        view_->viewport()->setCursor(Qt::BusyCursor);
    } else {
        view_->viewport()->unsetCursor();
    }
}

void ProblemPane::focus_search()
{
    search_->setFocus(Qt::ShortcutFocusReason);
    search_->selectAll();
}

void ProblemPane::restore_view(const QString& sort, const std::optional<QStringList>& statuses)
{
    // "2,desc" gives column 2 in falling order. An empty text splits into one part, so the column
    // becomes -1 and the order stays as it is; so it does for a column that is no number or out of
    // range, or for another word than "asc" and "desc".
    const QStringList parts = sort.split(u',');
    bool number = false;
    const int column = parts.size() == 2 ? parts[0].toInt(&number) : -1;
    if (number && column >= 0 && column < int(ProblemModel::COLUMNS.size())
        && (parts[1] == u"asc"_s || parts[1] == u"desc"_s)) {
        view_->sortByColumn(column,
                            parts[1] == u"asc"_s ? Qt::AscendingOrder : Qt::DescendingOrder);
    }
    if (statuses) {
        for (QAction* action : status_button_->menu()->actions()) {
            // Without the blocker each changed box would filter the list and emit view_changed
            // while the view is only being restored. The filter is set once, after the loop. An
            // empty list unchecks every box, while nullopt leaves them alone.
            const QSignalBlocker quiet(action);
            action->setChecked(statuses->contains(action->data().toString()));
        }
        const QStringList words = shown_statuses();
        refilter([&] { filter_->set_statuses(QSet<QString>(words.begin(), words.end())); });
    }
}

QString ProblemPane::sort_text() const
{
    // Read from the header, so that it also follows a click on a column. Column 2 in falling order
    // gives "2,desc", the form that restore_view takes.
    const QHeaderView* header = view_->header();
    return QString::number(header->sortIndicatorSection()) % u','
           % (header->sortIndicatorOrder() == Qt::AscendingOrder ? u"asc"_s : u"desc"_s);
}

QStringList ProblemPane::shown_statuses() const
{
    QStringList words;
    for (const QAction* action : status_button_->menu()->actions()) {
        if (action->isChecked()) {
            words << action->data().toString();
        }
    }
    return words;
}

void ProblemPane::refilter(const std::function<void()>& change)
{
    // The top row is remembered by its key: the change may remove its index or move the problem to
    // another row.
    const QModelIndex top = view_->indexAt(QPoint(0, 0));
    const QString top_key = top.isValid() ? top.data(ROLE_KEY).toString() : QString();
    change();
    // Called here as well as on inserted and removed rows, because a change may move no rows. With
    // no problems at all, typing a search text leaves the count at 0, yet the label must now show.
    show_emptiness();
    // The key leads to a position in problems_ and that to an index in the view. If the old top
    // row is now hidden, or the list was empty before, the current row is brought into view
    // instead.
    const int at = top_key.isEmpty() ? -1 : problems_->row_of(top_key);
    const QModelIndex still =
        at < 0 ? QModelIndex() : filter_->mapFromSource(problems_->index(at, 0));
    if (still.isValid()) {
        view_->scrollTo(still, QAbstractItemView::PositionAtTop);
    } else if (view_->currentIndex().isValid()) {
        view_->scrollTo(view_->currentIndex());
    }
}

void ProblemPane::show_emptiness()
{
    // Nothing to say of an estate without problems; a search or a filter that finds none says so.
    const bool narrowed = !filter_->text().isEmpty() || problems_->rowCount() > 0;
    empty_label_->setVisible(filter_->rowCount() == 0 && narrowed);
}

void ProblemPane::fit_columns()
{
    // An empty list returns before the flag is set, so the fit waits for rows that show. Once it
    // is set, later answers do not overwrite widths the user has dragged.
    if (columns_fitted_ || filter_->rowCount() == 0) {
        return;
    }
    columns_fitted_ = true;
    for (int column = 0; column < int(ProblemModel::COLUMNS.size()); ++column) {
        if (column != OUTPUT_COLUMN) {
            view_->resizeColumnToContents(column);
            int width = view_->columnWidth(column);
            if (column == STATUS_COLUMN) {
                width = std::max(width, widest_status_cell());
            }
            // A width of 400 becomes 320 and one of 40 becomes 60.
            view_->setColumnWidth(column, std::clamp(width, FIT_MIN, FIT_MAX));
        }
    }
}

int ProblemPane::widest_status_cell() const
{
    // The rows measured are those in sight: a status that comes later, or a row marked new,
    // must not be cut either.
    const QFontMetrics metrics(view_->font());
    int widest = 0;
    for (const StatusWord& status : STATUS_WORDS) {
        if (!status.filter_label.isEmpty()) {
            widest = std::max(widest, metrics.horizontalAdvance(
                                          ProblemModel::status_text(QString(status.word), true)));
        }
    }
    // The metrics cover the bare text, so the room for the icon and around the text is added once,
    // after the widest word is found.
    return widest + cell_icon_room(*view_) + cell_text_room(*view_);
}

bool ProblemPane::attended() const
{
    // Being visible is not enough: the pane may show in a window that the user is not working in.
    return isVisible() && window()->isActiveWindow();
}

void ProblemPane::watch_attention()
{
    // A running timer is left alone. Were it started anew on each answer, answers that come every
    // 2 seconds would keep a wait of 3 seconds from ending. Losing attention stops it, so the next
    // wait starts from the full time.
    if (!attended() || problems_->new_count() == 0) {
        seen_timer_.stop();
    } else if (!seen_timer_.isActive()) {
        seen_timer_.start();
    }
}

void ProblemPane::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    watch_attention();
}

void ProblemPane::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // isVisible is already false when this event comes, so the call stops the wait.
    watch_attention();
}

bool ProblemPane::eventFilter(QObject* watched, QEvent* event)
{
    // The event is not consumed: it falls through to the end, so the window still handles its own
    // activation.
    if (watched == window() && event->type() == QEvent::ActivationChange) {
        watch_attention();
    }
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (watched == view_ && (key == Qt::Key_Return || key == Qt::Key_Enter)) {
            activate_current();
            // Returning true keeps the key from the watched widget, so the view does not act on
            // Enter a second time.
            return true;
        }
        if (watched == search_ && key == Qt::Key_Escape) {
            search_->clear();
            view_->setFocus(Qt::OtherFocusReason);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void ProblemPane::activate_current()
{
    if (const std::optional<RowInfo> info = row(view_->currentIndex())) {
        emit chart_requested(info->target);
    }
}

void ProblemPane::context_menu(const QPoint& position)
{
    // The position is in the viewport's coordinates, which serve both for finding the row and for
    // the global position. Over an empty place there are no rows and no menu is asked for.
    if (const std::optional<MenuRows> rows =
            menu_rows(*view_, position, [this](const QModelIndex& index) { return row(index); })) {
        emit menu_requested(rows->clicked, rows->selected,
                            view_->viewport()->mapToGlobal(position));
    }
}

} // namespace korvel
