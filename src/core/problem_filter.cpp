/*
 * Decides which of the problem model's rows show and how they are sorted. A setter that really
 * changes a criterion calls refilter, and Qt then asks filterAcceptsRow and lessThan again. Both
 * read the ProblemRow from the model by source row number instead of going through data().
 */
#include "core/problem_filter.h"

#include "core/natural_order.h"

namespace korvel {

ProblemFilter::ProblemFilter(ProblemModel& problems, QObject* parent)
    : QSortFilterProxyModel(parent), problems_(problems),
      statuses_(FILTERED_STATUSES.begin(), FILTERED_STATUSES.end())
{
    setSourceModel(&problems_);
    setDynamicSortFilter(true);
    // Without this call the proxy keeps the model's order. Column 0 makes lessThan go straight to
    // default_problem_less, and dynamic sorting also places rows that arrive or change later.
    sort(0, Qt::AscendingOrder);
}

void ProblemFilter::set_text(const QString& text)
{
    const QString trimmed = text.trimmed();
    if (trimmed != text_) {
        text_ = trimmed;
        refilter();
    }
}

void ProblemFilter::set_show_handled(bool show)
{
    if (show != show_handled_) {
        show_handled_ = show;
        refilter();
    }
}

void ProblemFilter::set_statuses(const QSet<QString>& statuses)
{
    if (statuses != statuses_) {
        statuses_ = statuses;
        refilter();
    }
}

void ProblemFilter::refilter()
{
    invalidate();
}

const ProblemRow* ProblemFilter::row_at(const QModelIndex& index) const
{
    return index.isValid() ? problems_.row_at(mapToSource(index).row()) : nullptr;
}

bool ProblemFilter::filterAcceptsRow(int source_row, const QModelIndex& source_parent) const
{
    const ProblemRow* row = source_parent.isValid() ? nullptr : problems_.row_at(source_row);
    if (row == nullptr || (!show_handled_ && !row->open)) {
        return false;
    }
    if (!statuses_.contains(row->status) && FILTERED_STATUSES.contains(row->status)) {
        return false;
    }
    if (text_.isEmpty()) {
        return true;
    }
    return row->host.contains(text_, Qt::CaseInsensitive)
           || row->target.name.contains(text_, Qt::CaseInsensitive)
           || row->output.contains(text_, Qt::CaseInsensitive);
}

// Both indexes are the source model's, so their rows need no mapping. Cells with equal text fall
// through to default_problem_less, which decides the tie. Two missing rows count as equal, as a
// strict order demands.
bool ProblemFilter::lessThan(const QModelIndex& left, const QModelIndex& right) const
{
    const ProblemRow* a = problems_.row_at(left.row());
    const ProblemRow* b = problems_.row_at(right.row());
    if (a == nullptr || b == nullptr) {
        return a == nullptr && b != nullptr;
    }
    const int column = left.column();
    if (column > 0) {
        const int c =
            natural_compare(problems_.cell_text(*a, column), problems_.cell_text(*b, column));
        if (c != 0) {
            return c < 0;
        }
    }
    return default_problem_less(*a, *b);
}

} // namespace korvel
