#pragma once
// What a status answer means to the window, worked out on the poller's thread: the texts of
// the status bar, the tray's state and its news, and the problem list's rows joined with the
// tree's records, with the way from the rows handed over before. The GUI thread only applies
// what changed.

#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include <QHash>
#include <QMetaType>
#include <QSet>
#include <QString>
#include <QStringList>

#include "api/json_read.h"
#include "core/tree_payload.h"

namespace korvel {

// "host:plugin:port", an absent or null id written as NULL_MARKER.
QString problem_key(const json& problem);
// An alarm as the tray counts it: warning, critical or unknown, neither acknowledged nor
// silenced, and hard unless soft alarms count.
bool is_unhandled(const json& problem, bool alarm_on_soft);
// A problem of the list that nobody has taken: not acknowledged, not silenced, and hard
// unless soft alarms count. Unlike an alarm it may be stale or pending.
bool problem_open(const json& problem, bool alarm_on_soft);

// Unhandled problems by key, in payload order; the records point into the payload.
using ProblemList = std::vector<std::pair<QString, const json*>>;

// Unhandled problems of a payload's `problems`, a repeated key replacing the earlier record in
// place.
ProblemList collect_unhandled(const json& status_payload, bool alarm_on_soft);
// The word to show and whether to blink.
std::pair<QString, bool> alarm_state(const ProblemList& problems);
// A count of the status summary as the status bar and the tray write it: a whole number of 0
// or more in decimal; absent, negative, fractional or not a number at all reads as 0.
QString summary_count(const json& summary, std::string_view key);
// The summary's counts, then the number of unhandled alarms and the worst three of them.
QString tray_tooltip(const QString& state, const json& status_payload,
                     const ProblemList& unhandled = {});

// The alarms of an answer that the answer before did not have: every key, by UTF-16 code
// unit, and the lines of the first five with "… och N till" for the rest.
struct AlarmNews {
    QStringList keys;
    QStringList lines;
    bool critical = false; // one of them is critical
};
// Nullopt when every unhandled problem is in `known`.
std::optional<AlarmNews> alarm_news(const ProblemList& problems, const QSet<QString>& known);

// One row of the problem list, with every text it shows.
struct ProblemRow {
    QString key;
    Target target; // kind "plugin" or "port", with host_id and its own id; name: the check's
    QString host;  // the problem's host_name
    QString status;
    int severity = 0;  // the place of `status` in the list's order, worst first
    bool open = false; // see problem_open
    bool acknowledged = false;
    bool dnd = false;
    QString output;  // from the tree's record; empty when the tree lacks it
    QString last_ok; // the same
    QString flags;
    QString tooltip;
    friend bool operator==(const ProblemRow&, const ProblemRow&) = default;
};
using ProblemRows = std::vector<ProblemRow>;

// The list's own order: open before handled, by severity (critical, unknown, warning, stale,
// pending, then other words), then host and check in natural order, then key.
bool default_problem_less(const ProblemRow& a, const ProblemRow& b);

// The way from the rows before to the rows after. The rows that stay keep their order and
// come first in the rows after; new rows follow them.
struct ProblemEdit {
    std::vector<std::pair<int, int>> removed; // first and last row before, from the end back
    int kept = 0;
    std::vector<std::pair<int, int>> changed; // first and last row after, among the kept
    bool empty(int rows_after) const
    {
        return removed.empty() && changed.empty() && kept == rows_after;
    }
};

// The rows after: `before`'s rows that stay (in their place, with their fresh content), then
// the new ones in `fresh`'s order; and the edit from `before` to them.
std::pair<ProblemRows, ProblemEdit> problem_edit(const ProblemRows& before,
                                                 const ProblemRows& fresh);

// A status answer as the window shows it.
struct StatusDigest {
    std::optional<QString> server_version; // when the answer names one
    std::optional<QString> server_time;    // the same
    QString summary_text;                  // the status bar's counts
    QString overall_status;                // the window icon's colour
    QString alarm_state;
    bool blink = false;
    QString tray_tooltip;
    std::optional<AlarmNews> news; // never for the first answer
    // The problem list: all its rows (also the handled ones) and the edit from `base`, the
    // rows of the digest before; null rows when they did not change.
    std::shared_ptr<const ProblemRows> rows;
    std::shared_ptr<const ProblemRows> base;
    ProblemEdit edit;
    int open_count = 0;
};
using StatusDigestPtr = std::shared_ptr<const StatusDigest>;

// Makes digests of a thread's answers in turn: each one's news and edit are from the one
// before. One thread at a time.
class StatusDeriver {
public:
    // `records` may be null; the deriver keeps the answer and the records until the next one.
    StatusDigestPtr derive(json status_payload, bool alarm_on_soft,
                           std::shared_ptr<const TreeRecords> records);

private:
    // The list's rows of the answer, one per key (a later record in the earlier one's place),
    // in payload order, with the records they were made from. A problem whose record is the
    // same as in the answer before, with the same tree and setting, keeps its row as it was
    // made then.
    std::pair<ProblemRows, std::vector<const json*>>
    problem_rows(const json& status_payload, bool alarm_on_soft,
                 const std::shared_ptr<const TreeRecords>& records) const;

    std::optional<QSet<QString>> known_;
    std::shared_ptr<const ProblemRows> rows_;
    // What the rows of the answer before were made from.
    json answer_;
    std::shared_ptr<const TreeRecords> records_;
    bool alarm_on_soft_ = false;
    QHash<QString, std::pair<const json*, std::size_t>> made_; // key: record, row in rows_
};

} // namespace korvel

Q_DECLARE_METATYPE(korvel::StatusDigestPtr)
