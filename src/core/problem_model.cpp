#include "core/problem_model.h"

#include <algorithm>
#include <array>
#include <map>
#include <utility>

#include <QColor>
#include <QIcon>
#include <QStringBuilder>

#include "api/json_fast.h"
#include "core/icons.h"
#include "core/plain_text.h"
#include "core/tree_payload.h"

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

QString counts_text(const std::vector<std::pair<QString, int>>& counts)
{
    QStringList parts;
    for (const auto& [word, count] : counts) {
        parts << QString(QString::number(count) % u' ' % word.toUpper());
    }
    return parts.isEmpty() ? u"inga"_s : parts.join(u", "_s);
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

// ---- TreeRecords ----

struct TreeRecords::Fast {
    std::shared_ptr<const FastJson> payload;
    std::vector<simdjson::dom::element> records;
    mutable std::unordered_map<std::size_t, json> made;
};

TreeRecords::TreeRecords(std::shared_ptr<const FastJson> payload)
{
    if (payload) {
        fast_ = std::make_shared<Fast>();
        fast_->payload = std::move(payload);
        index();
    }
}

void TreeRecords::index()
{
    using tree_payload::Field;
    using tree_payload::List;
    using Tree = tree_payload::FastTree;
    using Handle = Tree::Handle;
    const Tree tree(*fast_->payload);
    std::vector<simdjson::dom::element>& records = fast_->records;
    const auto id = [](const auto& record, Field field) { return jr::whole_number(record[field]); };
    tree.for_each(List::hosts, [&](const Handle& handle) {
        if (const Id host_id = id(Tree::record(handle), Field::id)) {
            if (hosts_.try_emplace(*host_id, records.size()).second) {
                records.push_back(handle);
            }
        }
    });
    tree.for_each(List::plugins, [&](const Handle& handle) {
        const auto record = Tree::record(handle);
        const Id host_id = id(record, Field::host_id);
        const Id plugin_id = id(record, Field::plugin_id);
        if (host_id && plugin_id
            && plugins_.try_emplace({*host_id, *plugin_id}, records.size()).second) {
            records.push_back(handle);
        }
    });
    tree.for_each(List::ports, [&](const Handle& handle) {
        const auto record = Tree::record(handle);
        const Id port_id = id(record, Field::port_id);
        if (port_id && id(record, Field::host_id)
            && ports_.try_emplace(*port_id, records.size()).second) {
            records.push_back(handle);
        }
    });
}

const json* TreeRecords::record(std::size_t at) const
{
    auto found = fast_->made.find(at);
    if (found == fast_->made.end()) {
        found = fast_->made.emplace(at, jr::to_json(fast_->records[at])).first;
    }
    return &found->second;
}

const json* TreeRecords::host(const Id& host_id) const
{
    const auto found = host_id ? hosts_.find(*host_id) : hosts_.end();
    return found == hosts_.end() ? nullptr : record(found->second);
}

const json* TreeRecords::plugin(const Id& host_id, const Id& plugin_id) const
{
    if (!host_id || !plugin_id) {
        return nullptr;
    }
    const auto found = plugins_.find({*host_id, *plugin_id});
    return found == plugins_.end() ? nullptr : record(found->second);
}

const json* TreeRecords::port(const Id& port_id) const
{
    const auto found = port_id ? ports_.find(*port_id) : ports_.end();
    return found == ports_.end() ? nullptr : record(found->second);
}

const json* TreeRecords::of(const Target& target) const
{
    switch (target.kind) {
    case TargetKind::host:
        return host(target.host_id);
    case TargetKind::plugin:
        return plugin(target.host_id, target.plugin_id);
    case TargetKind::port:
        return port(target.port_id);
    case TargetKind::group:
        break;
    }
    return nullptr;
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
                row.target = Target{TargetKind::plugin, {}, host_id, plugin_id, {}, name};
                row.check = tree_ ? tree_->plugin(host_id, plugin_id) : nullptr;
            } else {
                row.target = Target{TargetKind::port, {}, host_id, {}, port_id, name};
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
    const bool port = row.target.kind == TargetKind::port;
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

// ---- Tooltips ----

QString check_tooltip(const QString& host, const QString& name, const QString& status,
                      const json* check, const json* problem)
{
    QStringList lines;
    lines << QString(host % u" / "_s % name % u": "_s % status.toUpper());
    const auto truthy = [&](std::string_view key) {
        return (check != nullptr && jr::truthy(*check, key))
               || (problem != nullptr && jr::truthy(*problem, key));
    };
    if (check != nullptr) {
        if (const std::string output = jr::text_or(*check, "output_text", ""); !output.empty()) {
            lines << qtext(output);
        }
        const bool port = jr::member(*check, "port_id") != nullptr;
        const std::string last = jr::text_or(*check, port ? "collected_at" : "last_success_at", "");
        if (!last.empty()) {
            lines << QString(u"Senast OK: "_s % qtext(last));
        }
    }
    if (truthy("acknowledged")) {
        const std::string by =
            check != nullptr ? jr::text_or(*check, "acknowledged_by_name", "") : std::string();
        lines << (by.empty() ? u"Kvitterat"_s : QString(u"Kvitterat av "_s % qtext(by)));
    }
    if (truthy("dnd")) {
        lines << u"Stör ej: pågår"_s;
    }
    if (check != nullptr && jr::truthy(*check, "suppressed_reason")) {
        lines << QString(u"Undertryckt: "_s % qtext(jr::text_or(*check, "suppressed_reason", "")));
    }
    if (check != nullptr && jr::member(*check, "consecutive_failures") != nullptr) {
        QString attempts =
            u"Försök "_s % QString::number(jr::int_with_default(*check, "consecutive_failures", 0))
            % u" av "_s % QString::number(jr::int_with_default(*check, "max_attempts", 1));
        if (jr::strict_false(*check, "hard")) {
            attempts += u" (mjukt läge)"_s;
        }
        lines << attempts;
    } else if (problem != nullptr && jr::member(*problem, "hard") != nullptr
               && !jr::truthy(*problem, "hard")) {
        lines << u"Mjukt läge"_s;
    }
    return lines.join(u'\n');
}

QString host_tooltip(const json& host, const std::vector<std::pair<QString, int>>& counts)
{
    QStringList lines;
    lines << QString(qtext(jr::text_with_default(host, "name", "?")) % u": "_s
                     % qtext(jr::text_with_default(host, "status", "none")).toUpper());
    if (const std::string address = jr::text_with_default(host, "address", ""); !address.empty()) {
        lines << QString(u"Adress: "_s % qtext(address));
    }
    lines << QString(u"Checkar och portar: "_s % counts_text(counts));
    if (jr::truthy(host, "dnd")) {
        lines << u"Stör ej: hela enheten"_s;
    } else if (jr::truthy(host, "has_dnd")) {
        lines << u"Stör ej: på något under enheten"_s;
    }
    if (jr::truthy(host, "has_acked")) {
        lines << u"Kvitterat: något under enheten"_s;
    }
    return lines.join(u'\n');
}

QString group_tooltip(const QString& name, const std::vector<std::pair<QString, int>>& counts,
                      int hosts)
{
    return QStringList{name, QString(u"Enheter: "_s % QString::number(hosts)),
                       QString(u"Checkar och portar: "_s % counts_text(counts))}
        .join(u'\n');
}

// ---- Overview rows ----

namespace {

// The status words of the checks and ports below `parent`, worst first, and the hosts met.
void count_below(const QAbstractItemModel& model, const QModelIndex& parent,
                 std::map<QString, int>& counts, int& hosts)
{
    std::vector<QModelIndex> pending{parent};
    while (!pending.empty()) {
        const QModelIndex at = pending.back();
        pending.pop_back();
        for (int r = 0; r < model.rowCount(at); ++r) {
            const QModelIndex child = model.index(r, 0, at);
            const QString key = child.data(ROLE_KEY).toString();
            if (key.startsWith(u"p:"_s) || key.startsWith(u"sp:"_s)) {
                ++counts[child.data(ROLE_STATUS).toString()];
            } else {
                hosts += key.startsWith(u"h:"_s) ? 1 : 0;
                pending.push_back(child);
            }
        }
    }
}

std::vector<std::pair<QString, int>> worst_first(const std::map<QString, int>& counts)
{
    std::vector<std::pair<QString, int>> sorted(counts.begin(), counts.end());
    std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) {
        return detail::status_priority(a.first) > detail::status_priority(b.first);
    });
    return sorted;
}

} // namespace

QString row_tooltip(const QModelIndex& source, const TreeRecords* records)
{
    const QVariant held = source.data(ROLE_TARGET);
    if (held.metaType() != QMetaType::fromType<Target>()) {
        return {};
    }
    const Target target = held.value<Target>();
    const QString status = source.data(ROLE_STATUS).toString();
    const json* record = records != nullptr ? records->of(target) : nullptr;
    std::map<QString, int> counts;
    int hosts = 0;
    if (target.kind == TargetKind::plugin || target.kind == TargetKind::port) {
        const QVariant host = source.parent().data(ROLE_TARGET);
        const QString host_name =
            host.metaType() == QMetaType::fromType<Target>() ? host.value<Target>().name : u"?"_s;
        return check_tooltip(host_name, target.name, status, record, nullptr);
    }
    count_below(*source.model(), source, counts, hosts);
    if (target.kind == TargetKind::host && record != nullptr) {
        return host_tooltip(*record, worst_first(counts));
    }
    return group_tooltip(target.name, worst_first(counts), hosts);
}

} // namespace korvel
