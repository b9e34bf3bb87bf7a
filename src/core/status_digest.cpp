/*
 * Turns one status answer into the texts, tray state, news and problem rows that the window shows.
 * StatusDeriver::derive drives the rest: it first narrows the problems to unhandled alarms for the
 * tray and the news, then makes a row for each problem key and compares those rows with the ones
 * it holds. Between answers it keeps the alarm keys, the rows and the payload they came from, so
 * derive must finish reading the old state before replacing it. The free functions hold no state,
 * and the lists of record pointers they pass around are valid only while the payload lives.
 */
#include "core/status_digest.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

#include <QHash>
#include <QStringBuilder>

#include "core/natural_order.h"
#include "core/row_tooltips.h"
#include "core/status_words.h"

using namespace Qt::StringLiterals;

namespace korvel {

namespace {

// Seven new alarms give five lines and then "… och 2 till", so a notice has at most six lines.
constexpr int NOTICE_MAX_LINES = 5;
constexpr std::size_t TOOLTIP_NAMED = 3;

std::string status_of(const json& problem)
{
    return jr::text_or(problem, "status", "");
}

QString qtext(const std::string& text)
{
    return QString::fromStdString(text);
}

bool taken(const json& problem)
{
    return jr::truthy(problem, "acknowledged") || jr::truthy(problem, "dnd");
}

// A record without `hard` counts as hard; only a `hard` that is present and not truthy holds a
// problem back, and alarm_on_soft lifts even that.
bool hard_enough(const json& problem, bool alarm_on_soft)
{
    const json* hard = jr::member(problem, "hard");
    return alarm_on_soft || hard == nullptr || jr::truthy(*hard);
}

// The plugin's name goes before the port's, and "?" stands in when neither is given, so a line
// never ends in an empty name.
QString alarm_name(const json& problem)
{
    const QString host = qtext(jr::text_with_default(problem, "host_name", "?"));
    const QString target =
        qtext(jr::text_or(problem, "plugin_name", jr::text_or(problem, "port_name", "?")));
    return host % u" / "_s % target;
}

QString notice_line(const json& problem)
{
    return alarm_name(problem) % u": "_s % qtext(status_of(problem)).toUpper();
}

// Only what the problem record itself says, for a check that the tree lacks.
QString problem_flags(const json& problem)
{
    QStringList parts;
    if (jr::truthy(problem, "acknowledged")) {
        parts << u"✓ Sett"_s;
    }
    if (jr::truthy(problem, "dnd")) {
        parts << u"🔕 Stör ej"_s;
    }
    return parts.join(u" · "_s);
}

ProblemRow problem_row(QString key, const json& problem, bool alarm_on_soft,
                       const TreeRecords* records)
{
    ProblemRow row;
    row.key = std::move(key);
    row.open = problem_open(problem, alarm_on_soft);
    row.acknowledged = jr::truthy(problem, "acknowledged");
    row.dnd = jr::truthy(problem, "dnd");
    row.host = qtext(jr::text_with_default(problem, "host_name", "?"));
    row.status = qtext(status_of(problem));
    // A word outside the status table gets the last place, 5, which it shares with "ok".
    row.severity = list_order(row.status);
    const Id host_id = jr::id(problem, "host_id");
    const Id plugin_id = jr::id(problem, "plugin_id");
    const Id port_id = jr::id(problem, "port_id");
    const QString name =
        qtext(jr::text_or(problem, "plugin_name", jr::text_or(problem, "port_name", "?")));
    const json* check = nullptr;
    // The plugin id decides: a record with both ids is a plugin row, and one with neither is too,
    // with a null plugin id.
    const bool port = !plugin_id && port_id;
    if (port) {
        row.target = Target{TargetKind::port, {}, host_id, {}, port_id, name};
        check = records != nullptr ? records->port(port_id) : nullptr;
    } else {
        row.target = Target{TargetKind::plugin, {}, host_id, plugin_id, {}, name};
        check = records != nullptr ? records->plugin(host_id, plugin_id) : nullptr;
    }
    // Without a tree, or without this check in it, output and last_ok stay empty and the flags
    // come from the problem alone.
    if (check != nullptr) {
        row.output = qtext(jr::text_or(*check, "output_text", ""));
        // Ports and plugins keep their last good time under different members, as the tree's own
        // rows do.
        row.last_ok = qtext(jr::text_or(*check, port ? "collected_at" : "last_success_at", ""));
        row.flags = detail::flag_text(*check);
    } else {
        row.flags = problem_flags(problem);
    }
    row.tooltip = check_tooltip(row.host, name, row.status, check, &problem);
    return row;
}

// Consecutive rows as first and last.
void add_to_ranges(std::vector<std::pair<int, int>>& ranges, int row)
{
    // Rows must arrive in ascending order: 3, 4, 7 become (3,4) and (7,7).
    if (!ranges.empty() && ranges.back().second + 1 == row) {
        ranges.back().second = row;
    } else {
        ranges.emplace_back(row, row);
    }
}

} // namespace

// Host 12 with plugin 7 and no port gives "12:7:" and the null marker. Writing the missing id out
// keeps plugin 7 and port 7 of one host apart.
QString problem_key(const json& problem)
{
    return qtext(jr::id_text(jr::id(problem, "host_id"))) % u':'
           % qtext(jr::id_text(jr::id(problem, "plugin_id"))) % u':'
           % qtext(jr::id_text(jr::id(problem, "port_id")));
}

bool is_unhandled(const json& problem, bool alarm_on_soft)
{
    const json* status = jr::member(problem, "status");
    // get_ref below needs a string, so a status of another type has to be turned away first.
    if (status == nullptr || !status->is_string()) {
        return false;
    }
    return alarm_priority(status->get_ref<const std::string&>()) > 0
           && problem_open(problem, alarm_on_soft);
}

bool problem_open(const json& problem, bool alarm_on_soft)
{
    return !taken(problem) && hard_enough(problem, alarm_on_soft);
}

ProblemList collect_unhandled(const json& status_payload, bool alarm_on_soft)
{
    ProblemList collected;
    QHash<QString, std::size_t> place_of;
    for (const json& problem : jr::list(status_payload, "problems")) {
        if (!is_unhandled(problem, alarm_on_soft)) {
            continue;
        }
        QString key = problem_key(problem);
        const auto known = place_of.constFind(key);
        if (known != place_of.cend()) {
            // The place stays and only the record changes: A, B, A' is collected as A', B.
            collected[*known].second = &problem;
        } else {
            place_of.insert(key, collected.size());
            collected.emplace_back(std::move(key), &problem);
        }
    }
    return collected;
}

std::pair<QString, bool> alarm_state(const ProblemList& problems)
{
    if (problems.empty()) {
        return {u"ok"_s, false};
    }
    std::string worst;
    // Below the lowest priority, so the first problem is taken whatever its status. After that
    // only a strictly worse one replaces it, and among equals the earliest stays.
    int worst_priority = -1;
    for (const auto& entry : problems) {
        std::string status = status_of(*entry.second);
        if (const int priority = alarm_priority(status); priority > worst_priority) {
            worst = std::move(status);
            worst_priority = priority;
        }
    }
    return {qtext(worst), true};
}

QString summary_count(const json& summary, std::string_view key)
{
    const json* count = jr::member(summary, key);
    if (count == nullptr) {
        return u"0"_s;
    }
    // Unsigned comes before the integer test, which is true for unsigned numbers as well: a count
    // too large for int64 would otherwise be read as a signed value.
    if (count->is_number_unsigned()) {
        return QString::number(count->get<std::uint64_t>());
    }
    // Signed values end up here, and a negative one is raised to 0.
    if (count->is_number_integer()) {
        return QString::number(std::max<std::int64_t>(count->get<std::int64_t>(), 0));
    }
    // A whole number sent as a fraction ("3.0") still counts, within the range in which a
    // double holds every whole number exactly.
    if (count->is_number_float()) {
        const double value = count->get<double>();
        constexpr double EXACT_LIMIT = 9007199254740992.0; // 2^53
        // NaN fails the comparisons and infinity the limit, so the cast only sees whole numbers
        // that fit: 3.0 gives "3", while 3.5 and 1e20 fall through to "0".
        if (value >= 0 && value <= EXACT_LIMIT && std::floor(value) == value) {
            return QString::number(static_cast<std::int64_t>(value));
        }
    }
    return u"0"_s;
}

QString tray_tooltip(const QString& state, const json& status_payload, const ProblemList& unhandled)
{
    const json& summary = jr::object(status_payload, "summary");
    QString tooltip = u"Korvel – "_s % state.toUpper() % u": "_s
                      % summary_count(summary, "critical") % u" kritiska, "_s
                      % summary_count(summary, "warning") % u" varningar, "_s
                      % summary_count(summary, "ok") % u" ok"_s;
    if (unhandled.empty()) {
        return tooltip;
    }
    // The worst three, in payload order among equals, in one pass: the tooltip names three
    // of what may be thousands.
    std::vector<std::pair<int, const json*>> worst;
    // `worst` stays sorted by falling priority. Warning a, critical b, unknown c, critical d run
    // through a; b a; b c a; and end as b d c.
    for (const auto& entry : unhandled) {
        const int priority = alarm_priority(status_of(*entry.second));
        // The strict comparison places an alarm behind held ones of equal priority, which keeps
        // payload order among them.
        auto place = std::find_if(worst.begin(), worst.end(),
                                  [&](const auto& held) { return held.first < priority; });
        // A place past the third means three held alarms are at least as bad. Otherwise the list
        // grows to four for a moment and drops its last.
        if (std::size_t(place - worst.begin()) < TOOLTIP_NAMED) {
            worst.insert(place, {priority, entry.second});
            if (worst.size() > TOOLTIP_NAMED) {
                worst.pop_back();
            }
        }
    }
    QStringList names;
    for (const auto& held : worst) {
        names << alarm_name(*held.second);
    }
    if (unhandled.size() > TOOLTIP_NAMED) {
        names << u"…"_s;
    }
    tooltip +=
        u'\n' % QString::number(unhandled.size()) % u" ohanterade larm: "_s % names.join(u", "_s);
    return tooltip;
}

// Compares by key alone, so an alarm that goes from warning to critical under the same key is no
// news. `fresh` holds pointers into `problems`, and the sort moves only those.
std::optional<AlarmNews> alarm_news(const ProblemList& problems, const QSet<QString>& known)
{
    std::vector<const std::pair<QString, const json*>*> fresh;
    for (const auto& entry : problems) {
        if (!known.contains(entry.first)) {
            fresh.push_back(&entry);
        }
    }
    if (fresh.empty()) {
        return std::nullopt;
    }
    // As texts, by UTF-16 code unit: host 12 comes before host 3.
    std::sort(fresh.begin(), fresh.end(),
              [](const auto* a, const auto* b) { return a->first < b->first; });
    AlarmNews news;
    news.keys.reserve(qsizetype(fresh.size()));
    // Runs over each new alarm, not just those with a line, so a critical one beyond the fifth
    // still sets `critical`.
    for (const auto* entry : fresh) {
        news.keys.append(entry->first);
        news.critical = news.critical || status_of(*entry->second) == "critical";
    }
    const std::size_t shown = std::min<std::size_t>(fresh.size(), NOTICE_MAX_LINES);
    for (std::size_t i = 0; i < shown; ++i) {
        news.lines.append(notice_line(*fresh[i]->second));
    }
    if (fresh.size() > shown) {
        news.lines.append(u"… och "_s % QString::number(fresh.size() - shown) % u" till"_s);
    }
    return news;
}

// Each step decides only when the ones before it tie. The key comes last, so two rows with
// different keys never compare as equal and the order does not depend on where they started.
bool default_problem_less(const ProblemRow& a, const ProblemRow& b)
{
    if (a.open != b.open) {
        return a.open;
    }
    if (a.severity != b.severity) {
        return a.severity < b.severity;
    }
    if (const int c = natural_compare(a.host, b.host); c != 0) {
        return c < 0;
    }
    if (const int c = natural_compare(a.target.name, b.target.name); c != 0) {
        return c < 0;
    }
    return a.key < b.key;
}

std::pair<ProblemRows, std::vector<const json*>>
StatusDeriver::problem_rows(const json& status_payload, bool alarm_on_soft,
                            const std::shared_ptr<const TreeRecords>& records) const
{
    // A row is also made from the tree and the soft-alarm setting, so a change of either makes the
    // old rows unusable. The trees are compared by pointer: a new tree object with the same
    // content still means new rows.
    const bool reusable = rows_ && records == records_ && alarm_on_soft == alarm_on_soft_;
    ProblemRows rows;
    std::vector<const json*> made_from;
    QHash<QString, std::size_t> place_of;
    for (const json& problem : jr::list(status_payload, "problems")) {
        QString key = problem_key(problem);
        // When nothing may be reused, the end iterator stands for "not found" and the row is made
        // anew.
        const auto made = reusable ? made_.constFind(key) : made_.cend();
        ProblemRow row = made != made_.cend() && made->first != nullptr && *made->first == problem
                             ? (*rows_)[made->second]
                             : problem_row(key, problem, alarm_on_soft, records.get());
        // A repeated key: the later record in the earlier one's place.
        if (const auto known = place_of.constFind(key); known != place_of.cend()) {
            // rows and made_from are changed together, so that one index means the same problem in
            // both.
            rows[*known] = std::move(row);
            made_from[*known] = &problem;
        } else {
            place_of.insert(key, rows.size());
            rows.push_back(std::move(row));
            made_from.push_back(&problem);
        }
    }
    return {std::move(rows), std::move(made_from)};
}

// Before A B C D and fresh D' A E give A D' E: removed (1,2) counted in the old rows, kept 2,
// changed (1,1) counted in the new ones, and E after the kept. It relies on each key standing once
// in `fresh`, as problem_rows ensures. A new payload order alone gives no edit.
std::pair<ProblemRows, ProblemEdit> problem_edit(const ProblemRows& before,
                                                 const ProblemRows& fresh)
{
    QHash<QString, int> fresh_at;
    fresh_at.reserve(qsizetype(fresh.size()));
    for (std::size_t i = 0; i < fresh.size(); ++i) {
        fresh_at.insert(fresh[i].key, int(i));
    }
    ProblemRows after;
    after.reserve(fresh.size());
    ProblemEdit edit;
    std::vector<bool> stays(fresh.size(), false);
    std::vector<std::pair<int, int>> removed;
    for (std::size_t i = 0; i < before.size(); ++i) {
        const auto found = fresh_at.constFind(before[i].key);
        if (found == fresh_at.cend()) {
            add_to_ranges(removed, int(i));
            continue;
        }
        const ProblemRow& row = fresh[std::size_t(*found)];
        stays[std::size_t(*found)] = true;
        if (!(row == before[i])) {
            // The size before the push is the place this row is about to take.
            add_to_ranges(edit.changed, int(after.size()));
        }
        after.push_back(row);
    }
    // Taking out the last range first leaves the positions of the earlier ones valid.
    edit.removed.assign(removed.rbegin(), removed.rend());
    edit.kept = int(after.size());
    for (std::size_t i = 0; i < fresh.size(); ++i) {
        if (!stays[i]) {
            after.push_back(fresh[i]);
        }
    }
    return {std::move(after), std::move(edit)};
}

// Takes the payload by value because it is kept in answer_ afterwards; until then the alarm list
// and made_from point into it.
StatusDigestPtr StatusDeriver::derive(json status_payload, bool alarm_on_soft,
                                      std::shared_ptr<const TreeRecords> records)
{
    auto digest = std::make_shared<StatusDigest>();
    if (jr::truthy(status_payload, "server_version")) {
        digest->server_version = qtext(jr::text_or(status_payload, "server_version", ""));
    }
    if (jr::truthy(status_payload, "server_time")) {
        digest->server_time = qtext(jr::text_or(status_payload, "server_time", ""));
    }
    const json& summary = jr::object(status_payload, "summary");
    const auto count = [&summary](std::string_view key) { return summary_count(summary, key); };
    digest->summary_text = count("critical") % u" kritiska · "_s % count("warning")
                           % u" varningar · "_s % count("stale") % u" stale · "_s % count("ok")
                           % u" ok av "_s % count("total");
    digest->overall_status = qtext(jr::text_or(status_payload, "status", "ok"));

    const ProblemList unhandled = collect_unhandled(status_payload, alarm_on_soft);
    std::tie(digest->alarm_state, digest->blink) = alarm_state(unhandled);
    digest->tray_tooltip = tray_tooltip(digest->alarm_state, status_payload, unhandled);
    // Unset only before the first answer, so alarms that already stand at the start are not
    // announced. An empty set is different: after an answer without alarms, the next alarm is
    // news.
    if (known_) {
        digest->news = alarm_news(unhandled, *known_);
    }
    QSet<QString> keys;
    keys.reserve(qsizetype(unhandled.size()));
    for (const auto& entry : unhandled) {
        keys.insert(entry.first);
    }
    // Replaced, not added to: an alarm that goes away and comes back later is news again. It must
    // follow alarm_news, which compares with the old keys.
    known_ = std::move(keys);

    auto [fresh, made_from] = problem_rows(status_payload, alarm_on_soft, records);
    digest->open_count = int(
        std::count_if(fresh.begin(), fresh.end(), [](const ProblemRow& row) { return row.open; }));
    // Built before `fresh` may be moved from, and by key, since the rows held can stand in another
    // order than the payload.
    QHash<QString, const json*> record_of;
    record_of.reserve(qsizetype(fresh.size()));
    for (std::size_t i = 0; i < fresh.size(); ++i) {
        record_of.insert(fresh[i].key, made_from[i]);
    }
    if (!rows_) {
        rows_ = std::make_shared<const ProblemRows>(std::move(fresh));
        digest->rows = rows_;
    } else if (auto [after, edit] = problem_edit(*rows_, fresh); !edit.empty(int(after.size()))) {
        digest->base = rows_;
        // A new vector each time, as earlier digests share the old one and their rows must not
        // change under them.
        rows_ = std::make_shared<const ProblemRows>(std::move(after));
        digest->rows = rows_;
        digest->edit = std::move(edit);
    }
    // What the next answer's rows may be made from: this answer's records (which live on in
    // answer_: a moved JSON value keeps its elements where they are) by the rows now held.
    made_.clear();
    made_.reserve(qsizetype(rows_->size()));
    for (std::size_t i = 0; i < rows_->size(); ++i) {
        made_.insert((*rows_)[i].key, {record_of.value((*rows_)[i].key), i});
    }
    answer_ = std::move(status_payload);
    records_ = std::move(records);
    alarm_on_soft_ = alarm_on_soft;
    return digest;
}

} // namespace korvel
