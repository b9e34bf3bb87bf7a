/*
 * Compares two versions of a tree's rows and describes how to get from the old to the new as a
 * nested edit. Differ starts at the two top lists, pairs siblings by identity rather than by
 * index, and goes down into the children of each pair that stays. On the way it fills a map from
 * old row index to new and tracks whether the indexes are all unchanged. tree_update therefore
 * reads those two only after the walk, and moves the row sets into the result last, since Differ
 * refers to them.
 */
#include "core/tree_update.h"

#include <algorithm>
#include <unordered_map>

namespace korvel {

namespace {

// What a row key says, without the text: rows have the same key exactly when these are equal.
struct RowIdentity {
    // Part of the identity because ids are unique only within a kind here: host 5 and port 5 must
    // not match.
    TargetKind kind;
    Id first;  // the group's, host's or port's id; a check's host id
    Id second; // a check's own id

    // Ids that a kind does not use stay unset. Check 7 on host 5 becomes {plugin, 5, 7}, while a
    // port is known by its port id alone, so a port that changes host still has the same identity.
    explicit RowIdentity(const TreeRow& row) : kind(row.kind())
    {
        const Target t = row.target_ids();
        switch (kind) {
        case TargetKind::group:
            first = t.group_id;
            break;
        case TargetKind::host:
            first = t.host_id;
            break;
        case TargetKind::plugin:
            first = t.host_id;
            second = t.plugin_id;
            break;
        case TargetKind::port:
            first = t.port_id;
            break;
        }
    }
    friend bool operator==(const RowIdentity&, const RowIdentity&) = default;
};

// An unset id counts as a fixed number. Identities may share a hash without harm, as the map still
// compares them with ==.
struct RowIdentityHash {
    std::size_t operator()(const RowIdentity& identity) const noexcept
    {
        const auto part = [](const Id& id) {
            return id ? std::hash<std::int64_t>()(*id) : std::size_t(0x9e3779b9);
        };
        return (part(identity.first) * 31 + part(identity.second)) * 8 + std::size_t(identity.kind);
    }
};

// One child list against another. Rows are matched by key and, for a key that occurs more
// than once (a host listed twice), by the occurrence; the longest run of matched rows that
// keeps its order stays, every other row is removed or inserted.
class Differ {
public:
    // Every old row starts as -1, "not kept", and so do the rows under a removed row, which the
    // walk never enters. Only references to the rows are stored, so both sets must outlive the
    // Differ.
    Differ(const TreeRows& old_rows, const TreeRows& new_rows)
        : old_(old_rows.rows), new_(new_rows.rows), kept_(old_rows.rows.size(), -1)
    {}

    // Empties the member, so it is to be called once, after children().
    std::vector<int> take_kept() { return std::move(kept_); }
    // The size check guards against rows added or lost; the flag covers child lists that differ
    // and kept rows whose index moved.
    bool same_ids() const { return same_ids_ && old_.size() == new_.size(); }

    // Old A B C D against new B A D E: the matches are 1, 0, 3, -1, of which A and D stay. C and B
    // are removed (2, then 1), and B and E are inserted at 0 and 3. A row that moved, like B, is
    // thus both removed and inserted. The children of inserted rows are not visited.
    TreeEdit children(const std::vector<int>& old_children, const std::vector<int>& new_children)
    {
        TreeEdit edit;
        // The common case of an unchanged list: rows pair up by position, with no need for
        // matching or its allocations.
        if (same_keys(old_children, new_children)) {
            for (std::size_t i = 0; i < new_children.size(); ++i) {
                kept(edit, int(i), old_children[i], new_children[i]);
            }
            return edit;
        }

        same_ids_ = false;
        // The old position of each new row, or -1.
        const std::vector<int> matched = match(old_children, new_children);
        const std::vector<bool> keep = longest_ordered(matched);
        std::vector<bool> old_kept(old_children.size(), false);
        for (std::size_t j = 0; j < new_children.size(); ++j) {
            if (keep[j]) {
                old_kept[std::size_t(matched[j])] = true;
            }
        }
        // From the back, so that taking out one row does not shift the positions still to be
        // removed.
        for (int i = int(old_children.size()) - 1; i >= 0; --i) {
            if (!old_kept[std::size_t(i)]) {
                edit.removed.push_back(i);
            }
        }
        // Goes forward, so insertions are listed by ascending final position: when one is applied,
        // everything before its place is already there.
        for (std::size_t j = 0; j < new_children.size(); ++j) {
            if (keep[j]) {
                kept(edit, int(j), old_children[std::size_t(matched[j])], new_children[j]);
            } else {
                edit.inserted.emplace_back(int(j), new_children[j]);
            }
        }
        return edit;
    }

private:
    const TreeRow& old_row(int index) const { return old_[std::size_t(index)]; }
    const TreeRow& new_row(int index) const { return new_[std::size_t(index)]; }

