#pragma once
// The flat list of current problems: the status payload's problems joined with the tree
// payload's record of the same check or port, kept in place by problem key; and the
// tooltips that let a row of either view tell its story.

#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include <QAbstractTableModel>
#include <QHash>
#include <QModelIndex>
#include <QString>
#include <QStringList>

#include "api/json_read.h"
#include "core/poller.h"
#include "core/tree_model.h"

namespace korvel {

// "host:plugin:port", an absent or null id written as NULL_MARKER.
QString problem_key(const json& problem);
// An alarm as the tray counts it: warning, critical or unknown, neither acknowledged nor
// silenced, and hard unless soft alarms count.
bool is_unhandled(const json& problem, bool alarm_on_soft);
// A problem of the list that nobody has taken: not acknowledged, not silenced, and hard
// unless soft alarms count. Unlike an alarm it may be stale or pending.
bool problem_open(const json& problem, bool alarm_on_soft);

// The tree payload's records by the ids that name them; the first record of an id counts.
// Indexed when made (on the poller's thread, for a tree it decodes); looked up afterwards by
// one thread at a time. A record is made a JSON value on its first lookup, and stays for the
// next.
class TreeRecords {
public:
    TreeRecords() = default;
    explicit TreeRecords(std::shared_ptr<const FastJson> payload);

    const json* host(const Id& host_id) const;
    const json* plugin(const Id& host_id, const Id& plugin_id) const;
    const json* port(const Id& port_id) const;
    // The record behind a row's Target; null for a group or when the payload lacks it.
    const json* of(const Target& target) const;

private:
    struct PairHash {
        std::size_t operator()(const std::pair<std::int64_t, std::int64_t>& ids) const noexcept
        {
            return std::hash<std::int64_t>()(ids.first) * 31
                   + std::hash<std::int64_t>()(ids.second);
        }
    };
    struct Fast;
    void index();
    const json* record(std::size_t at) const;

    std::shared_ptr<Fast> fast_;
    std::unordered_map<std::int64_t, std::size_t> hosts_;
    std::unordered_map<std::int64_t, std::size_t> ports_;
    std::unordered_map<std::pair<std::int64_t, std::int64_t>, std::size_t, PairHash> plugins_;
};

struct ProblemRow {
    QString key;
    Target target; // kind "plugin" or "port", with host_id and its own id; name: the check's
    QString host;  // the problem's host_name
    QString status;
    bool open = false;             // see problem_open
    const json* problem = nullptr; // into the model's status payload
    const json* check = nullptr;   // into the model's tree payload; null when the tree lacks it
};

class ProblemModel final : public QAbstractTableModel {
    Q_OBJECT
public:
    static inline const QStringList COLUMNS = {
        QStringLiteral("Status"), QStringLiteral("Enhet"),     QStringLiteral("Check/port"),
        QStringLiteral("Utdata"), QStringLiteral("Senast OK"), QStringLiteral("Flaggor")};

    explicit ProblemModel(QObject* parent = nullptr);
    Q_DISABLE_COPY_MOVE(ProblemModel)

    // Each of these updates the rows in place: rows keep their place in views' selections.
    void set_status(Payload status, bool alarm_on_soft);
    void set_tree(std::shared_ptr<const TreeRecords> tree);
    void set_show_handled(bool show);

    bool show_handled() const { return show_handled_; }
    // Open problems of the last status payload, whether shown or not.
    int open_count() const { return open_count_; }
    const ProblemRow* row_at(int row) const;
    // -1 when no row has the key.
    int row_of(const QString& key) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

signals:
    void open_count_changed(int count);

private:
    void rebuild();
    void apply(std::vector<ProblemRow> fresh);
    QString cell_text(const ProblemRow& row, int column) const;

    Payload status_;
    std::shared_ptr<const TreeRecords> tree_;
    bool alarm_on_soft_ = false;
    bool show_handled_ = false;
    int open_count_ = 0;
    std::vector<ProblemRow> rows_;
    QHash<QString, int> row_of_key_;
};

// The texts of a row's tooltip. A check or port: its record in the tree (may be null) and its
// problem record (may be null), with the host's name.
QString check_tooltip(const QString& host, const QString& name, const QString& status,
                      const json* check, const json* problem);
// A host: its record and the number of its checks and ports by status word.
QString host_tooltip(const json& host, const std::vector<std::pair<QString, int>>& counts);
// A group: the checks and ports below it by status word, and its hosts.
QString group_tooltip(const QString& name, const std::vector<std::pair<QString, int>>& counts,
                      int hosts);

// The tooltip of an overview row, by the first cell of the row in the tree model: from the
// tree payload's record behind it (records may be null) and from the rows below it. Made
// when asked for.
QString row_tooltip(const QModelIndex& source, const TreeRecords* records);

} // namespace korvel
