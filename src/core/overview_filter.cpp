#include "core/overview_filter.h"

#include <algorithm>
#include <atomic>
#include <system_error>
#include <thread>

#include "core/plain_text.h"
#include "core/row_tooltips.h"

namespace korvel {

namespace {

// Tells the header that the change is one of rows only: it then keeps its sections as they
// are instead of matching them anew.
constexpr auto ROWS_ONLY = QAbstractItemModel::VerticalSortHint;

const std::vector<int> NO_ROWS;

// The rows this many levels below the root are the parts of a search that threads share
// (in the overview: the groups' groups and the hosts of top-level groups); a search over
// fewer parts than PARALLEL_PARTS stays on one thread.
constexpr int SPLIT_DEPTH = 2;
constexpr std::size_t PARALLEL_PARTS = 64;
constexpr unsigned MAX_THREADS = 4;

// Of a row: how many candidates it has (`rows` null: all its rows), and the n-th.
int count(const QStandardItem* item, const std::vector<int>* rows)
{
    return rows == nullptr ? item->rowCount() : int(rows->size());
}

int row_at(const std::vector<int>* rows, int n)
{
    return rows == nullptr ? n : (*rows)[std::size_t(n)];
}

} // namespace

OverviewFilter::Batch::Batch(OverviewFilter& filter) : filter_(filter)
{
    filter_.begin_batch();
}

OverviewFilter::Batch::~Batch()
{
    filter_.end_batch();
}

OverviewFilter::OverviewFilter(QObject* parent) : QAbstractProxyModel(parent) {}

void OverviewFilter::setSourceModel(QAbstractItemModel* source)
{
    auto* items = qobject_cast<QStandardItemModel*>(source);
    Q_ASSERT_X(source == nullptr || items != nullptr, "OverviewFilter",
               "the source must be a QStandardItemModel");
    beginResetModel();
    for (const QMetaObject::Connection& connection : std::as_const(connections_)) {
        disconnect(connection);
    }
    connections_.clear();
    source_ = items;
    QAbstractProxyModel::setSourceModel(items);
    // The base connected nothing that a change of rows needs; those go through here.
    if (items != nullptr) {
        using M = QStandardItemModel;
        const auto begin = [this] { begin_layout(); };
        const auto changed = [this] { on_changed(); };
        connections_ = {
            connect(items, &M::dataChanged, this, &OverviewFilter::on_data_changed),
            connect(items, &M::headerDataChanged, this, &OverviewFilter::headerDataChanged),
            connect(items, &M::rowsAboutToBeInserted, this, begin),
            connect(items, &M::rowsInserted, this, &OverviewFilter::on_rows_inserted),
            connect(items, &M::rowsAboutToBeRemoved, this,
                    [this](const QModelIndex& parent, int first, int last) {
                        begin_layout();
                        forget_removed(parent, first, last);
                    }),
            connect(items, &M::rowsRemoved, this, changed),
            connect(items, &M::rowsAboutToBeMoved, this, begin),
            connect(items, &M::rowsMoved, this, changed),
            connect(items, &M::layoutAboutToBeChanged, this, begin),
            connect(items, &M::layoutChanged, this, changed),
            // Columns of the top level are the header's: passed on as they come. Columns
            // further down exist only for the rows' cells.
            connect(items, &M::columnsAboutToBeInserted, this,
                    [this](const QModelIndex& parent, int first, int last) {
                        if (parent.isValid()) {
                            begin_layout();
                            return;
                        }
                        finish_layout();
                        beginInsertColumns({}, first, last);
                    }),
            connect(items, &M::columnsInserted, this,
                    [this](const QModelIndex& parent) {
                        if (parent.isValid()) {
                            on_changed();
                            return;
                        }
                        endInsertColumns();
                    }),
            connect(items, &M::columnsAboutToBeRemoved, this,
                    [this](const QModelIndex& parent, int first, int last) {
                        if (parent.isValid()) {
                            begin_layout();
                            return;
                        }
                        finish_layout();
                        beginRemoveColumns({}, first, last);
                    }),
            connect(items, &M::columnsRemoved, this,
                    [this](const QModelIndex& parent) {
                        if (parent.isValid()) {
                            on_changed();
                            return;
                        }
                        endRemoveColumns();
                    }),
            connect(items, &M::columnsAboutToBeMoved, this, begin),
            connect(items, &M::columnsMoved, this, changed),
            connect(items, &M::modelAboutToBeReset, this,
                    [this] {
                        finish_layout();
                        inserted_.clear();
                        inserted_alive_.clear();
                        beginResetModel();
                    }),
            connect(items, &M::modelReset, this,
                    [this] {
                        compute_shown();
                        endResetModel();
                    }),
        };
    }
    compute_shown();
    endResetModel();
}

bool OverviewFilter::set_filter(const QString& text)
{
    if (text == text_) {
        return false;
    }
    finish_layout();
    // A longer search shows fewer rows: only those shown now need a look.
    const bool narrower = filters() && matcher_.indexIn(text) >= 0;
    beginResetModel();
    text_ = text;
    matcher_ = QStringMatcher(text_, Qt::CaseInsensitive);
    compute_shown(narrower ? &shown_ : nullptr);
    endResetModel();
    return true;
}

// ---- Mapping ----

QStandardItem* OverviewFilter::children_of(const QModelIndex& proxy_parent) const
{
    if (source_ == nullptr) {
        return nullptr;
    }
    if (!proxy_parent.isValid()) {
        return root();
    }
    if (proxy_parent.column() != 0) {
        return nullptr; // only a row's first cell has rows below it
    }
    const QStandardItem* parent = parent_item(proxy_parent);
    const int row = source_row(parent, proxy_parent.row());
    return row < 0 ? nullptr : parent->child(row, 0);
}

int OverviewFilter::shown_rows(const QStandardItem* parent) const
{
    if (!filters()) {
        return parent->rowCount();
    }
    const auto found = shown_.find(parent);
    return found == shown_.end() ? 0 : int(found->second.size());
}

int OverviewFilter::source_row(const QStandardItem* parent, int proxy_row) const
{
    if (!filters()) {
        return proxy_row < parent->rowCount() ? proxy_row : -1;
    }
    const auto found = shown_.find(parent);
    if (found == shown_.end() || proxy_row < 0 || proxy_row >= int(found->second.size())) {
        return -1;
    }
    return found->second[std::size_t(proxy_row)];
}

int OverviewFilter::proxy_row(const QStandardItem* parent, int source_row) const
{
    if (!filters()) {
        return source_row;
    }
    const auto found = shown_.find(parent);
    if (found == shown_.end()) {
        return -1;
    }
    const std::vector<int>& rows = found->second;
    const auto at = std::lower_bound(rows.begin(), rows.end(), source_row);
    return at != rows.end() && *at == source_row ? int(at - rows.begin()) : -1;
}

QStandardItem* OverviewFilter::parent_of(const QStandardItem* item) const
{
    // A top-level item names no parent; its rows hang under the invisible root.
    QStandardItem* parent = item->parent();
    return parent != nullptr ? parent : root();
}

QModelIndex OverviewFilter::index_of(QStandardItem* row_item, int column) const
{
    QStandardItem* parent = parent_of(row_item);
    const int row = proxy_row(parent, row_item->row());
    if (row < 0 || column < 0 || column >= parent->columnCount()) {
        return {};
    }
    return createIndex(row, column, parent);
}

QModelIndex OverviewFilter::index(int row, int column, const QModelIndex& parent) const
{
    QStandardItem* under = children_of(parent);
    if (under == nullptr || row < 0 || column < 0 || row >= shown_rows(under)
        || column >= under->columnCount()) {
        return {};
    }
    return createIndex(row, column, under);
}

QModelIndex OverviewFilter::parent(const QModelIndex& child) const
{
    if (!child.isValid() || source_ == nullptr) {
        return {};
    }
    QStandardItem* under = parent_item(child);
    if (under == root()) {
        return {};
    }
    QStandardItem* above = parent_of(under);
    const int row = proxy_row(above, under->row());
    return row < 0 ? QModelIndex() : createIndex(row, 0, above);
}

QModelIndex OverviewFilter::sibling(int row, int column, const QModelIndex& index) const
{
    if (!index.isValid()) {
        return {};
    }
    if (row == index.row() && column == index.column()) {
        return index;
    }
    const QStandardItem* under = parent_item(index);
    if (row < 0 || column < 0 || row >= shown_rows(under) || column >= under->columnCount()) {
        return {};
    }
    return createIndex(row, column, under);
}

int OverviewFilter::rowCount(const QModelIndex& parent) const
{
    const QStandardItem* under = children_of(parent);
    return under == nullptr ? 0 : shown_rows(under);
}

int OverviewFilter::columnCount(const QModelIndex& parent) const
{
    const QStandardItem* under = children_of(parent);
    return under == nullptr ? 0 : under->columnCount();
}

bool OverviewFilter::hasChildren(const QModelIndex& parent) const
{
    const QStandardItem* under = children_of(parent);
    return under != nullptr && under->columnCount() > 0 && shown_rows(under) > 0;
}

QModelIndex OverviewFilter::mapToSource(const QModelIndex& proxy_index) const
{
    if (!proxy_index.isValid() || proxy_index.model() != this || source_ == nullptr) {
        return {};
    }
    const QStandardItem* under = parent_item(proxy_index);
    const int row = source_row(under, proxy_index.row());
    if (row < 0) {
        return {};
    }
    return source_->index(row, proxy_index.column(),
                          under == root() ? QModelIndex() : under->index());
}

QModelIndex OverviewFilter::mapFromSource(const QModelIndex& source_index) const
{
    if (!source_index.isValid() || source_index.model() != source_) {
        return {};
    }
    const QModelIndex source_parent = source_index.parent();
    QStandardItem* under = source_parent.isValid() ? source_->itemFromIndex(source_parent) : root();
    const int row = proxy_row(under, source_index.row());
    return row < 0 ? QModelIndex() : createIndex(row, source_index.column(), under);
}

QVariant OverviewFilter::data(const QModelIndex& index, int role) const
{
    if (role == Qt::ToolTipRole && index.isValid()) {
        return plain_tooltip(tooltip(mapToSource(index).siblingAtColumn(0)));
    }
    return QAbstractProxyModel::data(index, role);
}

Qt::ItemFlags OverviewFilter::flags(const QModelIndex& index) const
{
    if (source_ == nullptr || !index.isValid() || index.model() != this) {
        return Qt::NoItemFlags;
    }
    const QStandardItem* under = parent_item(index);
    const int row = source_row(under, index.row());
    const QStandardItem* cell = row < 0 ? nullptr : under->child(row, index.column());
    Qt::ItemFlags flags = cell != nullptr ? cell->flags() : source_->flags(mapToSource(index));
    // A row with nothing below it to show says so: expanding every row then notes only the
    // rows that have some as open, not every check and port of a large tree. The view asks
    // this of every row it lays out, so the row's item is looked at directly, as hasChildren
    // would.
    const QStandardItem* first = index.column() == 0 ? cell : nullptr;
    if (first == nullptr || first->columnCount() == 0 || shown_rows(first) == 0) {
        flags |= Qt::ItemNeverHasChildren;
    }
    return flags;
}

QVariant OverviewFilter::headerData(int section, Qt::Orientation orientation, int role) const
{
    // The columns are the source's own; the base would find them through row 0, which a
    // search may hide.
    return source_ == nullptr ? QVariant() : source_->headerData(section, orientation, role);
}

QString OverviewFilter::tooltip(const QModelIndex& source) const
{
    return row_tooltip(source, records_.get());
}

// ---- The search ----

bool OverviewFilter::matches(const QStandardItem& item) const
{
    return matcher_.indexIn(item.text()) >= 0;
}

const std::vector<int>* OverviewFilter::candidates(const QStandardItem* item, const Shown* within)
{
    if (within == nullptr) {
        return nullptr;
    }
    const auto found = within->find(item);
    return found == within->end() ? &NO_ROWS : &found->second;
}

bool OverviewFilter::shown_below(const QStandardItem* top, const Shown* within, Shown& shown) const
{
    // Depth first with an explicit stack: a row shows when it matches or shows a child.
    struct Frame {
        const QStandardItem* item;
        int row; // in its parent
        const std::vector<int>* rows;
        int next; // the next candidate to look at
        std::vector<int> shown;
    };
    std::vector<Frame> stack;
    stack.push_back({top, -1, candidates(top, within), 0, {}});
    while (true) {
        Frame& at_top = stack.back();
        if (at_top.next < count(at_top.item, at_top.rows)) {
            const int row = row_at(at_top.rows, at_top.next++);
            const QStandardItem* child = at_top.item->child(row, 0);
            if (child == nullptr) {
                continue;
            }
            const std::vector<int>* rows = candidates(child, within);
            if (count(child, rows) == 0) {
                // A leaf here (most rows): no frame of its own.
                if (matches(*child)) {
                    at_top.shown.push_back(row);
                }
                continue;
            }
            stack.push_back({child, row, rows, 0, {}});
            continue;
        }
        Frame done = std::move(stack.back());
        stack.pop_back();
        const bool any = !done.shown.empty();
        if (any) {
            shown.emplace(done.item, std::move(done.shown));
        }
        if (stack.empty()) {
            return any;
        }
        if (any || matches(*done.item)) {
            stack.back().shown.push_back(done.row);
        }
    }
}

void OverviewFilter::compute_shown(const Shown* within)
{
    Shown shown;
    if (!filters() || source_ == nullptr) {
        shown_.swap(shown);
        return;
    }
    shown.reserve(within != nullptr ? within->size() : shown_.size());
    // Reading every name of a large tree is most of a keystroke's time, and the rows below
    // one row need nothing from the rest: the rows a few levels down are looked at on
    // several threads while this one waits (nothing changes the model meanwhile), and the
    // levels above them after.
    struct Part {
        const QStandardItem* item;
        Shown shown;
        bool shows = false;
    };
    std::vector<Part> parts;
    const auto splits = [within](const QStandardItem* child, int depth) {
        return depth < SPLIT_DEPTH && count(child, candidates(child, within)) > 0;
    };
    const auto split = [&](const auto& self, const QStandardItem* item, int depth) -> void {
        const std::vector<int>* rows = candidates(item, within);
        for (int at = 0; at < count(item, rows); ++at) {
            if (const QStandardItem* child = item->child(row_at(rows, at), 0)) {
                if (splits(child, depth + 1)) {
                    self(self, child, depth + 1);
                } else {
                    parts.push_back({child, {}, false});
                }
            }
        }
    };
    split(split, root(), 0);

    std::atomic<std::size_t> taken{0};
    const auto work = [&] {
        for (std::size_t i = taken++; i < parts.size(); i = taken++) {
            Part& part = parts[i];
            const bool below = count(part.item, candidates(part.item, within)) > 0
                               && shown_below(part.item, within, part.shown);
            part.shows = below || matches(*part.item);
        }
    };
    std::vector<std::thread> helpers;
    if (parts.size() >= PARALLEL_PARTS) {
        const unsigned threads = std::min(MAX_THREADS, std::thread::hardware_concurrency());
        try {
            for (unsigned n = 1; n < threads; ++n) {
                helpers.emplace_back(work);
            }
        } catch (const std::system_error&) {
            // No more threads to be had: those started and this one do the rest.
        }
    }
    work();
    for (std::thread& helper : helpers) {
        helper.join();
    }

    // The levels above the parts, in the order in which they were split.
    std::size_t next = 0;
    const auto join = [&](const auto& self, const QStandardItem* item, int depth) -> bool {
        std::vector<int> rows_shown;
        const std::vector<int>* rows = candidates(item, within);
        for (int at = 0; at < count(item, rows); ++at) {
            const int row = row_at(rows, at);
            const QStandardItem* child = item->child(row, 0);
            if (child == nullptr) {
                continue;
            }
            bool shows = false;
            if (splits(child, depth + 1)) {
                shows = self(self, child, depth + 1) || matches(*child);
            } else {
                Part& part = parts[next++];
                shows = part.shows;
                shown.merge(part.shown);
            }
            if (shows) {
                rows_shown.push_back(row);
            }
        }
        if (rows_shown.empty()) {
            return false;
        }
        shown.emplace(item, std::move(rows_shown));
        return true;
    };
    join(join, root(), 0);
    shown_.swap(shown);
}

// ---- Changes of the source ----

void OverviewFilter::begin_batch()
{
    batch_ = true;
    relaid_out_ = false;
    rows_removed_ = false;
    appeared_.clear();
    inserted_.clear();
    inserted_alive_.clear();
}

void OverviewFilter::end_batch()
{
    batch_ = false;
    finish_layout();
    for (QStandardItem* item : inserted_) {
        if (inserted_alive_.contains(item)) {
            if (const QModelIndex index = index_of(item, 0); index.isValid()) {
                appeared_.push_back(index);
            }
        }
    }
    inserted_.clear();
    inserted_alive_.clear();
}

void OverviewFilter::begin_layout()
{
    if (layout_pending_ || source_ == nullptr) {
        return;
    }
    layout_pending_ = true;
    relaid_out_ = true;
    emit layoutAboutToBeChanged({}, ROWS_ONLY);
    // The view's indexes (open rows, current row, selection) noted by the items of their
    // rows, which stay what they are while rows around them come and go.
    held_from_ = persistentIndexList();
    held_.clear();
    held_.reserve(std::size_t(held_from_.size()));
    for (const QModelIndex& index : std::as_const(held_from_)) {
        const QStandardItem* under = index.isValid() ? parent_item(index) : nullptr;
        const int row = under != nullptr ? source_row(under, index.row()) : -1;
        held_.emplace_back(row < 0 ? nullptr : under->child(row, 0), index.column());
    }
    held_at_.clear();
}

void OverviewFilter::forget_removed(const QModelIndex& source_parent, int first, int last)
{
    rows_removed_ = true;
    if (held_at_.empty()) {
        for (std::size_t i = 0; i < held_.size(); ++i) {
            if (held_[i].first != nullptr) {
                held_at_[held_[i].first].push_back(i);
            }
        }
    }
    QStandardItem* under = source_parent.isValid() ? source_->itemFromIndex(source_parent) : root();
    std::vector<const QStandardItem*> pending;
    for (int row = first; row <= last; ++row) {
        if (const QStandardItem* item = under->child(row, 0)) {
            pending.push_back(item);
        }
    }
    while (!pending.empty()) {
        const QStandardItem* item = pending.back();
        pending.pop_back();
        if (const auto found = held_at_.find(item); found != held_at_.end()) {
            for (const std::size_t i : found->second) {
                held_[i].first = nullptr;
            }
            held_at_.erase(found);
        }
        inserted_alive_.erase(item);
        for (int row = 0; row < item->rowCount(); ++row) {
            if (const QStandardItem* child = item->child(row, 0)) {
                pending.push_back(child);
            }
        }
    }
}

void OverviewFilter::on_rows_inserted(const QModelIndex& source_parent, int first, int last)
{
    if (batch_) {
        QStandardItem* under =
            source_parent.isValid() ? source_->itemFromIndex(source_parent) : root();
        for (int row = first; row <= last; ++row) {
            if (QStandardItem* item = under->child(row, 0)) {
                inserted_.push_back(item);
                inserted_alive_.insert(item);
            }
        }
    }
    on_changed();
}

void OverviewFilter::on_changed()
{
    if (!batch_) {
        finish_layout();
    }
}

void OverviewFilter::finish_layout()
{
    if (!layout_pending_) {
        return;
    }
    layout_pending_ = false;
    compute_shown();
    // Only the indexes that moved: every one handed over is taken out of Qt's table of
    // persistent indexes and put back, and most open rows stay where they were.
    QModelIndexList from;
    QModelIndexList to;
    from.reserve(held_from_.size());
    to.reserve(held_from_.size());
    for (std::size_t i = 0; i < held_.size(); ++i) {
        const auto& [item, column] = held_[i];
        const QModelIndex now = item != nullptr ? index_of(item, column) : QModelIndex();
        if (now != held_from_[qsizetype(i)]) {
            from.push_back(held_from_[qsizetype(i)]);
            to.push_back(now);
        }
    }
    changePersistentIndexList(from, to);
    held_from_.clear();
    held_.clear();
    held_at_.clear();
    emit layoutChanged({}, ROWS_ONLY);
}

void OverviewFilter::on_data_changed(const QModelIndex& top_left, const QModelIndex& bottom_right,
                                     const QList<int>& roles)
{
    if (layout_pending_ || !top_left.isValid()) {
        return; // the coming change of layout repaints every row
    }
    const QModelIndex source_parent = top_left.parent();
    QStandardItem* under = source_parent.isValid() ? source_->itemFromIndex(source_parent) : root();
    if (filters() && top_left.column() == 0
        && (roles.isEmpty() || roles.contains(Qt::DisplayRole))) {
        // A renamed row may now match, or no longer: then the rows shown change.
        for (int row = top_left.row(); row <= bottom_right.row(); ++row) {
            const QStandardItem* item = under->child(row, 0);
            if (item == nullptr) {
                continue;
            }
            const bool shows = proxy_row(under, row) >= 0;
            if (shows != (shown_.contains(item) || matches(*item))) {
                begin_layout();
                on_changed();
                return;
            }
        }
    }
    int first = top_left.row();
    int last = bottom_right.row();
    if (filters()) {
        const auto found = shown_.find(under);
        if (found == shown_.end()) {
            return;
        }
        const std::vector<int>& rows = found->second;
        first = int(std::lower_bound(rows.begin(), rows.end(), first) - rows.begin());
        last = int(std::upper_bound(rows.begin(), rows.end(), last) - rows.begin()) - 1;
        if (first > last) {
            return;
        }
    }
    emit dataChanged(createIndex(first, top_left.column(), under),
                     createIndex(last, bottom_right.column(), under), roles);
}

} // namespace korvel
