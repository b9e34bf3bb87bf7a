#pragma once
// The tray's parts as tests reach them.

#include <optional>
#include <set>

#include <QString>
#include <QTimer>

#ifdef KORVEL_HAVE_DBUS
#include "ui/desktop_notices.h"
#endif
#include "ui/tray.h"

namespace korvel {

struct KorvelTrayAccess {
    static QString icon_status(const KorvelTray& tray) { return tray.icon_status_; }
    static bool blink_visible(const KorvelTray& tray) { return tray.blink_visible_; }
    static const QTimer& timer(const KorvelTray& tray) { return tray.blink_timer_; }
    static const QTimer& deferred_timer(const KorvelTray& tray) { return tray.deferred_timer_; }
#ifdef KORVEL_HAVE_DBUS
    // Notices go through the desktop's notification service.
    static bool desktop_notices(const KorvelTray& tray)
    {
        return tray.desktop_notices_ != nullptr && tray.desktop_notices_->available();
    }
#endif
    static const std::optional<std::set<QString>>& known(const KorvelTray& tray)
    {
        return tray.known_problems_;
    }
};

} // namespace korvel
