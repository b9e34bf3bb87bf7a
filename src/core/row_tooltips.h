#pragma once
// The tooltips that let a row of the overview or the problem list tell its story.

#include <utility>
#include <vector>

#include <QModelIndex>
#include <QString>

#include "api/json_read.h"
#include "core/tree_payload.h"

namespace korvel {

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
