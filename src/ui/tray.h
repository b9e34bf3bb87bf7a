#pragma once
// The notification-area icon: colour of the worst unhandled alarm, blinking, notices.

#include <optional>
#include <set>
#include <string_view>
#include <utility>
#include <vector>

#include <QMenu>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWidget>

#include "api/json_read.h"

namespace korvel {

// Unhandled problems by key, in payload order.
using ProblemList = std::vector<std::pair<QString, json>>;

// "host:plugin:port", an absent or null id written as NULL_MARKER.
QString problem_key(const json& problem);
bool is_unhandled(const json& problem, bool alarm_on_soft);
// Unhandled problems of a payload's `problems`, a repeated key replacing the earlier record in
// place.
ProblemList collect_unhandled(const json& status_payload, bool alarm_on_soft);
// The word to show and whether to blink.
std::pair<QString, bool> alarm_state(const ProblemList& problems);
// A count of the status summary as the status bar and the tray write it: a whole number of 0
// or more in decimal; absent, negative, fractional or not a number at all reads as 0.
QString summary_count(const json& summary, std::string_view key);
QString tray_tooltip(const QString& state, const json& status_payload);

struct AlarmNotice {
    QString title;
    QStringList lines;
};
// The notice for the keys of `problems` that are not in `known`; nullopt when there are none.
std::optional<AlarmNotice> alarm_notice(const ProblemList& problems,
                                        const std::set<QString>& known);
// The notice when contact is lost (with its reason) or back.
AlarmNotice contact_notice(bool lost, const QString& reason);

class KorvelTray final : public QSystemTrayIcon {
    Q_OBJECT
public:
    // `window` is shown, hidden and raised by clicks and the menu; not owned.
    explicit KorvelTray(QWidget* window, QObject* parent = nullptr);
    ~KorvelTray() override;
    Q_DISABLE_COPY_MOVE(KorvelTray)

    void update_status(const json& payload);
    // While out of contact the tray shows the no-contact badge with this tooltip and never
    // blinks; update_status goes on recording what to show once contact is back.
    void set_out_of_contact(const QString& tooltip);
    void set_in_contact();
    void show_notice(const AlarmNotice& notice, QSystemTrayIcon::MessageIcon icon);

signals:
    // "Avsluta": the main window connects it to quit_app.
    void quit_requested();
    // Emitted right before the desktop notification of new alarms is shown.
    void notice_shown(const QString& title, const QString& text);

private:
    friend struct KorvelTrayAccess;
    void show_window();
    void toggle_window();
    void on_activated(QSystemTrayIcon::ActivationReason reason);
    void blink_tick();
    // Icon, tooltip and blinking from the state below.
    void show_state();

    // Guarded: a click that arrives after the window is gone does nothing.
    QPointer<QWidget> window_;
    std::optional<std::set<QString>> known_problems_;
    QString icon_status_ = QStringLiteral("pending");
    bool blinks_ = false;
    QString tooltip_ = QStringLiteral("Korvel");
    std::optional<QString> no_contact_tooltip_;
    bool blink_visible_ = true;
    QTimer blink_timer_;
    QMenu menu_;
};

} // namespace korvel
