#pragma once
// The flat list of current problems, as the poller's digests hand it over: rows kept in place
// by problem key, changed only where a digest's edit says. The list's filter and order are
// ProblemFilter's.

#include <memory>
#include <vector>

#include <QAbstractTableModel>
#include <QModelIndex>
#include <QSet>
#include <QString>
#include <QStringList>

#include "core/status_digest.h"

namespace korvel {

class ProblemModel final : public QAbstractTableModel {
    Q_OBJECT
public:
    static inline const QStringList COLUMNS = {
        QStringLiteral("Status"), QStringLiteral("Enhet"),     QStringLiteral("Check/port"),
        QStringLiteral("Utdata"), QStringLiteral("Senast OK"), QStringLiteral("Flaggor")};

    explicit ProblemModel(QObject* parent = nullptr);
    Q_DISABLE_COPY_MOVE(ProblemModel)

    // Applies the digest's edit in place: rows that stay keep their place in views'
    // selections. Digests come in the order they were made; nothing when their rows did not
    // change.
    void apply(const StatusDigest& digest);

    // Open problems of the last digest, whether shown or not.
    int open_count() const { return open_count_; }
    // Rows that came after the first digest, until clear_new; open ones only.
    int new_count() const;
    bool is_new(const ProblemRow& row) const { return new_keys_.contains(row.key); }
    void clear_new();

    const ProblemRow* row_at(int row) const;
    // -1 when no row has the key.
    int row_of(const QString& key) const;
    // The rows of those keys that have one, in the keys' order: one walk over the rows, for
    // the thousands of keys that a notice may name.
    std::vector<int> rows_of(const QStringList& keys) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    // The text of a cell, as shown.
    QString cell_text(const ProblemRow& row, int column) const;
    // The status cell's text of a row with that status, new or not.
    static QString status_text(const QString& status, bool is_new);

signals:
    // The open count or the new count changed.
    void counts_changed();

private:
    void apply_edit(std::shared_ptr<const ProblemRows> rows, const ProblemEdit& edit);
    void emit_changed(const std::vector<std::pair<int, int>>& ranges);

    std::shared_ptr<const ProblemRows> rows_; // the storage that shown_ points into
    std::vector<const ProblemRow*> shown_;
    QSet<QString> new_keys_;
    bool first_digest_ = true;
    int open_count_ = 0;
};

} // namespace korvel
