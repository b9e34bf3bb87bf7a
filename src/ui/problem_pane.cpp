#include "ui/problem_pane.h"

#include <QEvent>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QVBoxLayout>

#include "api/json_read.h"

using namespace Qt::StringLiterals;

namespace korvel {

ProblemPane::ProblemPane(QWidget* parent) : QWidget(parent)
{
    problems_ = new ProblemModel(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    show_handled_ = new QCheckBox(u"Visa även hanterade"_s, this);
    connect(show_handled_, &QCheckBox::toggled, problems_, &ProblemModel::set_show_handled);
    layout->addWidget(show_handled_);
    view_ = new QTreeView(this);
    view_->setModel(problems_);
    view_->setRootIsDecorated(false);
    view_->setItemsExpandable(false);
    view_->setUniformRowHeights(true);
    view_->setAlternatingRowColors(true);
    view_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    view_->setSelectionBehavior(QAbstractItemView::SelectRows);
    view_->setContextMenuPolicy(Qt::CustomContextMenu);
    view_->setColumnWidth(0, 110);
    view_->setColumnWidth(1, 170);
    view_->setColumnWidth(2, 170);
    view_->setColumnWidth(4, 170);
    view_->header()->setStretchLastSection(false);
    view_->header()->setSectionResizeMode(3, QHeaderView::Stretch);
    view_->header()->setSectionResizeMode(5, QHeaderView::ResizeToContents);
    connect(view_, &QTreeView::customContextMenuRequested, this, &ProblemPane::context_menu);
    connect(view_, &QTreeView::doubleClicked, this, [this](const QModelIndex& index) {
        if (const std::optional<RowInfo> info = row(index)) {
            emit chart_requested(info->target);
        }
    });
    view_->installEventFilter(this);
    layout->addWidget(view_);
    connect(problems_, &ProblemModel::open_count_changed, this, &ProblemPane::title_changed);
}

ProblemPane::~ProblemPane()
{
    // The view outlives this class's members (the widget base deletes it), and its signals
    // while it goes must not reach a half-destroyed pane.
    view_->disconnect(this);
}

void ProblemPane::set_status(Payload status, bool alarm_on_soft)
{
    problems_->set_status(std::move(status), alarm_on_soft);
}

void ProblemPane::set_tree(std::shared_ptr<const TreeRecords> records)
{
    problems_->set_tree(std::move(records));
}

QString ProblemPane::title() const
{
    return u"Problem ("_s + QString::number(problems_->open_count()) + u')';
}

std::optional<RowInfo> ProblemPane::row(const QModelIndex& view_index) const
{
    const ProblemRow* problem =
        view_index.isValid() ? problems_->row_at(view_index.row()) : nullptr;
    if (problem == nullptr) {
        return std::nullopt;
    }
    RowInfo info;
    info.target = problem->target;
    info.target.name = problem->host + u" / "_s + problem->target.name;
    info.status = problem->status;
    info.acknowledged = jr::truthy(*problem->problem, "acknowledged");
    info.dnd = jr::truthy(*problem->problem, "dnd");
    if (info.target.kind == TargetKind::port) {
        info.tree_key = u"sp:"_s + QString::fromStdString(jr::id_text(info.target.port_id));
    } else {
        info.tree_key = u"p:"_s + QString::fromStdString(jr::id_text(info.target.host_id)) + u':'
                        + QString::fromStdString(jr::id_text(info.target.plugin_id));
    }
    return info;
}

void ProblemPane::select(const QStringList& keys)
{
    QItemSelectionModel* selection = view_->selectionModel();
    selection->clearSelection();
    bool first = true;
    for (const QString& key : keys) {
        const int at = problems_->row_of(key);
        if (at < 0) {
            continue;
        }
        const QModelIndex index = problems_->index(at, 0);
        if (first) {
            selection->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
            view_->scrollTo(index);
            first = false;
        }
        selection->select(index, QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    view_->setFocus(Qt::OtherFocusReason);
}

std::vector<RowInfo> ProblemPane::rows_of(const QStringList& keys) const
{
    std::vector<RowInfo> rows;
    for (const QString& key : keys) {
        if (const int at = problems_->row_of(key); at >= 0) {
            if (std::optional<RowInfo> info = row(problems_->index(at, 0))) {
                rows.push_back(std::move(*info));
            }
        }
    }
    return rows;
}

void ProblemPane::set_busy(bool busy)
{
    if (busy) {
        view_->viewport()->setCursor(Qt::BusyCursor);
    } else {
        view_->viewport()->unsetCursor();
    }
}

void ProblemPane::focus_search()
{
    // The list has no search field of its own yet: Ctrl+F leaves the focus where it is.
}

bool ProblemPane::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == view_ && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            activate_current();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void ProblemPane::activate_current()
{
    if (const std::optional<RowInfo> info = row(view_->currentIndex())) {
        emit chart_requested(info->target);
    }
}

void ProblemPane::context_menu(const QPoint& position)
{
    const QModelIndex index = view_->indexAt(position);
    const std::optional<RowInfo> clicked = row(index);
    if (!clicked) {
        return;
    }
    std::vector<RowInfo> selected;
    for (const QModelIndex& chosen : selection_around(*view_, index)) {
        if (std::optional<RowInfo> info = row(chosen)) {
            selected.push_back(std::move(*info));
        }
    }
    emit menu_requested(*clicked, selected, view_->viewport()->mapToGlobal(position));
}

} // namespace korvel
