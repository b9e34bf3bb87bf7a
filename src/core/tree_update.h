#pragma once
// The overview refreshed in place: what changed between two trees is worked out on any
// thread, and only that is applied to the model (TreeModel::show), on the GUI thread.

#include <memory>
#include <utility>
#include <vector>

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
    // For each row of `base`: its index in `rows`, -1 when it goes.
    std::vector<int> kept;
    // Every row keeps its index: nothing comes or goes, and the rows were made in the same
    // order.
    bool same_ids = false;
};

// Compares the two trees row by row, by key. Any thread.
TreeUpdate tree_update(std::shared_ptr<const TreeRows> base, std::shared_ptr<const TreeRows> rows);

} // namespace korvel
