#pragma once
// The problem list: every current problem in one flat list, with the choice to show the
// handled ones too.

#include <memory>
#include <optional>
#include <vector>

#include <QCheckBox>
#include <QModelIndex>
#include <QPoint>
#include <QString>
#include <QStringList>
#include <QTreeView>
#include <QWidget>

#include "core/problem_model.h"
#include "ui/row_info.h"

namespace korvel {

class ProblemPane final : public QWidget {
    Q_OBJECT
public:
    explicit ProblemPane(QWidget* parent);
    ~ProblemPane() override;
    Q_DISABLE_COPY_MOVE(ProblemPane)

    void set_status(Payload status, bool alarm_on_soft);
    void set_tree(std::shared_ptr<const TreeRecords> records);
    // The tab's title: "Problem (N)" with the open problems.
    QString title() const;
    // A row of the list as the actions need it; none for an empty place.
    std::optional<RowInfo> row(const QModelIndex& view_index) const;
    // The rows of these problem keys selected, the first current and shown.
    void select(const QStringList& keys);
    // The rows of these problem keys that the list still holds, in the keys' order.
    std::vector<RowInfo> rows_of(const QStringList& keys) const;
    // The busy sign while actions on the rows run.
    void set_busy(bool busy);
    // Ctrl+F on this tab.
    void focus_search();

signals:
    void title_changed();
    void chart_requested(const korvel::Target& target);
    // A context menu over `clicked`; `selected` holds the selection when it is one of several.
    void menu_requested(const korvel::RowInfo& clicked,
                        const std::vector<korvel::RowInfo>& selected,
                        const QPoint& global_position);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    friend struct MainWindowAccess;

    void context_menu(const QPoint& position);
    void activate_current();

    ProblemModel* problems_ = nullptr;
    QCheckBox* show_handled_ = nullptr;
    QTreeView* view_ = nullptr;
};

} // namespace korvel
