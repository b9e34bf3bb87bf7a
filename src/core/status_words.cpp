/*
 * Finds a status word's row in STATUS_WORDS and reads single columns from it, with a fallback for
 * a word that the table lacks.
 */
#include "core/status_words.h"

namespace korvel {

namespace {

// The same place as "ok", so unknown words sort after "pending".
constexpr int LIST_UNORDERED = 5;
// Equal to the rank of "none", so an unknown word never wins in aggregate_status.
constexpr int UNRANKED = -1;

// Compares exactly, including case: "Critical" is not found.
template <typename View>
const StatusWord* find_word(View status)
{
    for (const StatusWord& row : STATUS_WORDS) {
        if (status == row.word) {
            return &row;
        }
    }
    return nullptr;
}

} // namespace

const StatusWord* status_word(QStringView status)
{
    return find_word(status);
}

const StatusWord* status_word(std::string_view status)
{
    // Views the bytes without a copy; the table's words are ASCII, so UTF-8 text compares
    // correctly.
    return find_word(QLatin1StringView(status.data(), qsizetype(status.size())));
}

int tree_rank(QStringView status)
{
    const StatusWord* row = status_word(status);
    return row ? row->tree_rank : UNRANKED;
}

int list_order(QStringView status)
{
    const StatusWord* row = status_word(status);
    return row ? row->list_order : LIST_UNORDERED;
}

int alarm_priority(std::string_view status)
{
    const StatusWord* row = status_word(status);
    // An unknown word raises no alarm in the tray.
    return row ? row->alarm_priority : 0;
}

bool is_alarming(QStringView status)
{
    const StatusWord* row = status_word(status);
    return row && row->alarming;
}

bool is_alarming(std::string_view status)
{
    const StatusWord* row = status_word(status);
    return row && row->alarming;
}

QStringList filtered_status_words()
{
    QStringList words;
    for (const StatusWord& row : STATUS_WORDS) {
        if (!row.filter_label.isEmpty()) {
            words << QString(row.word);
        }
    }
    return words;
}

} // namespace korvel
