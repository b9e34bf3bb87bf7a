#include "core/overview_filter.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <system_error>
#include <thread>

#include "core/plain_text.h"
#include "core/row_tooltips.h"

namespace korvel {

namespace {

// Tells the header that the change is one of rows only: it then keeps its sections as they
// are instead of matching them anew.
constexpr auto ROWS_ONLY = QAbstractItemModel::VerticalSortHint;

// Stands for "no candidates" in compute_shown, where a null pointer means "all rows". It lives
// here so that a pointer to it stays valid.
const std::vector<int> NO_ROWS;

// The rows this many levels below the root are the parts of a search that threads share
// (in the overview: the groups' groups and the hosts of top-level groups); a search over
// fewer parts than PARALLEL_PARTS stays on one thread.
constexpr int SPLIT_DEPTH = 2;
constexpr std::size_t PARALLEL_PARTS = 64;
constexpr unsigned MAX_THREADS = 4;

// An odd multiplier and its inverse modulo 2^64, and a shift by more than half the width: each
// step of the mixing can be undone.
constexpr std::uint64_t MIX = 0xff51afd7ed558ccdULL;
constexpr std::uint64_t UNMIX = 0x4f74430c22a54005ULL;
constexpr int MIX_SHIFT = 33;
static_assert(MIX * UNMIX == 1);
static_assert(sizeof(quintptr) == sizeof(std::uint64_t), "the mixed id needs 64 bits");

// Of a row: how many candidates it has (`rows` null: all its rows), and the n-th.
int count(const TreeModel& model, int id, const std::vector<int>* rows)
{
    return rows == nullptr ? int(model.children(id).size()) : int(rows->size());
}

int row_at(const std::vector<int>* rows, int n)
{
    return rows == nullptr ? n : (*rows)[std::size_t(n)];
}

} // namespace

// The state behind a batch is a bool, not a count, so batches must not nest: the end of an inner
// one would end the outer one too.
OverviewFilter::Batch::Batch(OverviewFilter& filter) : filter_(filter)
{
    filter_.begin_batch();
}

// The view gets its change of layout here, so appeared() is complete only once the batch object is
// gone.
OverviewFilter::Batch::~Batch()
{
    filter_.end_batch();
}

OverviewFilter::OverviewFilter(QObject* parent) : QAbstractProxyModel(parent) {}

void OverviewFilter::setSourceModel(QAbstractItemModel* source)
{
    auto* rows = qobject_cast<TreeModel*>(source);
    Q_ASSERT_X(source == nullptr || rows != nullptr, "OverviewFilter",
               "the source must be a TreeModel");
    beginResetModel();
    for (const QMetaObject::Connection& connection : std::as_const(connections_)) {
        disconnect(connection);
    }
    connections_.clear();
    source_ = rows;
    QAbstractProxyModel::setSourceModel(rows);
    // The base connected nothing that a change of rows needs; those go through here. What it
    // did connect to the rows' signals announces a vertical header, which the tree has not,
    // and would ask for rows while they are being moved. The tree model changes no columns
    // and moves no rows.
    if (rows != nullptr) {
        using M = TreeModel;
        disconnect(rows, &M::rowsAboutToBeInserted, this, nullptr);
        disconnect(rows, &M::rowsInserted, this, nullptr);
        disconnect(rows, &M::rowsAboutToBeRemoved, this, nullptr);
        disconnect(rows, &M::rowsRemoved, this, nullptr);
        const auto begin = [this] { begin_layout(); };
        const auto changed = [this] { on_changed(); };
        connections_ = {
            connect(rows, &QObject::destroyed, this,
                    [this] {
                        source_ = nullptr;
                        shown_.clear();
                    }),
            connect(rows, &M::dataChanged, this, &OverviewFilter::on_data_changed),
            connect(rows, &M::headerDataChanged, this, &OverviewFilter::headerDataChanged),
            connect(rows, &M::rowsAboutToBeInserted, this, begin),
            connect(rows, &M::rowsInserted, this, &OverviewFilter::on_rows_inserted),
            connect(rows, &M::rowsAboutToBeRemoved, this,
                    [this](const QModelIndex& parent, int first, int last) {
                        begin_layout();
                        forget_removed(parent, first, last);
                    }),
            connect(rows, &M::rowsRemoved, this, changed),
            connect(rows, &M::layoutAboutToBeChanged, this, begin),
            connect(rows, &M::layoutChanged, this,
                    [this] {
                        on_renamed();
                        on_changed();
                    }),
            connect(rows, &M::modelAboutToBeReset, this,
                    [this] {
                        finish_layout();
                        inserted_.clear();
                        inserted_alive_.clear();
                        beginResetModel();
                    }),
            connect(rows, &M::modelReset, this,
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
    // A change still pending belongs to the old search, so it is completed with the old text and
    // mapping.
    finish_layout();
    // A longer search shows fewer rows: only those shown now need a look.
    const bool narrower = filters() && matcher_.indexIn(text) >= 0;
    // Going from "db" to "db1", the old text is found in the new one, so a name holding "db1" also
    // holds "db". Going back to "db", or starting from no search, looks at every row.
    beginResetModel();
    text_ = text;
    matcher_ = QStringMatcher(text_, Qt::CaseInsensitive);
    // Passing shown_ itself works because compute_shown fills a map of its own and swaps it in at
    // the very end.
    compute_shown(narrower ? &shown_ : nullptr);
    endResetModel();
    return true;
}

void OverviewFilter::close_all_rows()
{
    finish_layout();
    beginResetModel();
    endResetModel();
}

// ---- Mapping ----

quintptr OverviewFilter::spread(int id)
{
    const std::uint64_t mixed = std::uint64_t(id) * MIX;
    return quintptr(mixed ^ (mixed >> MIX_SHIFT));
}

int OverviewFilter::id_of(const QModelIndex& proxy_index)
{
    const std::uint64_t mixed = proxy_index.internalId();
    return int((mixed ^ (mixed >> MIX_SHIFT)) * UNMIX);
}

int OverviewFilter::children_of(const QModelIndex& proxy_parent)
{
    if (!proxy_parent.isValid()) {
        return NO_ROW;
    }
    // Only a row's first cell has rows below it.
    return proxy_parent.column() == 0 ? id_of(proxy_parent) : NO_CHILDREN;
}

int OverviewFilter::shown_rows(int parent) const
{
    if (source_ == nullptr || parent == NO_CHILDREN) {
        return 0;
    }
    if (!filters()) {
        return int(source_->children(parent).size());
    }
    const auto found = shown_.find(parent);
    return found == shown_.end() ? 0 : int(found->second.size());
}

int OverviewFilter::child_id(int parent, int proxy_row) const
{
    // The view asks for every row it lays out: the source's children are looked up once.
    if (source_ == nullptr || parent == NO_CHILDREN || proxy_row < 0) {
        return -1;
    }
    const std::vector<int>& children = source_->children(parent);
    std::size_t source_row = std::size_t(proxy_row);
    if (filters()) {
        const auto found = shown_.find(parent);
        if (found == shown_.end() || source_row >= found->second.size()) {
            return -1;
        }
        source_row = std::size_t(found->second[source_row]);
    } else if (source_row >= children.size()) {
        return -1;
    }
    return children[source_row];
}

int OverviewFilter::proxy_row(int parent, int source_row) const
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

QModelIndex OverviewFilter::index_of(int id, int column) const
{
    const int row = proxy_row(source_->parent_id(id), source_->position(id));
    if (row < 0 || column < 0 || column >= source_->columnCount()) {
        return {};
    }
    return createIndex(row, column, spread(id));
}

QModelIndex OverviewFilter::index(int row, int column, const QModelIndex& parent) const
{
    const int id = child_id(children_of(parent), row);
    if (id < 0 || column < 0 || column >= source_->columnCount()) {
        return {};
    }
    return createIndex(row, column, spread(id));
}

QModelIndex OverviewFilter::parent(const QModelIndex& child) const
{
    if (!child.isValid() || source_ == nullptr) {
        return {};
    }
    const int above = source_->parent_id(id_of(child));
    return above == NO_ROW ? QModelIndex() : index_of(above, 0);
}

QModelIndex OverviewFilter::sibling(int row, int column, const QModelIndex& index) const
{
    if (!index.isValid() || source_ == nullptr) {
        return {};
    }
    if (row == index.row()) {
        return column >= 0 && column < source_->columnCount()
                   ? createIndex(row, column, index.internalId())
                   : QModelIndex();
    }
    const int id = child_id(source_->parent_id(id_of(index)), row);
    if (id < 0 || column < 0 || column >= source_->columnCount()) {
        return {};
    }
    return createIndex(row, column, spread(id));
}

int OverviewFilter::rowCount(const QModelIndex& parent) const
{
    return shown_rows(children_of(parent));
}

int OverviewFilter::columnCount(const QModelIndex& parent) const
{
    return source_ == nullptr || children_of(parent) == NO_CHILDREN ? 0 : source_->columnCount();
}

bool OverviewFilter::hasChildren(const QModelIndex& parent) const
{
    return shown_rows(children_of(parent)) > 0;
}

QModelIndex OverviewFilter::mapToSource(const QModelIndex& proxy_index) const
{
    if (!proxy_index.isValid() || proxy_index.model() != this || source_ == nullptr) {
        return {};
    }
    return source_->index_of(id_of(proxy_index), proxy_index.column());
}

QModelIndex OverviewFilter::mapFromSource(const QModelIndex& source_index) const
{
    if (!source_index.isValid() || source_index.model() != source_) {
        return {};
    }
    return index_of(TreeModel::id_of(source_index), source_index.column());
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
    // The source's cells all have the same flags: the view asks for them twice for every row
    // it lays out, which need not map the row to the source.
    Qt::ItemFlags flags = TreeModel::ROW_FLAGS;
    // A row with nothing below it to show says so: expanding every row then notes only the
    // rows that have some as open, not every check and port of a large tree.
    if (shown_rows(children_of(index)) == 0) {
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

bool OverviewFilter::matches(int id) const
{
    return matcher_.indexIn(source_->row(id).name) >= 0;
}

const std::vector<int>* OverviewFilter::candidates(int id, const Shown* within)
{
    if (within == nullptr) {
        return nullptr;
    }
    const auto found = within->find(id);
    return found == within->end() ? &NO_ROWS : &found->second;
}

bool OverviewFilter::shown_below(int top, const Shown* within, Shown& shown) const
{
    const TreeModel& rows = *source_;
    // Depth first with an explicit stack: a row shows when it matches or shows a child.
    struct Frame {
        int id;
        int row; // in its parent
        const std::vector<int>* candidates;
        int next; // the next candidate to look at
        std::vector<int> shown;
    };
    std::vector<Frame> stack;
    stack.push_back({top, -1, candidates(top, within), 0, {}});
    while (true) {
        Frame& at_top = stack.back();
        if (at_top.next < count(rows, at_top.id, at_top.candidates)) {
            const int row = row_at(at_top.candidates, at_top.next++);
            const int child = rows.children(at_top.id)[std::size_t(row)];
            const std::vector<int>* below = candidates(child, within);
            if (count(rows, child, below) == 0) {
                // A leaf here (most rows): no frame of its own.
                if (matches(child)) {
                    at_top.shown.push_back(row);
                }
                continue;
            }
            stack.push_back({child, row, below, 0, {}});
            continue;
        }
        Frame done = std::move(stack.back());
        stack.pop_back();
        const bool any = !done.shown.empty();
        if (any) {
            shown.emplace(done.id, std::move(done.shown));
        }
        if (stack.empty()) {
            return any;
        }
        if (any || matches(done.id)) {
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
    // several threads while this one waits, and the levels above them after. The threads
    // read only the model's rows, which nothing changes meanwhile.
    struct Part {
        int id;
        Shown shown;
        bool shows = false;
    };
    std::vector<Part> parts;
    const TreeModel& rows = *source_;
    const auto splits = [&rows, within](int child, int depth) {
        return depth < SPLIT_DEPTH && count(rows, child, candidates(child, within)) > 0;
    };
    const auto split = [&](const auto& self, int id, int depth) -> void {
        const std::vector<int>* below = candidates(id, within);
        const std::vector<int>& children = rows.children(id);
        for (int at = 0; at < count(rows, id, below); ++at) {
            const int child = children[std::size_t(row_at(below, at))];
            if (splits(child, depth + 1)) {
                self(self, child, depth + 1);
            } else {
                parts.push_back({child, {}, false});
            }
        }
    };
    split(split, NO_ROW, 0);

    std::atomic<std::size_t> taken{0};
    const auto work = [&] {
        for (std::size_t i = taken++; i < parts.size(); i = taken++) {
            Part& part = parts[i];
            const bool below = count(rows, part.id, candidates(part.id, within)) > 0
                               && shown_below(part.id, within, part.shown);
            part.shows = below || matches(part.id);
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
    const auto join = [&](const auto& self, int id, int depth) -> bool {
        std::vector<int> rows_shown;
        const std::vector<int>* below = candidates(id, within);
        const std::vector<int>& children = rows.children(id);
        for (int at = 0; at < count(rows, id, below); ++at) {
            const int row = row_at(below, at);
            const int child = children[std::size_t(row)];
            bool shows = false;
            if (splits(child, depth + 1)) {
                shows = self(self, child, depth + 1) || matches(child);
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
        shown.emplace(id, std::move(rows_shown));
        return true;
    };
    join(join, NO_ROW, 0);
    shown_.swap(shown);
}

// ---- Changes of the source ----

void OverviewFilter::begin_batch()
{
    // The results of the batch before are cleared here, so they can be read until the next batch
    // begins.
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
    for (const int id : inserted_) {
        if (inserted_alive_.contains(id)) {
            if (const QModelIndex index = index_of(id, 0); index.isValid()) {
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
    // The view's indexes (open rows, current row, selection) noted by their rows' ids, which
    // follow the rows while rows around them come and go.
    held_from_ = persistentIndexList();
    held_.clear();
    held_.reserve(std::size_t(held_from_.size()));
    for (const QModelIndex& index : std::as_const(held_from_)) {
        held_.emplace_back(index.isValid() ? id_of(index) : -1, index.column());
    }
    gone_.clear();
}

void OverviewFilter::forget_removed(const QModelIndex& source_parent, int first, int last)
{
    rows_removed_ = true;
    if (gone_.empty()) {
        gone_.resize(std::size_t(source_->id_count()));
    }
    const std::vector<int>& rows = source_->children(TreeModel::id_of(source_parent));
    std::vector<int> pending(rows.begin() + first, rows.begin() + last + 1);
    while (!pending.empty()) {
        const int id = pending.back();
        pending.pop_back();
        gone_[std::size_t(id)] = true;
        if (!inserted_alive_.empty()) {
            inserted_alive_.erase(id);
        }
        const std::vector<int>& below = source_->children(id);
        pending.insert(pending.end(), below.begin(), below.end());
    }
}

void OverviewFilter::drop_gone()
{
    if (gone_.empty()) {
        return;
    }
    for (auto& held : held_) {
        if (held.first >= 0 && gone_[std::size_t(held.first)]) {
            held.first = -1;
        }
    }
    gone_.clear();
}

void OverviewFilter::on_rows_inserted(const QModelIndex& source_parent, int first, int last)
{
    if (batch_) {
        const std::vector<int>& rows = source_->children(TreeModel::id_of(source_parent));
        for (int row = first; row <= last; ++row) {
            inserted_.push_back(rows[std::size_t(row)]);
            inserted_alive_.insert(rows[std::size_t(row)]);
        }
    }
    on_changed();
}

void OverviewFilter::on_renamed()
{
    drop_gone();
    for (auto& [id, column] : held_) {
        id = id >= 0 ? source_->renamed(id) : -1;
    }
    std::unordered_set<int> alive;
    for (int& id : inserted_) {
        const bool was_alive = inserted_alive_.contains(id);
        id = source_->renamed(id);
        if (was_alive && id >= 0) {
            alive.insert(id);
        }
    }
    inserted_alive_.swap(alive);
}

void OverviewFilter::on_changed()
{
    // Within a batch the layout stays open, so that a series of changes costs one recomputation.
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
    drop_gone();
    compute_shown();
    // Only the indexes that moved: every one handed over is taken out of Qt's table of
    // persistent indexes and put back, and most open rows stay where they were.
    QModelIndexList from;
    QModelIndexList to;
    from.reserve(held_from_.size());
    to.reserve(held_from_.size());
    for (std::size_t i = 0; i < held_.size(); ++i) {
        const auto& [id, column] = held_[i];
        const QModelIndex now = id >= 0 ? index_of(id, column) : QModelIndex();
        if (now != held_from_[qsizetype(i)]) {
            from.push_back(held_from_[qsizetype(i)]);
            to.push_back(now);
        }
    }
    changePersistentIndexList(from, to);
    held_from_.clear();
    held_.clear();
    emit layoutChanged({}, ROWS_ONLY);
}

void OverviewFilter::on_data_changed(const QModelIndex& top_left, const QModelIndex& bottom_right,
                                     const QList<int>& roles)
{
    if (layout_pending_ || !top_left.isValid()) {
        return; // the coming change of layout repaints every row
    }
    const int under = TreeModel::id_of(top_left.parent());
    const std::vector<int>& rows = source_->children(under);
    if (filters() && top_left.column() == 0
        && (roles.isEmpty() || roles.contains(Qt::DisplayRole))) {
        // A renamed row may now match, or no longer: then the rows shown change.
        for (int row = top_left.row(); row <= bottom_right.row(); ++row) {
            const int id = rows[std::size_t(row)];
            const bool shows = proxy_row(under, row) >= 0;
            if (shows != (shown_.contains(id) || matches(id))) {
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
        const std::vector<int>& shown = found->second;
        const auto from = std::lower_bound(shown.begin(), shown.end(), first);
        const auto to = std::upper_bound(shown.begin(), shown.end(), last);
        if (from >= to) {
            return;
        }
        first = int(from - shown.begin());
        last = int(to - shown.begin()) - 1;
        emit dataChanged(
            createIndex(first, top_left.column(), spread(rows[std::size_t(*from)])),
            createIndex(last, bottom_right.column(), spread(rows[std::size_t(*(to - 1))])), roles);
        return;
    }
    emit dataChanged(createIndex(first, top_left.column(), spread(rows[std::size_t(first)])),
                     createIndex(last, bottom_right.column(), spread(rows[std::size_t(last)])),
                     roles);
}

} // namespace korvel
