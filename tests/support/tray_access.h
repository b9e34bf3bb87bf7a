#pragma once
// The tray's parts as tests reach them.

#include <QString>
#include <QTimer>

#include "ui/tray.h"

namespace korvel {

struct KorvelTrayAccess {
    static QString icon_status(const KorvelTray& tray) { return tray.icon_status_; }
    static bool blink_visible(const KorvelTray& tray) { return tray.blink_visible_; }
    static const QTimer& timer(const KorvelTray& tray) { return tray.blink_timer_; }
    static const QTimer& deferred_timer(const KorvelTray& tray) { return tray.deferred_timer_; }
};

} // namespace korvel
