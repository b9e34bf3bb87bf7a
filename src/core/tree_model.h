#pragma once
// The overview model built from one tree payload.

#include <optional>
#include <vector>

#include <QMetaType>
#include <QStandardItemModel>
#include <QString>
#include <QStringList>

#include "api/api_client.h"
#include "api/json_read.h"

namespace korvel {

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

// Clears `model` (or makes a new one, owned by the caller) and fills it from the payload.
QStandardItemModel* build_tree_model(const json& payload, QStandardItemModel* model = nullptr);
QString aggregate_status(const QStringList& statuses);
bool check_handled(const json& check);
bool host_handled(const json& host, const std::vector<const json*>& checks);

namespace detail {
int status_priority(const QString& status);
bool is_alarming(const QString& status);
QString rollup_flags(const json& entry);
QString flag_text(const json& check);
} // namespace detail

} // namespace korvel

Q_DECLARE_METATYPE(korvel::Target)
