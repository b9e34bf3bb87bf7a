/*
 * Walks two names from left to right with a position in each. Where both stand at a digit, whole
 * runs are compared as numbers; otherwise one case-folded UTF-16 unit from each. The first
 * difference decides.
 */
#include "core/natural_order.h"

namespace korvel {

namespace {

// Digits of other scripts do not count and are compared as plain characters.
bool is_digit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

// The end of the digit run that starts at `at`.
qsizetype run_end(QStringView text, qsizetype at)
{
    while (at < text.size() && is_digit(text[at])) {
        ++at;
    }
    return at;
}

// Case folding, with the common ASCII letters done without a table lookup.
char16_t folded(QChar c)
{
    const char16_t unit = c.unicode();
    if (unit < 0x80) {
        return unit >= u'A' && unit <= u'Z' ? char16_t(unit + (u'a' - u'A')) : unit;
    }
    return c.toCaseFolded().unicode();
}

// Stops at the last digit, so "000" leaves "0", not an empty run.
qsizetype skip_zeros(QStringView text, qsizetype at, qsizetype end)
{
    while (at + 1 < end && text[at] == u'0') {
        ++at;
    }
    return at;
}

} // namespace

int natural_compare(QStringView a, QStringView b)
{
    qsizetype i = 0;
    qsizetype j = 0;
    while (i < a.size() && j < b.size()) {
        if (is_digit(a[i]) && is_digit(b[j])) {
            const qsizetype a_end = run_end(a, i);
            const qsizetype b_end = run_end(b, j);
            const qsizetype a_from = skip_zeros(a, i, a_end);
            const qsizetype b_from = skip_zeros(b, j, b_end);
            // Without leading zeros the longer number is the larger one.
            if (const qsizetype longer = (a_end - a_from) - (b_end - b_from); longer != 0) {
                return longer < 0 ? -1 : 1;
            }
            // The runs are equally long here, so text order is numeric order, and without a
            // conversion no number can overflow.
            if (const int digits =
                    a.sliced(a_from, a_end - a_from).compare(b.sliced(b_from, b_end - b_from));
                digits != 0) {
                return digits;
            }
            i = a_end;
            j = b_end;
            continue;
        }
        const char16_t ca = folded(a[i]);
        const char16_t cb = folded(b[j]);
        if (ca != cb) {
            return ca < cb ? -1 : 1;
        }
        ++i;
        ++j;
    }
    // Counts what is left, since i and j can differ: "a01" against "a1b" gives 0 - 1, so -1.
    const qsizetype rest = (a.size() - i) - (b.size() - j);
    return rest < 0 ? -1 : (rest > 0 ? 1 : 0);
}

} // namespace korvel
