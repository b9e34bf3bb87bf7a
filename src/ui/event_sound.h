#pragma once
// The sound of new alarms: which poll is heard, and the desktop's event sound that plays it.

#include <memory>
#include <optional>

#include <QString>

#include "core/contact.h"
#include "core/settings.h"
#include "ui/tray.h"

namespace korvel {

// Event ids of the freedesktop sound theme.
inline const QString SOUND_CRITICAL = QStringLiteral("dialog-error");
inline const QString SOUND_NEW_ALARM = QStringLiteral("message-new-instant");

// What the end of a poll plays: the sound of its new alarms as the setting asks, or nothing.
// Nothing on the poll that brings contact back: what it names appeared while the program was
// away. (The first poll after the start names no new alarm at all.)
std::optional<QString> poll_sound(AlarmSound setting, ContactChange change,
                                  const std::optional<TrayNotice>& alarms);

class SoundSink {
public:
    SoundSink() = default;
    virtual ~SoundSink() = default;
    Q_DISABLE_COPY_MOVE(SoundSink)

    virtual void play(const QString& event_id) = 0;
};

// The desktop's event sounds where they can be played, else the system's beep.
std::unique_ptr<SoundSink> make_system_sound();

} // namespace korvel
