#pragma once
// Names as people read them: a run of digits compares as a number, so that acc-sw-2 comes
// before acc-sw-10; letters compare without regard to case.

#include <QStringView>

namespace korvel {

// Negative, zero or positive as `a` comes before, beside or after `b`. Names that differ
// only in case or in leading zeros compare equal: callers that need one order break the tie.
int natural_compare(QStringView a, QStringView b);

inline bool natural_less(QStringView a, QStringView b)
{
    return natural_compare(a, b) < 0;
}

} // namespace korvel
