/*
 * Builds the multi-line Swedish tooltip texts for tree rows and for checks that may come from a
 * problem record. For a tree row, the target stored in its first cell decides the path: a plugin
 * or port is described from its own record and its parent's name, while other rows first have the
 * checks and ports below them tallied by status. That tally is sorted worst first and goes into
 * the host text when a host record exists, otherwise into the group text. Nothing is cached, so
 * each request reads the model and the records as they stand.
 */
#include "core/row_tooltips.h"

#include <algorithm>
#include <map>

#include <QStringBuilder>
#include <QStringList>

#include "core/tree_model.h"

using namespace Qt::StringLiterals;

namespace korvel {

namespace {

// Reads the bytes as UTF-8, which keeps letters such as å and ö in server texts intact.
QString qtext(const std::string& text)
{
    return QString::fromStdString(text);
}

// Keeps the caller's order: {critical, 2}, {ok, 5} gives "2 CRITICAL, 5 OK". An empty list gives
// "inga", so the label before it never stands alone.
QString counts_text(const std::vector<std::pair<QString, int>>& counts)
{
    QStringList parts;
    for (const auto& [word, count] : counts) {
        parts << QString(QString::number(count) % u' ' % word.toUpper());
    }
    return parts.isEmpty() ? u"inga"_s : parts.join(u", "_s);
}

} // namespace

// Either record may be null. Lines without data are left out, so with both null only the heading
// remains.
QString check_tooltip(const QString& host, const QString& name, const QString& status,
                      const json* check, const json* problem)
{
    QStringList lines;
    lines << QString(host % u" / "_s % name % u": "_s % status.toUpper());
    // A flag set in either record is enough, so an acknowledgement known only to the problem
    // record still shows, though without a name, which is read from the check alone.
    const auto truthy = [&](std::string_view key) {
        return (check != nullptr && jr::truthy(*check, key))
               || (problem != nullptr && jr::truthy(*problem, key));
    };
    if (check != nullptr) {
        if (const std::string output = jr::text_or(*check, "output_text", ""); !output.empty()) {
            lines << qtext(output);
        }
        // The presence of "port_id" marks a port, whose time comes from a different field than a
        // plugin's. The stored text is shown unparsed.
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
        // Reached only when the check gave no attempt count. A problem record without "hard" adds
        // no line, since absence does not mean a soft state.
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
    // A host's own setting takes precedence over one below it, so at most one of these two lines
    // appears.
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
    // An explicit stack replaces recursion. It visits branches in no useful order, which is
    // harmless because only totals are kept. The starting row itself is not counted.
    std::vector<QModelIndex> pending{parent};
    while (!pending.empty()) {
        const QModelIndex at = pending.back();
        pending.pop_back();
        for (int r = 0; r < model.rowCount(at); ++r) {
            const QModelIndex child = model.index(r, 0, at);
            const QString key = child.data(ROLE_KEY).toString();
            // Checks and ports are leaves here: they are tallied and not descended into. Every
            // other row is searched further, and counts as a host only with the "h:" prefix.
            if (key.startsWith(u"p:"_s) || key.startsWith(u"sp:"_s)) {
                ++counts[child.data(ROLE_STATUS).toString()];
            } else {
                hosts += key.startsWith(u"h:"_s) ? 1 : 0;
                pending.push_back(child);
            }
        }
    }
}

// The map iterates in word order, and the stable sort keeps that order between words of equal
// priority, so the text does not vary between calls.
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
    // An invalid index also ends here, since its data is an empty variant. The dereference of the
    // model further down relies on this.
    if (held.metaType() != QMetaType::fromType<Target>()) {
        return {};
    }
    const Target target = held.value<Target>();
    const QString status = source.data(ROLE_STATUS).toString();
    const json* record = records != nullptr ? records->of(target) : nullptr;
    std::map<QString, int> counts;
    int hosts = 0;
    // Leaves return before the walk below. A parent without a target, such as the invalid parent
    // of a top-level row, gives "?" as host name.
    if (target.kind == TargetKind::plugin || target.kind == TargetKind::port) {
        const QVariant host = source.parent().data(ROLE_TARGET);
        const QString host_name =
            host.metaType() == QMetaType::fromType<Target>() ? host.value<Target>().name : u"?"_s;
        return check_tooltip(host_name, target.name, status, record, nullptr);
    }
    count_below(*source.model(), source, counts, hosts);
    // A host without a record falls through to the group text, which needs only the target's name
    // and the tally.
    if (target.kind == TargetKind::host && record != nullptr) {
        return host_tooltip(*record, worst_first(counts));
    }
    return group_tooltip(target.name, worst_first(counts), hosts);
}

} // namespace korvel
