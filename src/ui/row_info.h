#pragma once
// A row of the overview or the problem list as the operator actions need it.

#include <optional>
#include <utility>
#include <vector>

#include <QAbstractItemView>
#include <QItemSelectionModel>
#include <QModelIndexList>
#include <QPoint>
#include <QString>

#include "core/tree_model.h"

namespace korvel {

// Copied out of the model: menus and prompts run nested event loops in which a poll may
// change the models.
struct RowInfo {
    QString tree_key; // the overview's row key
    Target target;    // name: "{host} / {check}" for a check or port
    QString status;
    bool acknowledged = false;
    bool dnd = false;
};

// A check or a switch port: the rows with a chart, an acknowledgement and a recheck.
inline bool is_check(const Target& target)
{
    return target.kind == TargetKind::plugin || target.kind == TargetKind::port;
}

// The rows a context menu at `position` of `view` is for, read by `row_of(index)` as copies:
// the menu and every dialog after it run nested event loops in which a poll may change the
// model, so no index may outlive the reading. `selected` holds the selection when the clicked
// row is one of several selected.
struct MenuRows {
    RowInfo clicked;
    std::vector<RowInfo> selected;
};

template <typename RowOf>
std::optional<MenuRows> menu_rows(const QAbstractItemView& view, const QPoint& position,
                                  RowOf row_of)
{
    const QModelIndex index = view.indexAt(position);
    std::optional<RowInfo> clicked = row_of(index);
    if (!clicked) {
        return std::nullopt;
    }
    MenuRows rows{std::move(*clicked), {}};
    const QItemSelectionModel* selection = view.selectionModel();
    if (selection->isRowSelected(index.row(), index.parent())) {
        if (const QModelIndexList chosen = selection->selectedRows(0); chosen.size() > 1) {
            for (const QModelIndex& one : chosen) {
                if (std::optional<RowInfo> info = row_of(one)) {
                    rows.selected.push_back(std::move(*info));
                }
            }
        }
    }
    return rows;
}

} // namespace korvel
