#include "ui/overview_pane.h"

#include <algorithm>
#include <iterator>
#include <map>
#include <vector>

#include <QEvent>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QHash>
#include <QHeaderView>
#include <QKeyEvent>
#include <QTimer>
#include <QVBoxLayout>

#include "api/json_read.h"
#include "ui/cell_room.h"
#include "ui/empty_notice.h"

using namespace Qt::StringLiterals;

namespace korvel {

namespace {

// The columns sized to their contents; "Utdata" stretches and "Flaggor" follows Qt's own fit.
constexpr int FITTED_COLUMNS[] = {0, 1, 3};
// "Namn" may take at most this share of the window's width, so that "Utdata" keeps room.
// The window's, not the view's: the first tree may arrive before the view has its size.
constexpr double NAME_SHARE_MAX = 0.4;
constexpr int NAME_WIDTH_MIN = 160;
constexpr int COLUMN_WIDTH_MAX = 400;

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

// Visits the rows' ids depth first, a parent before its children, rows in order, until
// `visit` returns false. An explicit stack: a deep tree cannot exhaust the call stack.
template <typename Visit>
void walk_rows(const TreeModel& model, Visit visit)
{
    std::vector<int> pending;
    const auto push_children = [&](int parent) {
        const std::vector<int>& children = model.children(parent);
        pending.insert(pending.end(), children.rbegin(), children.rend());
    };
    push_children(TreeModel::NO_ROW);
    while (!pending.empty()) {
        const int id = pending.back();
        pending.pop_back();
        if (!visit(id)) {
            return;
        }
        push_children(id);
    }
}

// The model's first row (in walking order) with the row key `key`; invalid when none has it.
QModelIndex row_with_key(const TreeModel& model, const QString& key)
{
    QModelIndex found;
    walk_rows(model, [&](int id) {
        if (!model.row(id).has_key(key)) {
            return true;
        }
        found = model.index_of(id);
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
OverviewPane::OverviewPane(QWidget* parent) : QWidget(parent)
{
    search_ = new QLineEdit(this);
    search_->setPlaceholderText(u"Sök enhet, grupp eller check…"_s);
    search_->setClearButtonEnabled(true);
    connect(search_, &QLineEdit::textChanged, this, &OverviewPane::apply_filter);
    connect(search_, &QLineEdit::returnPressed, this, &OverviewPane::focus_tree);
    search_->installEventFilter(this);

    model_ = new TreeModel(this);
    proxy_ = new OverviewFilter(this);
    proxy_->setSourceModel(model_);

    tree_ = new OverviewTree(this);
    // Every row is one line of text: the view need not ask each row for its height.
    tree_->setUniformRowHeights(true);
    tree_->setModel(proxy_);
    tree_->setAlternatingRowColors(true);
    tree_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    tree_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(tree_, &QTreeView::customContextMenuRequested, this, &OverviewPane::context_menu);
    connect(tree_, &QTreeView::expanded, this, &OverviewPane::remember_expanded);
    connect(tree_, &QTreeView::collapsed, this, &OverviewPane::forget_expanded);
    connect(tree_, &QTreeView::doubleClicked, this, &OverviewPane::on_double_click);
    tree_->installEventFilter(this);
    connect(tree_->header(), &QHeaderView::sectionResized, this,
            [this](int column, int old_size, int new_size) {
                // A larger font raises the header's minimum, and the header widens a narrower
                // section to it itself: that is not the user's width.
                if (new_size > old_size && new_size == tree_->header()->minimumSectionSize()) {
                    return;
                }
                on_section_resized(column);
            });
    connect(tree_->header(), &QHeaderView::sectionMoved, this, &OverviewPane::view_changed);

    no_match_ = new EmptyNotice(tree_);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(search_);
    layout->addWidget(tree_);
}

OverviewPane::~OverviewPane()
{
    // The child widgets outlive this class's members (the widget base deletes them), and
    // their signals while they go must not reach a half-destroyed pane.
    tree_->disconnect(this);
    tree_->header()->disconnect(this);
}

std::shared_ptr<const TreeRecords>
OverviewPane::set_records(std::shared_ptr<const TreeRecords> records)
{
    std::shared_ptr<const TreeRecords> old = std::exchange(records_, std::move(records));
    proxy_->set_records(records_);
    return old;
}

void OverviewPane::rebuild_next()
{
    model_->rebuild_next();
}

bool OverviewPane::searching() const
{
    return !search_->text().trimmed().isEmpty();
}

bool OverviewPane::show_row(const QString& key)
{
    if (!select_in_tree(key, false)) {
        return false;
    }
    tree_->setFocus(Qt::OtherFocusReason);
    return true;
}

void OverviewPane::set_busy(bool busy)
{
    if (busy) {
        tree_->viewport()->setCursor(Qt::BusyCursor);
    } else {
        tree_->viewport()->unsetCursor();
    }
}

void OverviewPane::restore_view(const QStringList& expanded, const QByteArray& header)
{
    expanded_keys_.insert(expanded.begin(), expanded.end());
    saved_header_ = header;
}

QStringList OverviewPane::expanded_keys() const
{
    return QStringList(expanded_keys_.begin(), expanded_keys_.end());
}

std::optional<QByteArray> OverviewPane::header_state() const
{
    if (first_tree_build_) {
        return std::nullopt;
    }
    return tree_->header()->saveState();
}

bool OverviewPane::eventFilter(QObject* watched, QEvent* event)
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
        // As "*" opens every row below the current one, "/" closes every row.
        if (watched == tree_ && key == Qt::Key_Slash) {
            collapse_all();
            return true;
        }
        if (watched == search_ && key == Qt::Key_Escape) {
            search_->clear();
            focus_tree();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void OverviewPane::context_menu(const QPoint& position)
{
    if (const std::optional<MenuRows> rows =
            menu_rows(*tree_, position, [this](const QModelIndex& index) { return row(index); })) {
        emit menu_requested(rows->clicked, rows->selected,
                            tree_->viewport()->mapToGlobal(position));
    }
}

OverviewPane::HeldRows OverviewPane::held_rows() const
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

void OverviewPane::restore_rows(const HeldRows& rows)
{
    if (!rows.current.isEmpty()) {
        restore_current(rows.current);
    }
    if (!rows.selected.empty()) {
        restore_selection(rows.selected);
    }
}

void OverviewPane::show_tree(const TreeUpdate& update)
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
            rebuilt = model_->show(update);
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
        show_no_match();
        return;
    }

    QHeaderView* header = tree_->header();
    bool restored_widths = false;
    {
        const FlagGuard guard(programmatic_resize_);
        if (!header_state.isEmpty()) {
            header->restoreState(header_state);
        } else {
            first_tree_build_ = false;
            // Widths the user left at the last quit stand; otherwise fit the contents. They
            // are not sized by hand in this window: a change of font fits them again.
            restored_widths = !saved_header_.isEmpty() && header->restoreState(saved_header_);
            saved_header_.clear();
        }
        header->setStretchLastSection(false);
        header->setSectionResizeMode(2, QHeaderView::Stretch);
        header->setSectionResizeMode(4, QHeaderView::ResizeToContents);
    }
    if (header_state.isEmpty() && !restored_widths) {
        fit_columns();
    }

    if (!search_->text().trimmed().isEmpty()) {
        const FlagGuard guard(programmatic_expand_);
        tree_->expandAll();
    } else {
        restore_expanded();
    }
    restore_rows(held);
    show_no_match();
}

void OverviewPane::restore_selection(const std::set<QString>& keys)
{
    QItemSelection selection;
    walk_rows(*model_, [&](int id) {
        if (keys.contains(model_->row(id).key())) {
            const QModelIndex index = proxy_->mapFromSource(model_->index_of(id));
            if (index.isValid()) {
                selection.select(index, index);
            }
        }
        return true;
    });
    select_rows(selection);
}

void OverviewPane::select_rows(const QItemSelection& selection)
{
    tree_->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect
                                                   | QItemSelectionModel::Rows);
}

// Rows new to the view open as a rebuild would open them: under a search every row (rows
// may also show now because a row below them came or changed), else those that the user had
// expanded.
void OverviewPane::expand_appeared()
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

int OverviewPane::id_at(const QModelIndex& view_index) const
{
    return TreeModel::id_of(proxy_->mapToSource(view_index));
}

QString OverviewPane::key_at(const QModelIndex& view_index) const
{
    const int id = id_at(view_index);
    return id == TreeModel::NO_ROW ? QString() : model_->row(id).key();
}

std::optional<Target> OverviewPane::target_at(const QModelIndex& view_index) const
{
    const int id = id_at(view_index);
    if (id == TreeModel::NO_ROW) {
        return std::nullopt;
    }
    return model_->row(id).target();
}

void OverviewPane::remember_expanded(const QModelIndex& view_index)
{
    if (programmatic_expand_) {
        return;
    }
    // A row without rows below it shows nothing more when open ("expand all" opens them too).
    const QString key = key_at(view_index);
    if (!key.isEmpty() && proxy_->hasChildren(view_index) && expanded_keys_.insert(key).second) {
        emit view_changed();
    }
}

void OverviewPane::forget_expanded(const QModelIndex& view_index)
{
    if (programmatic_expand_) {
        return;
    }
    const QString key = key_at(view_index);
    if (!key.isEmpty() && expanded_keys_.erase(key) > 0) {
        emit view_changed();
    }
}

void OverviewPane::fit_columns()
{
    // The rows that the model shows, read as plain data: the walk over every cell of a large
    // tree is slower than measuring what they hold.
    const std::shared_ptr<const TreeRows>& rows = model_->shown();
    if (!rows
        || std::all_of(std::begin(FITTED_COLUMNS), std::end(FITTED_COLUMNS),
                       [this](int column) { return hand_sized_columns_.contains(column); })) {
        return;
    }
    TextWidths text_widths(tree_->font());
    const int icon = cell_icon_room(*tree_);
    const int padding = cell_text_room(*tree_);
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
        widths[3] = std::max(widths[3], text_widths.of(cell_text(row.last_ok)) + padding);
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
    const int name_max =
        std::max(NAME_WIDTH_MIN, static_cast<int>(window()->width() * NAME_SHARE_MAX));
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

void OverviewPane::on_section_resized(int column)
{
    if (programmatic_resize_) {
        return;
    }
    if (std::find(std::begin(FITTED_COLUMNS), std::end(FITTED_COLUMNS), column)
        != std::end(FITTED_COLUMNS)) {
        hand_sized_columns_.insert(column);
        emit view_changed();
    }
}

void OverviewPane::restore_expanded()
{
    const FlagGuard guard(programmatic_expand_);
    // Kept by an earlier version, which remembered every open row: checks and ports never
    // have rows below them.
    std::erase_if(expanded_keys_, [](const QString& key) {
        return key.startsWith(u"p:"_s) || key.startsWith(u"sp:"_s);
    });
    walk_rows(*model_, [this](int id) {
        // Only rows with rows below them open; most rows are checks and ports, which have
        // none, and whose keys are not made.
        const TreeRow& row = model_->row(id);
        if (row.kind() == TargetKind::plugin || row.kind() == TargetKind::port) {
            return true;
        }
        const QString key = row.key();
        if (row.children.empty()) {
            expanded_keys_.erase(key);
        } else if (expanded_keys_.contains(key)) {
            tree_->setExpanded(proxy_->mapFromSource(model_->index_of(id)), true);
        }
        return true;
    });
}

void OverviewPane::restore_current(const QString& key)
{
    make_current(proxy_->mapFromSource(row_with_key(*model_, key)));
}

void OverviewPane::make_current(const QModelIndex& view_index)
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

void OverviewPane::apply_filter(const QString& text)
{
    const QString trimmed = text.trimmed();
    // The model stays as it is: the current and selected rows are found again by their ids.
    const int current = id_at(tree_->currentIndex());
    std::vector<int> selected;
    if (const QModelIndexList rows = tree_->selectionModel()->selectedRows(); rows.size() > 1) {
        for (const QModelIndex& index : rows) {
            if (const int id = id_at(index); id != TreeModel::NO_ROW) {
                selected.push_back(id);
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
    show_no_match();
    if (!reset) {
        return;
    }
    if (current != TreeModel::NO_ROW) {
        make_current(proxy_->mapFromSource(model_->index_of(current)));
    }
    if (!selected.empty()) {
        QItemSelection selection;
        for (const int id : selected) {
            if (const QModelIndex index = proxy_->mapFromSource(model_->index_of(id));
                index.isValid()) {
                selection.select(index, index);
            }
        }
        select_rows(selection);
    }
}

void OverviewPane::show_no_match()
{
    const QString search = search_->text().trimmed();
    no_match_->show_text(!search.isEmpty() && proxy_->rowCount() == 0 ? no_match_text(search)
                                                                      : QString());
}

void OverviewPane::collapse_all()
{
    const HeldRows held = held_rows();
    {
        const FlagGuard guard(programmatic_expand_);
        proxy_->close_all_rows();
    }
    restore_rows(held);
    // Closed by the user: none of them opens again at the next refresh.
    if (!expanded_keys_.empty()) {
        expanded_keys_.clear();
        emit view_changed();
    }
}

void OverviewPane::focus_search()
{
    search_->setFocus(Qt::ShortcutFocusReason);
    search_->selectAll();
}

void OverviewPane::focus_tree()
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

void OverviewPane::activate_current()
{
    const QModelIndex current = tree_->currentIndex();
    if (!current.isValid()) {
        return;
    }
    if (const std::optional<RowInfo> info = row(current); info && is_check(info->target)) {
        emit chart_requested(info->target);
        return;
    }
    const QModelIndex row = current.siblingAtColumn(0);
    tree_->setExpanded(row, !tree_->isExpanded(row));
}

void OverviewPane::on_double_click(const QModelIndex& view_index)
{
    if (const std::optional<RowInfo> info = row(view_index); info && is_check(info->target)) {
        emit chart_requested(info->target);
    }
}

std::optional<RowInfo> OverviewPane::row(const QModelIndex& view_index) const
{
    const std::optional<Target> target = target_at(view_index);
    if (!target) {
        return std::nullopt;
    }
    RowInfo info;
    info.tree_key = key_at(view_index);
    info.target = *target;
    info.status = view_index.siblingAtColumn(0).data(ROLE_STATUS).toString();
    if (is_check(*target)) {
        // The host row above names the host.
        const std::optional<Target> host = target_at(view_index.parent());
        info.target.name = (host ? host->name : u"?"_s) + u" / "_s + target->name;
    }
    if (const json* record = records_ ? records_->of(*target) : nullptr) {
        info.acknowledged = jr::truthy(*record, "acknowledged");
        info.dnd = jr::truthy(*record, "dnd");
    }
    return info;
}

bool OverviewPane::select_in_tree(const QString& key, bool expand)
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

void OverviewPane::show_in_whole_tree(const QString& key)
{
    search_->clear();
    select_in_tree(key, true);
    tree_->setFocus(Qt::OtherFocusReason);
}

} // namespace korvel
