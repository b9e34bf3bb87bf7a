#pragma once
// The notification-area icon: colour of the worst unhandled alarm, blinking, notices.

#include <optional>
#include <utility>

#include <QElapsedTimer>
#include <QMenu>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWidget>

#include "core/contact.h"
#include "core/status_digest.h"

namespace korvel {

class DesktopNotices;

struct TrayNotice {
    QString title;
    QStringList lines;
    QStringList keys; // every new alarm's key, also those beyond the lines shown
    bool about_contact = false;
    // Critical when a new alarm is critical.
    QSystemTrayIcon::MessageIcon icon = QSystemTrayIcon::Warning;
};
// The notice of an answer's new alarms; nullopt when there are none.
std::optional<TrayNotice> alarm_notice(const std::optional<AlarmNews>& news);
// The text a notice shows: its lines, literally (Qt's balloon takes what looks like HTML for
// rich text, and host names come from the server).
QString notice_text(const TrayNotice& notice);
// The notice when contact is lost (with its reason) or back.
TrayNotice contact_notice(bool lost, const QString& reason);
// The one notice of a poll: the change of contact and the new alarms together; nullopt when
// neither has anything to say.
std::optional<TrayNotice> poll_notice(ContactChange change, const QString& reason,
                                      const std::optional<TrayNotice>& alarms);

class KorvelTray final : public QSystemTrayIcon {
    Q_OBJECT
public:
    // `window` is shown, hidden and raised by clicks and the menu; not owned.
    explicit KorvelTray(QWidget* window, QObject* parent = nullptr);
    ~KorvelTray() override;
    Q_DISABLE_COPY_MOVE(KorvelTray)

    // Shows the answer's state; returns the notice of its new alarms, which the window shows
    // once the poll has ended, with what the poll said about the contact.
    [[nodiscard]] std::optional<TrayNotice> update_status(const StatusDigest& digest);
    // While out of contact the tray shows the no-contact badge with this tooltip and never
    // blinks; update_status goes on recording what to show once contact is back.
    void set_out_of_contact(const QString& tooltip);
    void set_in_contact();
    // A notice of alarms stays for its time: a notice of the contact alone that comes
    // meanwhile waits until it has passed.
    void show_notice(const TrayNotice& notice);
    // The menu's heading: the counts as the status bar shows them.
    void set_counts(const QString& counts);
    // Whether notices of alarms offer "Kvittera…".
    void set_can_operate(bool can_operate);

signals:
    // "Avsluta": the main window connects it to quit_app.
    void quit_requested();
    void problems_requested();
    void refresh_requested();
    void logout_requested();
    // "Kvittera…" on a notice: the problem keys it named.
    void acknowledge_requested(const QStringList& keys);
    // Emitted right before the desktop notification of new alarms is shown.
    void notice_shown(const QString& title, const QString& text);
    // The user clicked a notice: the problem keys of the last notice that named alarms.
    void notice_clicked(const QStringList& keys);

private:
    friend struct KorvelTrayAccess;
    void show_window();
    void toggle_window();
    void on_activated(QSystemTrayIcon::ActivationReason reason);
    void blink_tick();
    // Icon, tooltip and blinking from the state below.
    void show_state();
    void display(const TrayNotice& notice);
    void show_balloon(const TrayNotice& notice);
    void show_heading();

    // Guarded: a click that arrives after the window is gone does nothing.
    QPointer<QWidget> window_;
    QStringList notice_keys_;
    QElapsedTimer alarm_notice_shown_; // invalid: none yet
    std::optional<TrayNotice> deferred_notice_;
    QTimer deferred_timer_;
    QString icon_status_ = QStringLiteral("pending");
    bool blinks_ = false;
    QString tooltip_ = QStringLiteral("Korvel");
    std::optional<QString> no_contact_tooltip_;
    bool blink_visible_ = true;
    QTimer blink_timer_;
    QString counts_;
    bool can_operate_ = false;
    QMenu menu_;
    QAction* heading_ = nullptr;
    // Null where the desktop has no notification service (and on Windows).
    DesktopNotices* desktop_notices_ = nullptr;
};

} // namespace korvel
