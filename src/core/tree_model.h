#pragma once
// The overview: the rows that a tree payload makes, and the model that shows them.

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <QAbstractItemModel>
#include <QBrush>
#include <QIcon>
#include <QMetaType>
#include <QString>
#include <QStringList>

#include "api/api_client.h"
#include "api/json_read.h"

namespace korvel {

struct TreeEdit;
namespace tree_payload {
class PackedTree;
} // namespace tree_payload

// What a tree row stands for.
enum class TargetKind : std::uint8_t { group, host, plugin, port };

// The kind as the server's paths and bodies spell it: "group", "host", "plugin", "port".
QString kind_text(TargetKind kind);

// A kind carries only its own ids; the others are nullopt.
struct Target {
    TargetKind kind = TargetKind::group;
    Id group_id;
    Id host_id;
    Id plugin_id;
    Id port_id;
    QString name;
    friend bool operator==(const Target&, const Target&) = default;
};

inline constexpr int ROLE_KEY = Qt::UserRole;
inline constexpr int ROLE_TARGET = Qt::UserRole + 1;
inline constexpr int ROLE_STATUS = Qt::UserRole + 2;
inline constexpr int ROLE_HANDLED = Qt::UserRole + 3;

namespace tree {
inline const QStringList COLUMNS = {QStringLiteral("Namn"), QStringLiteral("Status"),
                                    QStringLiteral("Utdata"), QStringLiteral("Senast OK"),
                                    QStringLiteral("Flaggor")};
} // namespace tree

// The overview's row key of a target ("g:1", "h:2", "p:2:3", "sp:4"); absent ids as
// NULL_MARKER.
QString target_key(const Target& target);

// One row of the overview as plain data: what the cells are made from and what a refresh
// compares. Made from a payload on any thread; only the cells need the GUI thread.
struct TreeRow {
    QString name;
    QString status; // the status word; the look follows it and `handled`
    // Shown as the payload gives them, in UTF-8: they point into the tree's texts
    // (TreeRows::source, TreeRows::made), which a large tree then holds once.
    std::string_view output;
    std::string_view last_ok;
    QString flags;
    std::vector<int> children; // indexes into TreeRows::rows, in order
    int parent = -1;           // its index; -1 at the top level
    int position = 0;          // among its parent's children
    bool handled = false;

    // What the row stands for, made when asked: a Target takes 96 bytes, and a large tree
    // holds a million rows. Its name is the row's, or for a host the start of it.
    Target target() const;
    // The same without its name, which a host's row would make anew.
    Target target_ids() const;
    // After the name.
    void set_target(const Target& target);
    TargetKind kind() const { return kind_; }
    // The row key, made from the target when asked: a large tree need not hold one per row.
    QString key() const;
    // Whether `key` is the row's key, without making its text.
    bool has_key(QStringView key) const;
    // Everything the row's own cells show or carry, its children aside.
    bool same_cells(const TreeRow& other) const;

private:
    // In this order beside `handled`, so that a row takes 160 bytes.
    std::uint8_t known_ids_ = 0; // a bit for each id that the target has
    TargetKind kind_ = TargetKind::group;
    int target_name_size_ = -1; // the whole name
    // The target's ids: a group's or a host's, or a check's host id and its own.
    std::int64_t ids_[2] = {0, 0};
};

// A whole tree: every row once, the top-level rows in order. Never changed once made, so
// any thread may read it.
struct TreeRows {
    TreeRows() = default;
    // Moved only: a copy's texts would point into this one's.
    TreeRows(TreeRows&&) = default;
    TreeRows& operator=(TreeRows&&) = default;
    TreeRows(const TreeRows&) = delete;
    TreeRows& operator=(const TreeRows&) = delete;
    ~TreeRows() = default;

