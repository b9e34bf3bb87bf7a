#pragma once
// What of the problem list shows, and in which order: the handled ones or not, the chosen
// status words, the rows whose host, check or port, or output hold the search text; sorted by
// a column, names in natural order, the Status column in the list's own order.

#include <QSet>
#include <QSortFilterProxyModel>
#include <QString>
#include <QStringList>

#include "core/problem_model.h"
#include "core/status_words.h"

namespace korvel {

class ProblemFilter final : public QSortFilterProxyModel {
    Q_OBJECT
public:
    // The words the status filter offers, in its order; other words always show.
    static inline const QStringList FILTERED_STATUSES = filtered_status_words();

    explicit ProblemFilter(ProblemModel& problems, QObject* parent = nullptr);
    Q_DISABLE_COPY_MOVE(ProblemFilter)

    void set_text(const QString& text);
    const QString& text() const { return text_; }
    void set_show_handled(bool show);
    bool show_handled() const { return show_handled_; }
    // The words of FILTERED_STATUSES to show.
    void set_statuses(const QSet<QString>& statuses);
    const QSet<QString>& statuses() const { return statuses_; }

    // The row of the model behind a row of this one; null for none.
    const ProblemRow* row_at(const QModelIndex& index) const;

protected:
    bool filterAcceptsRow(int source_row, const QModelIndex& source_parent) const override;
    bool lessThan(const QModelIndex& left, const QModelIndex& right) const override;

private:
    // A change of what shows: the rows are matched and sorted anew in one pass, which costs
    // less than Qt's insertion of thousands of rows one place at a time.
    void refilter();

    ProblemModel& problems_;
    QString text_;
    bool show_handled_ = false;
    QSet<QString> statuses_;
};

} // namespace korvel
