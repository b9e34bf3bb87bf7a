#pragma once
// Whether the data on screen is current. Out of contact after a failed poll, or when no poll
// has succeeded for longer than a working poller can take (a call that stalls counts); back in
// contact with the next poll that succeeds.

#include <chrono>

#include <QDateTime>
#include <QString>

namespace korvel {

// One instant on both clocks: the steady one measures, the wall clock is shown.
struct Moment {
    std::chrono::steady_clock::time_point steady;
    QDateTime wall;
    static Moment now();
};

enum class ContactChange { None, Lost, Regained };

class ContactState {
public:
    // `start`: the last contact before the first poll (the login).
    explicit ContactState(const Moment& start);

    ContactChange succeeded(const Moment& now);
    // Out of contact for `reason`; a later failure only replaces the reason.
    ContactChange failed(const QString& reason);
    // Out of contact when the last success is older than `allowed`.
    ContactChange check(const Moment& now, std::chrono::milliseconds allowed);

    bool lost() const { return lost_; }
    // The last success.
    const QDateTime& since() const { return since_.wall; }
    const QString& reason() const { return reason_; }

private:
    Moment since_;
    QString reason_;
    bool lost_ = false;
};

// The longest a working poller goes without a success: two intervals and the idle limit.
std::chrono::milliseconds contact_allowance(int interval_seconds);

// HH:mm:ss, with the date in front when `since` is not on the day of `now`.
QString contact_time_text(const QDateTime& since, const QDateTime& now);
// The tray's tooltip while out of contact.
QString no_contact_tooltip(const ContactState& contact);
// The window's bar while out of contact.
QString no_contact_bar_text(const ContactState& contact, const QDateTime& now);

} // namespace korvel