    std::vector<TreeRow> rows;
    std::vector<int> top;
    // What the rows' texts point into: the packed payload, and texts made of other values.
    std::shared_ptr<const tree_payload::PackedTree> source;
    std::deque<std::string> made;
};

// The rows that a payload makes, in the model's order.
TreeRows tree_rows(std::shared_ptr<const tree_payload::PackedTree> payload);

// A row's text as a cell shows it.
inline QString cell_text(std::string_view text)
{
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

// What one status word looks like: the dot is drawn once and shared by every row showing it.
struct StatusLook {
    QString upper;
    QIcon dot;
    QBrush foreground;
};

// The looks in force, drawn on first use (GUI thread). Colours are looked up when a look is
// first needed, so a change of theme needs a fresh set.
class TreeLooks {
public:
    const StatusLook& of(const QString& status, bool handled);

private:
    std::map<QString, StatusLook> plain_;
    std::map<QString, StatusLook> handled_;
};

QString aggregate_status(const QStringList& statuses);
bool check_handled(const json& check);
bool host_handled(const json& host, const std::vector<const json*>& checks);

namespace detail {
int status_priority(const QString& status);
QString rollup_flags(const json& entry);
QString flag_text(const json& check);

} // namespace detail

struct TreeUpdate;

// The overview as a model over the rows of one tree. A row's id, its index in the tree's rows,
// is its index's internal id. A new tree is shown in place: the rows that went are removed,
// those that came inserted and those that changed reported, each with the usual signals.
// GUI thread; the accessors below only read the immutable rows.
class TreeModel final : public QAbstractItemModel {
    Q_OBJECT
public:
    static constexpr int NO_ROW = -1; // the root: the parent of the top-level rows
    // Every row's cells: read-only, as the overview has always made them.
    static constexpr Qt::ItemFlags ROW_FLAGS =
        Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled;

    explicit TreeModel(QObject* parent = nullptr);
    Q_DISABLE_COPY_MOVE(TreeModel)

    // Shows `update.rows`: in place when `update` starts from the tree shown, otherwise by
    // the way from there. The first tree, and the next after rebuild_next(), reset the model.
    // True when it was a reset.
    bool show(const TreeUpdate& update);
    // The tree shown (null before the first).
    const std::shared_ptr<const TreeRows>& shown() const { return shown_; }
    // The next tree resets the model, with looks drawn anew: after a change of colours, or
    // when a reset costs less than moving many rows.
    void rebuild_next() { reset_next_ = true; }

    // The rows as the model shows them now, also between the signals of a change (ids are
    // then those of the tree that the change is at). Read-only, so any thread may ask while
    // the model does not change.
    const TreeRow& row(int id) const { return rows_->rows[std::size_t(id)]; }
    // How many ids there are now: the rows of the tree the ids are of.
    int id_count() const { return int(rows_->rows.size()); }
    const std::vector<int>& children(int id) const;
    int parent_id(int id) const { return row(id).parent; }
    int position(int id) const;
    static int id_of(const QModelIndex& index)
    {
        return index.isValid() ? int(index.internalId()) : NO_ROW;
    }
    QModelIndex index_of(int id, int column = 0) const;
    // While the rows take the ids of a new tree (between layoutAboutToBeChanged and the end
    // of layoutChanged): the id now of the row that had `before`, -1 when it went. Otherwise
    // `before` itself.
    int renamed(int before) const;

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    QModelIndex sibling(int row, int column, const QModelIndex& index) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    bool hasChildren(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

private:
    using Overlay = std::unordered_map<int, std::vector<int>>;

    void reset_to(std::shared_ptr<const TreeRows> rows);
    void apply(const TreeUpdate& update);
    void remove_below(const TreeEdit& edit, int parent);
    static void collect_kept(const TreeEdit& edit, int parent, const TreeRows& next, Overlay& kept);
    void insert_below(const TreeEdit& edit, int parent);

    std::shared_ptr<const TreeRows> shown_;
    const TreeRows* rows_; // the tree the ids are of: shown_, or during a change the other one
    // During a change: the children of the rows whose children differ from those of rows_.
    Overlay overlay_;
    const std::vector<int>* renaming_ = nullptr;
    bool reset_next_ = false;
    std::unique_ptr<TreeLooks> looks_ = std::make_unique<TreeLooks>();
};

} // namespace korvel

Q_DECLARE_METATYPE(korvel::Target)
