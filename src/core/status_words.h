#pragma once
// The status words the server sends, and what each part of the program makes of each one:
// one table, so that a word is added or reordered in one place.

#include <array>
#include <string_view>

#include <QLatin1StringView>
#include <QString>
#include <QStringList>
#include <QStringView>

namespace korvel {

struct StatusWord {
    QLatin1StringView word;
    // The tree's "worst below", higher is worse: it puts "stale" above "critical".
    int tree_rank;
    // The problem list's order, worst first; words it does not order share the last place.
    int list_order;
    // The tray's alarm, higher is worse; 0 is no alarm ("stale" is none).
    int alarm_priority;
    // A state that calls for someone: the tree marks it, and it can be acknowledged.
    bool alarming;
    // The problem list's status filter; empty: the filter does not hide the word.
    QStringView filter_label;
    QLatin1StringView color;
    QLatin1StringView color_dark;
    // A handled row's subdued colour; empty: as an unhandled one.
    QLatin1StringView handled_color;
    QLatin1StringView handled_color_dark;
};

// In the problem list's order; the words it does not order (5) last.
inline constexpr std::array<StatusWord, 8> STATUS_WORDS{{
    {QLatin1StringView("critical"), 5, 0, 3, true, u"Kritiska", QLatin1StringView("#b91c1c"),
     QLatin1StringView("#ff8080"), QLatin1StringView("#a65353"), QLatin1StringView("#cf9292")},
    {QLatin1StringView("unknown"), 3, 1, 2, true, u"Okänt", QLatin1StringView("#6d28d9"),
     QLatin1StringView("#c4b5fd"), QLatin1StringView("#7a63a8"), QLatin1StringView("#a79ac7")},
    {QLatin1StringView("warning"), 4, 2, 1, true, u"Varningar", QLatin1StringView("#b45309"),
     QLatin1StringView("#f59e0b"), QLatin1StringView("#8f6a2f"), QLatin1StringView("#c8a96e")},
    {QLatin1StringView("stale"), 6, 3, 0, true, u"Stale", QLatin1StringView("#92400e"),
     QLatin1StringView("#fb923c"), QLatin1StringView("#8a6a4f"), QLatin1StringView("#cb9a7e")},
    {QLatin1StringView("pending"),
     2,
     4,
     0,
     false,
     u"Pending",
     QLatin1StringView("#6b7280"),
     QLatin1StringView("#97a2b6"),
     {},
     {}},
    {QLatin1StringView("ok"),
     1,
     5,
     0,
     false,
     {},
     QLatin1StringView("#15803d"),
     QLatin1StringView("#22c55e"),
     {},
     {}},
    {QLatin1StringView("ignored"),
     0,
     5,
     0,
     false,
     {},
     QLatin1StringView("#6b7280"),
     QLatin1StringView("#97a2b6"),
     {},
     {}},
    {QLatin1StringView("none"),
     -1,
     5,
     0,
     false,
     {},
     QLatin1StringView("#9ca3af"),
     QLatin1StringView("#949daf"),
     {},
     {}},
}};

// The row of a word; null for any text that is not a status word.
const StatusWord* status_word(QStringView status);
const StatusWord* status_word(std::string_view status);

// The tree's rank of a word; -1 for a text that is not a status word.
int tree_rank(QStringView status);
// The problem list's place of a word.
int list_order(QStringView status);
int alarm_priority(std::string_view status);
bool is_alarming(QStringView status);
bool is_alarming(std::string_view status);
// The words the problem list's status filter offers, in its order.
QStringList filtered_status_words();

} // namespace korvel
