#pragma once
// The problem list: every current problem in one flat list, with its own search, a filter by
// status, the choice to show the handled ones too, and sortable columns. Problems that came
// since the user last looked are marked new until the list has been seen for a while.

#include <optional>
#include <vector>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QModelIndex>
#include <QPoint>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <QWidget>

#include "core/problem_filter.h"
#include "core/problem_model.h"
#include "ui/row_info.h"

namespace korvel {

class ProblemPane final : public QWidget {
    Q_OBJECT
public:
    // How long the list must have been seen, in an active window, before its new marks go.
    static constexpr int SEEN_MS = 3000;

    explicit ProblemPane(QWidget* parent);
    ~ProblemPane() override;
    Q_DISABLE_COPY_MOVE(ProblemPane)

    // A status answer as the poller worked it out: only what changed is applied.
    void apply(const StatusDigest& digest);
    // The tab's title: "Problem (N)" with the open problems, "Problem (N, M nya)" with new ones.
    QString title() const;
    // A row of the list as the actions need it; none for an empty place.
    std::optional<RowInfo> row(const QModelIndex& view_index) const;
    // The rows of these problem keys selected, the first current and shown.
    void select(const QStringList& keys);
    // The rows of these problem keys that the list still holds, in the keys' order, whether
    // the search and the filter show them or not.
    std::vector<RowInfo> rows_of(const QStringList& keys) const;
    // The busy sign while actions on the rows run.
    void set_busy(bool busy);
    // Ctrl+F on this tab.
    void focus_search();

    // The order and the status filter kept across starts: "column,asc" or "column,desc"
    // (empty: the list's own order), and the status words shown (nullopt: all).
    void restore_view(const QString& sort, const std::optional<QStringList>& statuses);
    QString sort_text() const;
    QStringList shown_statuses() const;

signals:
    void title_changed();
    // The order or the status filter changed: the window saves its view.
    void view_changed();
    void chart_requested(const korvel::Target& target);
    // A context menu over `clicked`; `selected` holds the selection when it is one of several.
    void menu_requested(const korvel::RowInfo& clicked,
                        const std::vector<korvel::RowInfo>& selected,
                        const QPoint& global_position);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    friend struct MainWindowAccess;

    void context_menu(const QPoint& position);
    void activate_current();
    // A change of what shows, keeping the row at the top and the current row in view.
    void refilter(const std::function<void()>& change);
    void show_emptiness();
    // Once, when the first rows come: the columns fitted to them, then left alone.
    void fit_columns();
    // The status column's width for its longest text: a new row's mark and the longest word.
    int widest_status_cell() const;
    // Starts or stops the wait after which the new marks go.
    void watch_attention();
    bool attended() const;

    ProblemModel* problems_ = nullptr;
    ProblemFilter* filter_ = nullptr;
    QLineEdit* search_ = nullptr;
    QToolButton* status_button_ = nullptr;
    QCheckBox* show_handled_ = nullptr;
    QLabel* empty_label_ = nullptr;
    QTreeView* view_ = nullptr;
    QTimer seen_timer_;
    bool columns_fitted_ = false;
};

} // namespace korvel
