#pragma once
// The overview: the tree of groups, hosts, checks and ports, its search field, and the view
// the user made of it (open rows, current and selected rows, scroll place, column widths),
// kept across refreshes and searches.

#include <memory>
#include <optional>
#include <set>
#include <vector>

#include <QByteArray>
#include <QItemSelection>
#include <QLineEdit>
#include <QModelIndex>
#include <QPoint>
#include <QString>
#include <QStringList>
#include <QTreeView>
#include <QWidget>

#include "core/overview_filter.h"
#include "core/problem_model.h"
#include "core/tree_model.h"
#include "core/tree_update.h"
#include "ui/row_info.h"

namespace korvel {

class EmptyNotice;

class OverviewPane final : public QWidget {
    Q_OBJECT
public:
    explicit OverviewPane(QWidget* parent);
    ~OverviewPane() override;
    Q_DISABLE_COPY_MOVE(OverviewPane)

    // Brings the model to the update's tree and keeps the view's state across it.
    void show_tree(const TreeUpdate& update);
    // The records behind the rows (tooltips, flags); returns those they replace.
    std::shared_ptr<const TreeRecords> set_records(std::shared_ptr<const TreeRecords> records);
    // The rows the model shows now.
    const std::shared_ptr<const TreeRows>& shown() const { return model_->shown(); }
    // The next tree is built anew, in the colours then in force.
    void rebuild_next();

    // A row of the view as the actions need it; none for an empty place.
    std::optional<RowInfo> row(const QModelIndex& view_index) const;
    bool searching() const;
    // Makes the row current and shows it, clearing a search that hides it; false when gone.
    bool show_row(const QString& key);
    // The same, with the search cleared and the row opened.
    void show_in_whole_tree(const QString& key);
    void focus_search();
    // Closes every row, and forgets that they were open.
    void collapse_all();
    // The busy sign while actions on the rows run.
    void set_busy(bool busy);

    // The view kept across starts, restored before the first tree.
    void restore_view(const QStringList& expanded, const QByteArray& header);
    QStringList expanded_keys() const;
    // None before the first tree: there is no header of the user's yet.
    std::optional<QByteArray> header_state() const;

signals:
    void chart_requested(const korvel::Target& target);
    // A context menu over `clicked`; `selected` holds the selection when it is one of several.
    void menu_requested(const korvel::RowInfo& clicked,
                        const std::vector<korvel::RowInfo>& selected,
                        const QPoint& global_position);
    // The open rows or the columns changed: the view is worth saving.
    void view_changed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    friend struct MainWindowAccess;

    void expand_appeared();
    // The model's id of the row behind a view index (TreeModel::NO_ROW when none).
    int id_at(const QModelIndex& view_index) const;
    QString key_at(const QModelIndex& view_index) const;
    std::optional<Target> target_at(const QModelIndex& view_index) const;

    void remember_expanded(const QModelIndex& view_index);
    void forget_expanded(const QModelIndex& view_index);
    void restore_expanded();
    void restore_current(const QString& key);
    // The row becomes current without the view scrolling; invalid: no row is current.
    void make_current(const QModelIndex& view_index);
    void select_rows(const QItemSelection& selection);
    void restore_selection(const std::set<QString>& keys);
    // The current row and, when several rows are selected, the selection, by row key: what
    // a rebuild or a new search gives back.
    struct HeldRows {
        QString current;
        std::set<QString> selected;
    };
    HeldRows held_rows() const;
    void restore_rows(const HeldRows& rows);
    void apply_filter(const QString& text);
    // "Inga träffar" over a tree that the search leaves empty.
    void show_no_match();
    bool select_in_tree(const QString& key, bool expand);

    // Columns 0, 1 and 3 follow their contents in the font in effect, within bounds, unless
    // the user has sized them by hand; "Utdata" takes the rest.
    void fit_columns();
    void on_section_resized(int column);

    void focus_tree();
    void activate_current();
    void on_double_click(const QModelIndex& view_index);
    void context_menu(const QPoint& position);

    std::set<QString> expanded_keys_;
    bool programmatic_expand_ = false;
    bool first_tree_build_ = true;
    bool programmatic_resize_ = false;
    bool fit_pending_ = false;
    std::set<int> hand_sized_columns_;
    // The header as the last run left it, used at the first tree build.
    QByteArray saved_header_;

    QLineEdit* search_ = nullptr;
    TreeModel* model_ = nullptr;
    OverviewFilter* proxy_ = nullptr;
    QTreeView* tree_ = nullptr;
    EmptyNotice* no_match_ = nullptr;
    std::shared_ptr<const TreeRecords> records_;
};

} // namespace korvel
