#pragma once
// The overview refreshed in place: what changed between two trees is worked out on any
// thread, and only that is applied to the model, on the GUI thread.

#include <memory>
#include <utility>
#include <vector>

#include <QStandardItemModel>

#include "core/tree_model.h"

namespace korvel {

// The edits among the children of one row (or of the root), in the order they are applied:
// removals, then insertions, then changed cells and the edits further down. Row numbers
// of removals are the old ones; all others are the final ones.
struct TreeEdit {
    struct Below;
    std::vector<int> removed;                  // descending
    std::vector<std::pair<int, int>> inserted; // final row, index of the new row; ascending
    std::vector<std::pair<int, int>> changed;  // final row, index of the new row
    std::vector<Below> below;                  // kept rows with edits under them

    bool empty() const;
};

// A kept row (by its final row number) and the edits among its children. A pair would need
// TreeEdit complete where it is still being declared.
struct TreeEdit::Below {
    int row = 0;
    TreeEdit edit;
};

inline bool TreeEdit::empty() const
{
    return removed.empty() && inserted.empty() && changed.empty() && below.empty();
}

// The way from the tree `base` (null: an empty model) to the tree `rows`.
struct TreeUpdate {
    std::shared_ptr<const TreeRows> base;
    std::shared_ptr<const TreeRows> rows;
    TreeEdit edit;
};

// How many rows the edit removes and inserts, at every level.
std::size_t moved_rows(const TreeEdit& edit);

// Compares the two trees row by row, by key. Any thread.
TreeUpdate tree_update(std::shared_ptr<const TreeRows> base, std::shared_ptr<const TreeRows> rows);

// Keeps one model equal to a model built from the last tree it was given (GUI thread).
class TreeModelUpdater {
public:
    explicit TreeModelUpdater(QStandardItemModel& model) : model_(model) {}
    Q_DISABLE_COPY_MOVE(TreeModelUpdater)

    // Applies `update` in place when it starts from the tree the model shows; otherwise
    // works out the way from there first. True when the model was rebuilt from scratch.
    bool show(const TreeUpdate& update);
    // The tree the model shows (null before the first).
    const std::shared_ptr<const TreeRows>& shown() const { return shown_; }
    // The next tree rebuilds every row, with looks drawn anew: after a change of colours, or
    // when rebuilding costs less than moving many rows.
    void rebuild_next();

private:
    void apply(QStandardItem& parent, const TreeEdit& edit, const TreeRows& rows);

    QStandardItemModel& model_;
    std::shared_ptr<const TreeRows> shown_;
    std::unique_ptr<TreeLooks> looks_ = std::make_unique<TreeLooks>();
};

} // namespace korvel
