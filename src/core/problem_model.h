#pragma once
// The flat list of current problems: the status payload's problems joined with the tree
// payload's record of the same check or port, kept in place by problem key.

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
#include "core/tree_model.h"
#include "core/tree_payload.h"

namespace korvel {

// "host:plugin:port", an absent or null id written as NULL_MARKER.
QString problem_key(const json& problem);
// An alarm as the tray counts it: warning, critical or unknown, neither acknowledged nor
// silenced, and hard unless soft alarms count.
bool is_unhandled(const json& problem, bool alarm_on_soft);
// A problem of the list that nobody has taken: not acknowledged, not silenced, and hard
// unless soft alarms count. Unlike an alarm it may be stale or pending.
bool problem_open(const json& problem, bool alarm_on_soft);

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

} // namespace korvel
