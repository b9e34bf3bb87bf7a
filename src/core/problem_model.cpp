/*
 * Keeps the problem list as a table and turns each new digest into row removals, changes and
 * insertions instead of a reset, so that views keep their place. rows_ owns the current storage,
 * shown_ points into it in table order, and new_keys_ marks the rows that came after the first
 * list. apply chooses the edit and apply_edit carries it out; data and cell_text then read through
 * shown_.
 */
#include "core/problem_model.h"

#include <algorithm>
#include <utility>

#include <QColor>
#include <QFont>
#include <QHash>
#include <QIcon>
#include <QStringBuilder>

#include "core/icons.h"
#include "core/plain_text.h"

using namespace Qt::StringLiterals;

namespace korvel {

ProblemModel::ProblemModel(QObject* parent) : QAbstractTableModel(parent) {}

// The rows point into the digests' storage: the one before lives until every row has left
// it, since views may read rows while they are being removed.
void ProblemModel::apply(const StatusDigest& digest)
{
    const int open_before = open_count_;
    const int new_before = new_count();
    open_count_ = digest.open_count;
    // An edit's row numbers fit only the list it was made from, so the base must be the very
    // storage shown, not just an equal one.
    if (digest.rows && digest.base == rows_) {
        apply_edit(digest.rows, digest.edit);
    } else if (digest.rows) {
        // Not made from the rows shown (a digest of another deriver): the way from them is
        // worked out here.
        auto [after, edit] = problem_edit(rows_ ? *rows_ : ProblemRows(), *digest.rows);
        apply_edit(std::make_shared<const ProblemRows>(std::move(after)), edit);
    }
    // Either number can move alone: when a new open row replaces an old one, the open count stays
    // 5 while the new count goes from 0 to 1.
    if (open_count_ != open_before || new_count() != new_before) {
        emit counts_changed();
    }
}

void ProblemModel::apply_edit(std::shared_ptr<const ProblemRows> rows, const ProblemEdit& edit)
{
    const std::shared_ptr<const ProblemRows> before = std::exchange(rows_, std::move(rows));
    // Each range is erased before the next is used, so its numbers must hold at that moment: once
    // rows 1 to 2 are gone, the old row 5 is row 3.
    for (const auto& [first, last] : edit.removed) {
        beginRemoveRows({}, first, last);
        for (int row = first; row <= last; ++row) {
            // The key is read while the pointer is still in shown_. A problem that goes and comes
            // back later is marked as new again.
            new_keys_.remove(shown_[std::size_t(row)]->key);
        }
        shown_.erase(shown_.begin() + first, shown_.begin() + last + 1);
        endRemoveRows();
    }
    // The rows that stay are the first of the new storage, in the same order. A sorting
    // proxy places every row it is told of among the others by their content: a changed
    // row takes its new content only as its change is announced, and new rows come last.
    std::vector<bool> changed(std::size_t(edit.kept), false);
    for (const auto& [first, last] : edit.changed) {
        std::fill(changed.begin() + first, changed.begin() + last + 1, true);
    }
    // These rows look the same and get no signal, but their pointers must still leave the old
    // storage, which this method lets go at its end. With 4 kept rows and a changed range 1 to 2,
    // rows 0 and 3 move here and the other two below.
    for (int row = 0; row < edit.kept; ++row) {
        if (!changed[std::size_t(row)]) {
            shown_[std::size_t(row)] = &(*rows_)[std::size_t(row)];
        }
    }
    for (const auto& [first, last] : edit.changed) {
        for (int row = first; row <= last; ++row) {
            shown_[std::size_t(row)] = &(*rows_)[std::size_t(row)];
        }
        emit_changed({{first, last}});
    }
    // With 4 kept rows out of 6, rows 4 to 5 are inserted. Without new rows the range would end
    // before it starts, which beginInsertRows does not accept.
    if (const int total = int(rows_->size()); total > edit.kept) {
        beginInsertRows({}, edit.kept, total - 1);
        for (int row = edit.kept; row < total; ++row) {
            shown_.push_back(&(*rows_)[std::size_t(row)]);
            // The first list is not news, so its rows stay unmarked. Later keys are marked before
            // endInsertRows, so views that react to it already see them as new.
            if (!first_digest_) {
                new_keys_.insert(shown_.back()->key);
            }
        }
        endInsertRows();
    }
    first_digest_ = false;
}

void ProblemModel::emit_changed(const std::vector<std::pair<int, int>>& ranges)
{
    for (const auto& [first, last] : ranges) {
        // No roles are named, which tells views that every role may have changed: text, icon,
        // colour, font and tooltip.
        emit dataChanged(index(first, 0), index(last, int(COLUMNS.size()) - 1));
    }
}

// Counts only open rows. A marked row that becomes handled keeps its key and counts again if it
// reopens before clear_new.
int ProblemModel::new_count() const
{
    if (new_keys_.isEmpty()) {
        return 0;
    }
    return int(std::count_if(shown_.begin(), shown_.end(), [this](const ProblemRow* row) {
        return row->open && new_keys_.contains(row->key);
    }));
}

void ProblemModel::clear_new()
{
    if (new_keys_.isEmpty()) {
        return;
    }
    // Neighbouring marked rows are joined to save signals: rows 2, 3 and 7 give the ranges 2 to 3
    // and 7 to 7.
    std::vector<std::pair<int, int>> marked;
    for (std::size_t row = 0; row < shown_.size(); ++row) {
        if (new_keys_.contains(shown_[row]->key)) {
            if (!marked.empty() && marked.back().second + 1 == int(row)) {
                marked.back().second = int(row);
            } else {
                marked.emplace_back(int(row), int(row));
            }
        }
    }
    // Ranges and count need the keys, so both are taken before the clear; the signals come after
    // it, so views read the rows as no longer new.
    const bool counted = new_count() > 0;
    new_keys_.clear();
    emit_changed(marked);
    if (counted) {
        emit counts_changed();
    }
}

// The pointer leads into the current storage, so it must not be kept across an apply.
const ProblemRow* ProblemModel::row_at(int row) const
{
    return row >= 0 && row < int(shown_.size()) ? shown_[std::size_t(row)] : nullptr;
}

int ProblemModel::row_of(const QString& key) const
{
    const auto found = std::find_if(shown_.begin(), shown_.end(),
                                    [&key](const ProblemRow* row) { return row->key == key; });
    return found == shown_.end() ? -1 : int(found - shown_.begin());
}

// Walks the table once for all keys, where row_of would walk it for each. The result follows the
// order of `keys` and leaves out those not found, so it may be shorter: for b, x, a with b in row
// 4, a in row 0 and no x, it is 4, 0.
std::vector<int> ProblemModel::rows_of(const QStringList& keys) const
{
    QHash<QString, int> wanted;
    wanted.reserve(keys.size());
    for (const QString& key : keys) {
        wanted.insert(key, -1);
    }
    for (std::size_t row = 0; row < shown_.size(); ++row) {
        if (const auto found = wanted.find(shown_[row]->key); found != wanted.end()) {
            *found = int(row);
        }
    }
    std::vector<int> rows;
    for (const QString& key : keys) {
        if (const int row = wanted.value(key, -1); row >= 0) {
            rows.push_back(row);
        }
    }
    return rows;
}

int ProblemModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(shown_.size());
}

int ProblemModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(COLUMNS.size());
}

QString ProblemModel::status_text(const QString& status, bool is_new)
{
    return is_new ? u"Ny · "_s % status.toUpper() : status.toUpper();
}

// ProblemFilter sorts by these texts too, so a change here also changes the order of columns 1 and
// up.
QString ProblemModel::cell_text(const ProblemRow& row, int column) const
{
    switch (column) {
    case 0:
        return status_text(row.status, is_new(row));
    case 1:
        return row.host;
    case 2:
        return row.target.name;
    case 3:
        return row.output;
    case 4:
        return row.last_ok;
    case 5:
        return row.flags;
    default:
        return {};
    }
}

QVariant ProblemModel::data(const QModelIndex& index, int role) const
{
    const ProblemRow* row = index.isValid() ? row_at(index.row()) : nullptr;
    if (row == nullptr) {
        return {};
    }
    const bool handled = !row->open;
    // An empty QVariant leaves the choice to the view, so only column 0 gets an icon and a colour,
    // and rows that are not new keep the view's font.
    switch (role) {
    case Qt::DisplayRole:
        return cell_text(*row, index.column());
    case Qt::DecorationRole:
        return index.column() == 0 ? QVariant(dot_icon(row->status, 12, handled)) : QVariant();
    case Qt::ForegroundRole:
        return index.column() == 0 ? QVariant(status_color(row->status, handled)) : QVariant();
    case Qt::FontRole: {
        if (!is_new(*row)) {
            return {};
        }
        QFont bold;
        bold.setBold(true);
        return bold;
    }
    case Qt::ToolTipRole:
        return plain_tooltip(row->tooltip);
    case ROLE_KEY:
        return row->key;
    case ROLE_TARGET:
        return QVariant::fromValue(row->target);
    case ROLE_STATUS:
        return row->status;
    case ROLE_HANDLED:
        return handled;
    default:
        return {};
    }
}

QVariant ProblemModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0
        && section < COLUMNS.size()) {
        return COLUMNS.at(section);
    }
    return QAbstractTableModel::headerData(section, orientation, role);
}

} // namespace korvel
