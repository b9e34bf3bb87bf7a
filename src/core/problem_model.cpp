#include "core/problem_model.h"

#include <algorithm>
#include <array>
#include <utility>

#include <QColor>
#include <QIcon>
#include <QStringBuilder>

#include "core/icons.h"
#include "core/plain_text.h"
#include "core/row_tooltips.h"

using namespace Qt::StringLiterals;

namespace korvel {

namespace {

// The list's order of severity, worst first; other words after these.
constexpr std::array<QLatin1StringView, 5> SEVERITY_ORDER{
    {"critical"_L1, "unknown"_L1, "warning"_L1, "stale"_L1, "pending"_L1}};

// The words that can raise an alarm.
constexpr std::array<QLatin1StringView, 3> ALARM_WORDS{{"critical"_L1, "unknown"_L1, "warning"_L1}};

int severity(const QString& status)
{
    const auto found = std::find(SEVERITY_ORDER.begin(), SEVERITY_ORDER.end(), status);
    return int(found - SEVERITY_ORDER.begin());
}

QString qtext(const std::string& text)
{
    return QString::fromStdString(text);
}

bool taken(const json& problem)
{
    return jr::truthy(problem, "acknowledged") || jr::truthy(problem, "dnd");
}

bool hard_enough(const json& problem, bool alarm_on_soft)
{
    const json* hard = jr::member(problem, "hard");
    return alarm_on_soft || hard == nullptr || jr::truthy(*hard);
}

} // namespace

QString problem_key(const json& problem)
{
    return qtext(jr::id_text(jr::id(problem, "host_id"))) % u':'
           % qtext(jr::id_text(jr::id(problem, "plugin_id"))) % u':'
           % qtext(jr::id_text(jr::id(problem, "port_id")));
}

bool is_unhandled(const json& problem, bool alarm_on_soft)
{
    const json* status = jr::member(problem, "status");
    if (status == nullptr || !status->is_string()) {
        return false;
    }
    const QString word = qtext(status->get<std::string>());
    if (std::find(ALARM_WORDS.begin(), ALARM_WORDS.end(), word) == ALARM_WORDS.end()) {
        return false;
    }
    return problem_open(problem, alarm_on_soft);
}

bool problem_open(const json& problem, bool alarm_on_soft)
{
    return !taken(problem) && hard_enough(problem, alarm_on_soft);
}

// ---- ProblemModel ----

ProblemModel::ProblemModel(QObject* parent) : QAbstractTableModel(parent) {}

// The rows point into the payloads: the old one lives until every row has left it, since
// views may read rows while they are being removed.
void ProblemModel::set_status(Payload status, bool alarm_on_soft)
{
    const Payload previous = std::exchange(status_, std::move(status));
    alarm_on_soft_ = alarm_on_soft;
    rebuild();
}

void ProblemModel::set_tree(std::shared_ptr<const TreeRecords> tree)
{
    const std::shared_ptr<const TreeRecords> previous = std::exchange(tree_, std::move(tree));
    rebuild();
}

void ProblemModel::set_show_handled(bool show)
{
    if (show != show_handled_) {
        show_handled_ = show;
        rebuild();
    }
}

const ProblemRow* ProblemModel::row_at(int row) const
{
    return row >= 0 && row < int(rows_.size()) ? &rows_[std::size_t(row)] : nullptr;
}

int ProblemModel::row_of(const QString& key) const
{
    return row_of_key_.value(key, -1);
}

void ProblemModel::rebuild()
{
    std::vector<ProblemRow> fresh;
    QHash<QString, std::size_t> place_of;
    if (status_) {
        for (const json& problem : jr::list(*status_, "problems")) {
            ProblemRow row;
            row.key = problem_key(problem);
            row.open = problem_open(problem, alarm_on_soft_);
            row.problem = &problem;
            row.host = qtext(jr::text_with_default(problem, "host_name", "?"));
            row.status = qtext(jr::text_or(problem, "status", ""));
            const Id host_id = jr::id(problem, "host_id");
            const Id plugin_id = jr::id(problem, "plugin_id");
            const Id port_id = jr::id(problem, "port_id");
            const QString name =
                qtext(jr::text_or(problem, "plugin_name", jr::text_or(problem, "port_name", "?")));
            if (plugin_id || !port_id) {
                row.target = Target{u"plugin"_s, {}, host_id, plugin_id, {}, name};
                row.check = tree_ ? tree_->plugin(host_id, plugin_id) : nullptr;
            } else {
                row.target = Target{u"port"_s, {}, host_id, {}, port_id, name};
                row.check = tree_ ? tree_->port(port_id) : nullptr;
            }
            // A repeated key: the later record in the earlier one's place.
            if (const auto known = place_of.constFind(row.key); known != place_of.cend()) {
                fresh[*known] = std::move(row);
            } else {
                place_of.insert(row.key, fresh.size());
                fresh.push_back(std::move(row));
            }
        }
    }
    const int open = int(
        std::count_if(fresh.begin(), fresh.end(), [](const ProblemRow& row) { return row.open; }));
    if (!show_handled_) {
        std::erase_if(fresh, [](const ProblemRow& row) { return !row.open; });
    }
    std::sort(fresh.begin(), fresh.end(), [](const ProblemRow& a, const ProblemRow& b) {
        if (a.open != b.open) {
            return a.open;
        }
        if (const int sa = severity(a.status), sb = severity(b.status); sa != sb) {
            return sa < sb;
        }
        if (const int c = a.host.compare(b.host, Qt::CaseInsensitive); c != 0) {
            return c < 0;
        }
        if (const int c = a.target.name.compare(b.target.name, Qt::CaseInsensitive); c != 0) {
            return c < 0;
        }
        return a.key < b.key;
    });
    apply(std::move(fresh));
    if (open != open_count_) {
        open_count_ = open;
        emit open_count_changed(open);
    }
}

// Removes the rows whose keys are gone, appends the new ones, then moves every row to its
// place in one layout change, so that selections and the current row follow their keys.
void ProblemModel::apply(std::vector<ProblemRow> fresh)
{
    QHash<QString, int> fresh_place;
    fresh_place.reserve(qsizetype(fresh.size()));
    for (std::size_t i = 0; i < fresh.size(); ++i) {
        fresh_place.insert(fresh[i].key, int(i));
    }

    for (int last = int(rows_.size()) - 1; last >= 0; --last) {
        if (fresh_place.contains(rows_[std::size_t(last)].key)) {
            continue;
        }
        int first = last;
        while (first > 0 && !fresh_place.contains(rows_[std::size_t(first - 1)].key)) {
            --first;
        }
        beginRemoveRows({}, first, last);
        rows_.erase(rows_.begin() + first, rows_.begin() + last + 1);
        endRemoveRows();
        last = first;
    }

    QHash<QString, int> old_place;
    old_place.reserve(qsizetype(rows_.size()));
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        old_place.insert(rows_[i].key, int(i));
    }
    std::vector<std::size_t> added;
    for (std::size_t i = 0; i < fresh.size(); ++i) {
        if (!old_place.contains(fresh[i].key)) {
            added.push_back(i);
        }
    }
    if (!added.empty()) {
        const int first = int(rows_.size());
        beginInsertRows({}, first, first + int(added.size()) - 1);
        for (const std::size_t i : added) {
            rows_.push_back(fresh[i]);
        }
        endInsertRows();
    }

