#pragma once
// The overview's search between the tree model and its view: a row shows when its name holds
// the search text, case ignored, or when a row below it shows. Rows are found by pointer
// work alone (a row's index carries the model item whose child it is), so the view's many
// calls stay cheap; a change of the search resets the view, and a refresh reaches the view
// as one change of layout instead of a signal per moved row, each of which would make the
// view and Qt walk every open row.

#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include <QAbstractProxyModel>
#include <QList>
#include <QStandardItem>
#include <QStandardItemModel>
#include <QString>
#include <QStringMatcher>

#include "core/problem_model.h"

namespace korvel {

class OverviewFilter final : public QAbstractProxyModel {
    Q_OBJECT
public:
    explicit OverviewFilter(QObject* parent = nullptr);
    Q_DISABLE_COPY_MOVE(OverviewFilter)

    // The source must be a QStandardItemModel: its items are the rows' identity.
    void setSourceModel(QAbstractItemModel* source) override;

    // Shows the rows that match `text` (empty: every row). False when it was the search
    // already; otherwise the view has been reset.
    bool set_filter(const QString& text);
    const QString& filter_text() const { return text_; }
    // The tree payload's records, for the rows' tooltips.
    void set_records(std::shared_ptr<const TreeRecords> records) { records_ = std::move(records); }

    // Source changes between the two reach the view as one change of layout at the end, or
    // as plain cell changes when no row came, went or changed whether it shows.
    class Batch {
    public:
        explicit Batch(OverviewFilter& filter);
        ~Batch();
        Q_DISABLE_COPY_MOVE(Batch)

    private:
        OverviewFilter& filter_;
    };
    // Of the last batch: the rows it inserted that show (first column, valid until the model
    // changes again), whether rows came, went or changed whether they show, and whether
    // rows went.
    const std::vector<QModelIndex>& appeared() const { return appeared_; }
    bool relaid_out() const { return relaid_out_; }
    bool rows_removed() const { return rows_removed_; }

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    QModelIndex sibling(int row, int column, const QModelIndex& index) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    bool hasChildren(const QModelIndex& parent = {}) const override;
    QModelIndex mapToSource(const QModelIndex& proxy_index) const override;
    QModelIndex mapFromSource(const QModelIndex& source_index) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

private:
    bool filters() const { return !text_.isEmpty(); }
    QStandardItem* root() const { return source_->invisibleRootItem(); }
    // The model item whose children are the proxy row's siblings.
    static QStandardItem* parent_item(const QModelIndex& proxy_index)
    {
        return static_cast<QStandardItem*>(proxy_index.internalPointer());
    }
    // The item under which `proxy_parent`'s children are (the root for an invalid index);
    // null when it has none.
    QStandardItem* children_of(const QModelIndex& proxy_parent) const;
    int shown_rows(const QStandardItem* parent) const;
    // The source row of a proxy row under `parent`, and back (-1 when it does not show).
    int source_row(const QStandardItem* parent, int proxy_row) const;
    int proxy_row(const QStandardItem* parent, int source_row) const;
    // The proxy index of a row's cell, by the row's first-column item; invalid when hidden.
    QModelIndex index_of(QStandardItem* row_item, int column) const;
    QStandardItem* parent_of(const QStandardItem* item) const;
    bool matches(const QStandardItem& item) const;
    using Shown = std::unordered_map<const QStandardItem*, std::vector<int>>;
    // The rows that show, looking at all rows or, for a narrower search, at those that
    // showed before (`within`).
    void compute_shown(const Shown* within = nullptr);

    void begin_batch();
    void end_batch();
    // A change of rows is coming: the view's indexes are noted by row item.
    void begin_layout();
    // The rows are in place: the mapping is made anew and the noted indexes moved.
    void finish_layout();
    void forget_removed(const QModelIndex& source_parent, int first, int last);
    void on_rows_inserted(const QModelIndex& source_parent, int first, int last);
    void on_changed();
    void on_data_changed(const QModelIndex& top_left, const QModelIndex& bottom_right,
                         const QList<int>& roles);
    QString tooltip(const QModelIndex& source) const;

    QStandardItemModel* source_ = nullptr;
    QList<QMetaObject::Connection> connections_;
    QString text_;
    QStringMatcher matcher_; // text_, case ignored
    std::shared_ptr<const TreeRecords> records_;
    // With a search: the shown source rows of every parent that shows children, ascending.
    Shown shown_;

    bool batch_ = false;
    bool layout_pending_ = false;
    QModelIndexList held_from_;                        // the view's indexes when the change began
    std::vector<std::pair<QStandardItem*, int>> held_; // their row items (null: gone), columns
    std::unordered_map<const QStandardItem*, std::vector<std::size_t>> held_at_;
    std::vector<QStandardItem*> inserted_;
    std::unordered_set<const QStandardItem*> inserted_alive_;
    std::vector<QModelIndex> appeared_;
    bool relaid_out_ = false;
    bool rows_removed_ = false;
};

} // namespace korvel
