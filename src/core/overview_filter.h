#pragma once
// The overview's search between the tree model and its view: a row shows when its name holds
// the search text, case ignored, or when a row below it shows. A row's index carries the
// row's id in the tree model, so the view's many calls stay cheap; the search reads only the
// model's immutable rows, so it may share them among threads. A change of the search resets
// the view, and a refresh reaches the view as one change of layout instead of a signal per
// moved row, each of which would make the view and Qt walk every open row.

#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include <QAbstractProxyModel>
#include <QList>
#include <QString>
#include <QStringMatcher>

#include "core/problem_model.h"
#include "core/tree_model.h"

namespace korvel {

class OverviewFilter final : public QAbstractProxyModel {
    Q_OBJECT
public:
    explicit OverviewFilter(QObject* parent = nullptr);
    Q_DISABLE_COPY_MOVE(OverviewFilter)

    // The source must be a TreeModel: its row ids are the rows' identity.
    void setSourceModel(QAbstractItemModel* source) override;

    // Shows the rows that match `text` (empty: every row). False when it was the search
    // already; otherwise the view has been reset.
    bool set_filter(const QString& text);
    const QString& filter_text() const { return text_; }
    // Every view closes all its rows and forgets its current and selected rows at once. A
    // view's own collapseAll lets go of each open row in turn, which in a large tree takes
    // longer than laying it out again.
    void close_all_rows();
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
    // Every row is there from the start. The view asks for each open row it lays out, and the
    // base would map each to the source to ask there.
    bool canFetchMore(const QModelIndex& /*parent*/) const override { return false; }
    QModelIndex mapToSource(const QModelIndex& proxy_index) const override;
    QModelIndex mapFromSource(const QModelIndex& source_index) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

private:
    static constexpr int NO_ROW = TreeModel::NO_ROW;
    static constexpr int NO_CHILDREN = -2; // a cell that has no rows below it

    bool filters() const { return !text_.isEmpty(); }
    // A row's index carries its source id mixed, and id_of undoes it. Qt files persistent
    // indexes in a hash that adds up row, column and internal id, in which the ids of
    // neighbouring rows crowd into long runs: moving the indexes of a fully open large tree
    // then walks those runs, for most of the time of a refresh.
    static quintptr spread(int id);
    static int id_of(const QModelIndex& proxy_index);
    // The source id of the row under which `proxy_parent`'s children are (NO_ROW for an
    // invalid index); NO_CHILDREN for a cell that has none.
    static int children_of(const QModelIndex& proxy_parent);
    int shown_rows(int parent) const;
    // The source id of a proxy row under `parent` (-1 when there is none), and the proxy row
    // of a source row under `parent` (-1 when it does not show).
    int child_id(int parent, int proxy_row) const;
    int proxy_row(int parent, int source_row) const;
    // The proxy index of a row's cell; invalid when hidden.
    QModelIndex index_of(int id, int column) const;
    bool matches(int id) const;
    using Shown = std::unordered_map<int, std::vector<int>>;
    // The rows that show, looking at all rows or, for a narrower search, at those that
    // showed before (`within`).
    void compute_shown(const Shown* within = nullptr);
    // The rows of `id` to look at: all (null), or those that showed before.
    static const std::vector<int>* candidates(int id, const Shown* within);
    // The rows below `top` (its own name aside) that show, into `shown`; whether any does.
    // Reads only the model's rows, so any thread may run it while the model stays as it is.
    bool shown_below(int top, const Shown* within, Shown& shown) const;

    void begin_batch();
    void end_batch();
    // A change of rows is coming: the view's indexes are noted by row id.
    void begin_layout();
    // The rows are in place: the mapping is made anew and the noted indexes moved.
    void finish_layout();
    // Notes the rows that go: the view's indexes on them are let go.
    void forget_removed(const QModelIndex& source_parent, int first, int last);
    void drop_gone();
    void on_rows_inserted(const QModelIndex& source_parent, int first, int last);
    // The source's rows took the ids of a new tree.
    void on_renamed();
    void on_changed();
    void on_data_changed(const QModelIndex& top_left, const QModelIndex& bottom_right,
                         const QList<int>& roles);
    QString tooltip(const QModelIndex& source) const;

    TreeModel* source_ = nullptr;
    QList<QMetaObject::Connection> connections_;
    QString text_;
    QStringMatcher matcher_; // text_, case ignored
    std::shared_ptr<const TreeRecords> records_;
    // With a search: the shown source rows of every parent that shows children, ascending.
    Shown shown_;

    bool batch_ = false;
    bool layout_pending_ = false;
    QModelIndexList held_from_;             // the view's indexes when the change began
    std::vector<std::pair<int, int>> held_; // their rows' source ids (-1: gone), columns
    // The source rows that went while the change was under way (ids before the rows took new
    // ones), by id.
    std::vector<bool> gone_;
    std::vector<int> inserted_;
    std::unordered_set<int> inserted_alive_;
    std::vector<QModelIndex> appeared_;
    bool relaid_out_ = false;
    bool rows_removed_ = false;
};

} // namespace korvel
