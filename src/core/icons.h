#pragma once
// Status colours and the painted icons.

#include <QColor>
#include <QIcon>
#include <QString>

namespace korvel {

QColor status_color(const QString& status, bool handled = false);
// The program icon's colour: the saturated light-look colour in both looks, since the badge
// brings its own background and sits on panels that are seldom dark.
QColor badge_color(const QString& status);
QIcon korvel_icon(const QString& status = QStringLiteral("ok"), int size = 64);
QIcon dot_icon(const QString& status, int size = 12, bool handled = false);
// The badge while the program is out of contact with the server: the grey of "none", struck
// through.
QIcon no_contact_icon(int size = 64);

namespace detail {
// True when the application palette's window colour is dark.
bool dark_mode();
// The luminance rule on one colour: (299 r + 587 g + 114 b) / 1000 < 128, exactly.
bool is_dark_color(const QColor& window);
} // namespace detail

} // namespace korvel