    // Records a pair that stays, then compares its children even if its own cells are equal, as a
    // change may lie deeper. This and children() call each other down the tree.
    void kept(TreeEdit& edit, int final_row, int old_index, int new_index)
    {
        // These indexes point into the full row vectors, whereas final_row is a position among the
        // siblings.
        const TreeRow& before = old_row(old_index);
        const TreeRow& after = new_row(new_index);
        kept_[std::size_t(old_index)] = new_index;
        same_ids_ = same_ids_ && old_index == new_index;
        if (!before.same_cells(after)) {
            edit.changed.emplace_back(final_row, new_index);
        }
        TreeEdit below = children(before.children, after.children);
        // Levels without any change are dropped, so the edit holds only the paths that lead to
        // one.
        if (!below.empty()) {
            edit.below.push_back({final_row, std::move(below)});
        }
    }

    bool same_keys(const std::vector<int>& a, const std::vector<int>& b) const
    {
        if (a.size() != b.size()) {
            return false;
        }
        for (std::size_t i = 0; i < a.size(); ++i) {
            if (!(RowIdentity(old_row(a[i])) == RowIdentity(new_row(b[i])))) {
                return false;
            }
        }
        return true;
    }

    // Gives for each new child the position of its partner among the old children, not its row
    // index. Old A A against new A A A gives 0, 1, -1: once the old occurrences are used up, the
    // rest count as new.
    std::vector<int> match(const std::vector<int>& old_children,
                           const std::vector<int>& new_children) const
    {
        // Key to the old positions holding it, in order, and how many are taken (front to
        // back).
        struct Positions {
            std::vector<int> rows;
            std::size_t taken = 0;
        };
        std::unordered_map<RowIdentity, Positions, RowIdentityHash> positions;
        positions.reserve(old_children.size());
        for (std::size_t i = 0; i < old_children.size(); ++i) {
            positions[RowIdentity(old_row(old_children[i]))].rows.push_back(int(i));
        }
        std::vector<int> matched(new_children.size(), -1);
        for (std::size_t j = 0; j < new_children.size(); ++j) {
            const auto found = positions.find(RowIdentity(new_row(new_children[j])));
            if (found != positions.end() && found->second.taken < found->second.rows.size()) {
                matched[j] = found->second.rows[found->second.taken++];
            }
        }
        return matched;
    }

    // Marks a longest strictly increasing subsequence of the matched positions.
    static std::vector<bool> longest_ordered(const std::vector<int>& matched)
    {
        // The matched values at these positions always increase, which is what allows the binary
        // search. For matched 2, 0, 1 the tails go from [0] to [1] to [1, 2], so the rows at 1 and
        // 2 stay.
        std::vector<int> tails; // positions in `matched` ending a run of each length
        std::vector<int> previous(matched.size(), -1);
        for (std::size_t j = 0; j < matched.size(); ++j) {
            if (matched[j] < 0) {
                continue;
            }
            const auto at = std::lower_bound(
                tails.begin(), tails.end(), matched[j],
                [&matched](int tail, int value) { return matched[std::size_t(tail)] < value; });
            // Links to the end of the run that is one shorter, as it stands now; later steps may
            // replace that tail, but the link keeps the run intact.
            previous[j] = at == tails.begin() ? -1 : *(at - 1);
            if (at == tails.end()) {
                tails.push_back(int(j));
            } else {
                *at = int(j);
            }
        }
        std::vector<bool> keep(matched.size(), false);
        // Follows the links back from the end of the longest run. With no matches at all, tails is
        // empty and nothing is marked.
        for (int j = tails.empty() ? -1 : tails.back(); j >= 0; j = previous[std::size_t(j)]) {
            keep[std::size_t(j)] = true;
        }
        return keep;
    }

    const std::vector<TreeRow>& old_;
    const std::vector<TreeRow>& new_;
    std::vector<int> kept_;
    bool same_ids_ = true;
};

// Stands in for a missing base, so that every top row comes out as inserted. It has to outlive the
// Differ, which keeps a reference to its rows.
const TreeRows NO_ROWS;

} // namespace

// base may be null, for a first tree; rows must not be, as it is dereferenced at once.
TreeUpdate tree_update(std::shared_ptr<const TreeRows> base, std::shared_ptr<const TreeRows> rows)
{
    TreeUpdate update;
    Differ differ(base ? *base : NO_ROWS, *rows);
    update.edit = differ.children(base ? base->top : NO_ROWS.top, rows->top);
    update.kept = differ.take_kept();
    update.same_ids = differ.same_ids();
    // Moved only now: until here the Differ reads the rows that these pointers keep alive.
    update.base = std::move(base);
    update.rows = std::move(rows);
    return update;
}

} // namespace korvel
