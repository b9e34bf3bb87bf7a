#pragma once
// What a cell of an item view needs beside its text, for fitting a column to texts measured
// without asking the view for every row.

#include <QStyle>
#include <QWidget>

namespace korvel {

// The icon's width (the status dot), where the cell shows one.
inline int cell_icon_room(const QWidget& view)
{
    return view.style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, &view);
}

// The cell's margins and the focus frame around its text.
inline int cell_text_room(const QWidget& view)
{
    return 2 * view.style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, &view) + 16;
}

} // namespace korvel
