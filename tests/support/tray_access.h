#pragma once
// The tray's parts as tests reach them.

#include <optional>

#include <QObject>
#include <QString>
#include <QTimer>

#include "core/settings.h"
#include "core/status_digest.h"
#ifdef KORVEL_HAVE_DBUS
#include "ui/desktop_notices.h"
#endif
#include "ui/tray.h"

namespace korvel {

struct KorvelTrayAccess {
    // A status answer as the window hands it over: worked out as the poller works it out, each
    // from the one before given to this tray, with the soft-alarm setting of the moment.
    static std::optional<TrayNotice> feed(KorvelTray& tray, const json& payload)
    {
        struct Deriver final : QObject {
            StatusDeriver deriver;
        };
        static const QString name = QStringLiteral("test_status_deriver");
        auto* held = static_cast<Deriver*>(tray.findChild<QObject*>(name));
        if (held == nullptr) {
            held = new Deriver;
            held->setObjectName(name);
            held->setParent(&tray);
        }
        return tray.update_status(*held->deriver.derive(payload, get_alarm_on_soft(), nullptr));
    }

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
};

} // namespace korvel
