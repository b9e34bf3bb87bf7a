#pragma once
// A row of the overview or the problem list as the operator actions need it.

#include <QAbstractItemView>
#include <QItemSelectionModel>
#include <QModelIndexList>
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

// The selected rows of a view (first cells) when `clicked` is one of several selected; else none.
inline QModelIndexList selection_around(const QAbstractItemView& view, const QModelIndex& clicked)
{
    const QItemSelectionModel* selection = view.selectionModel();
    if (!selection->isRowSelected(clicked.row(), clicked.parent())) {
        return {};
    }
    QModelIndexList chosen = selection->selectedRows(0);
    if (chosen.size() < 2) {
        return {};
    }
    return chosen;
}

} // namespace korvel