    // Now both hold the same keys; bring the rows into the fresh order.
    bool moved = false;
    for (std::size_t i = 0; i < rows_.size() && !moved; ++i) {
        moved = rows_[i].key != fresh[i].key;
    }
    if (moved) {
        emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
        const QModelIndexList before = persistentIndexList();
        QModelIndexList after;
        after.reserve(before.size());
        for (const QModelIndex& index : before) {
            const int to = fresh_place.value(rows_[std::size_t(index.row())].key);
            after.append(createIndex(to, index.column()));
        }
        rows_ = std::move(fresh);
        changePersistentIndexList(before, after);
        emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
    } else {
        rows_ = std::move(fresh);
    }

    row_of_key_.clear();
    row_of_key_.reserve(qsizetype(rows_.size()));
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        row_of_key_.insert(rows_[i].key, int(i));
    }
    if (!rows_.empty()) {
        emit dataChanged(index(0, 0), index(int(rows_.size()) - 1, int(COLUMNS.size()) - 1));
    }
}

int ProblemModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(rows_.size());
}

int ProblemModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(COLUMNS.size());
}

QString ProblemModel::cell_text(const ProblemRow& row, int column) const
{
    const bool port = row.target.kind == u"port"_s;
    switch (column) {
    case 0:
        return row.status.toUpper();
    case 1:
        return row.host;
    case 2:
        return row.target.name;
    case 3:
        return row.check ? qtext(jr::text_or(*row.check, "output_text", "")) : QString();
    case 4:
        return row.check
                   ? qtext(jr::text_or(*row.check, port ? "collected_at" : "last_success_at", ""))
                   : QString();
    case 5: {
        if (row.check) {
            return detail::flag_text(*row.check);
        }
        // Only what the problem record itself says.
        QStringList parts;
        if (jr::truthy(*row.problem, "acknowledged")) {
            parts << u"✓ Sett"_s;
        }
        if (jr::truthy(*row.problem, "dnd")) {
            parts << u"🔕 Stör ej"_s;
        }
        return parts.join(u" · "_s);
    }
    default:
        return {};
    }
}

QVariant ProblemModel::data(const QModelIndex& index, int role) const
{
    const ProblemRow* row = index.isValid() ? row_at(index.row()) : nullptr;
    if (row == nullptr) {
        return {};
    }
    const bool handled = !row->open;
    switch (role) {
    case Qt::DisplayRole:
        return cell_text(*row, index.column());
    case Qt::DecorationRole:
        return index.column() == 0 ? QVariant(dot_icon(row->status, 12, handled)) : QVariant();
    case Qt::ForegroundRole:
        return index.column() == 0 ? QVariant(status_color(row->status, handled)) : QVariant();
    case Qt::ToolTipRole:
        return plain_tooltip(
            check_tooltip(row->host, row->target.name, row->status, row->check, row->problem));
    case ROLE_KEY:
        return row->key;
    case ROLE_TARGET:
        return QVariant::fromValue(row->target);
    case ROLE_STATUS:
        return row->status;
    case ROLE_HANDLED:
        return handled;
    default:
        return {};
    }
}

QVariant ProblemModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0
        && section < COLUMNS.size()) {
        return COLUMNS.at(section);
    }
    return QAbstractTableModel::headerData(section, orientation, role);
}

} // namespace korvel
