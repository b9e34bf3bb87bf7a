/*
 * Decides whether the end of a poll is heard, and plays the sound. poll_sound turns the setting,
 * the contact change and the new alarms into an event id or nothing; the sink from
 * make_system_sound plays that id, or beeps.
 */
#include "ui/event_sound.h"

#include <QApplication>

#ifdef KORVEL_HAVE_CANBERRA
#include <canberra.h>
#endif

namespace korvel {

std::optional<QString> poll_sound(AlarmSound setting, ContactChange change,
                                  const std::optional<TrayNotice>& alarms)
{
    // The test for a missing notice comes before the one that reads its keys, and all later lines
    // rely on both.
    if (setting == AlarmSound::off || change == ContactChange::Regained || !alarms
        || alarms->keys.isEmpty()) {
        return std::nullopt;
    }
    // Tested before the setting, so a critical notice keeps its own sound under "all" too. With a
    // setting that is neither off nor all, a warning notice falls through to silence.
    if (alarms->icon == QSystemTrayIcon::Critical) {
        return SOUND_CRITICAL;
    }
    if (setting == AlarmSound::all) {
        return SOUND_NEW_ALARM;
    }
    return std::nullopt;
}

namespace {

#ifdef KORVEL_HAVE_CANBERRA
// The sound theme of the desktop through libcanberra, which finds the desktop's sound server
// by itself. The beep where the theme or the sound device fails.
class CanberraSound final : public SoundSink {
public:
    CanberraSound()
    {
        if (ca_context_create(&context_) != CA_SUCCESS) {
            // A null context is the mark of failure: play then beeps, and the destructor has
            // nothing to destroy.
            context_ = nullptr;
            return;
        }
        ca_context_change_props(context_, CA_PROP_APPLICATION_NAME, "Korvel GUI",
                                CA_PROP_APPLICATION_ID, "korvel-gui", CA_PROP_APPLICATION_ICON_NAME,
                                "korvel-gui", nullptr);
    }
    ~CanberraSound() override
    {
        if (context_ != nullptr) {
            ca_context_destroy(context_);
        }
    }
    Q_DISABLE_COPY_MOVE(CanberraSound)

    void play(const QString& event_id) override
    {
        // Played on libcanberra's own thread: the call returns at once.
        if (context_ == nullptr
            || ca_context_play(context_, 0, CA_PROP_EVENT_ID, event_id.toUtf8().constData(),
                               CA_PROP_EVENT_DESCRIPTION, "Nytt larm", nullptr)
                   != CA_SUCCESS) {
            QApplication::beep();
        }
    }

private:
    ca_context* context_ = nullptr;
};
#else
class BeepSound final : public SoundSink {
public:
    // The id is ignored, so critical and other alarms sound the same here.
    void play(const QString&) override { QApplication::beep(); }
};
#endif

} // namespace

std::unique_ptr<SoundSink> make_system_sound()
{
#ifdef KORVEL_HAVE_CANBERRA
    return std::make_unique<CanberraSound>();
#else
    return std::make_unique<BeepSound>();
#endif
}

} // namespace korvel
