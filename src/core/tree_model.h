#pragma once
// The overview model built from one tree payload.

#include <map>
#include <optional>
#include <vector>

#include <QBrush>
#include <QIcon>
#include <QList>
#include <QMetaType>
#include <QStandardItem>
#include <QStandardItemModel>
#include <QString>
#include <QStringList>

#include "api/api_client.h"
#include "api/json_read.h"

namespace korvel {

class FastJson;

// What a tree row stands for. A kind carries only its own ids; the others are nullopt.
struct Target {
    QString kind; // "group", "host", "plugin" or "port"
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

// One row of the overview as plain data: what the cells are made from and what a refresh
// compares. Made from a payload on any thread; only the cells need the GUI thread.
struct TreeRow {
    QString key;
    QString name;
    QString status; // the status word; the look follows it and `handled`
    QString output;
    QString last_ok;
    QString flags;
    bool handled = false;
    Target target;
    std::vector<int> children; // indexes into TreeRows::rows, in order

    // Everything the row's own cells show or carry, its children aside.
    bool same_cells(const TreeRow& other) const;
};

// A whole tree: every row once, the top-level rows in order.
struct TreeRows {
    std::vector<TreeRow> rows;
    std::vector<int> top;
};

// The rows that a payload makes, in the model's order; the same from either decoded form.
TreeRows tree_rows(const json& payload);
TreeRows tree_rows_fast(const FastJson& payload);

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

// Clears `model` (or makes a new one, owned by the caller) and fills it from the payload.
QStandardItemModel* build_tree_model(const json& payload, QStandardItemModel* model = nullptr);
// Clears `model` and fills it from `rows`.
void fill_tree_model(const TreeRows& rows, QStandardItemModel& model, TreeLooks& looks);
QString aggregate_status(const QStringList& statuses);
bool check_handled(const json& check);
bool host_handled(const json& host, const std::vector<const json*>& checks);

namespace detail {
int status_priority(const QString& status);
bool is_alarming(const QString& status);
QString rollup_flags(const json& entry);
QString flag_text(const json& check);

// The five cells of a row, not yet attached, without its children.
QList<QStandardItem*> make_cells(const TreeRow& row, const StatusLook& look);
// A row with all rows below it, not yet attached.
QList<QStandardItem*> make_subtree(const TreeRows& rows, int index, TreeLooks& looks);
// Gives the cells of the row at `row` under `parent` the texts and data of `data` (same key);
// only cells that differ report a change.
void update_cells(QStandardItem& parent, int row, const TreeRow& data, TreeLooks& looks);
} // namespace detail

} // namespace korvel

Q_DECLARE_METATYPE(korvel::Target)
