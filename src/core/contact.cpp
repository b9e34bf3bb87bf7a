/*
 * Turns poll results and elapsed time into a state of contact, reporting only the transitions so
 * that a caller can react once per change. The text functions phrase that state for the user,
 * passing the stored reason through display_text first.
 */
#include "core/contact.h"

#include "api/api_client.h"
#include "core/error_boundary.h"

using namespace Qt::StringLiterals;

namespace korvel {

Moment Moment::now()
{
    return Moment{std::chrono::steady_clock::now(), QDateTime::currentDateTime()};
}

ContactState::ContactState(const Moment& start) : since_(start) {}

ContactChange ContactState::succeeded(const Moment& now)
{
    // Moves on every success, also while in contact, since check measures from here.
    since_ = now;
    reason_.clear();
    if (!lost_) {
        return ContactChange::None;
    }
    lost_ = false;
    return ContactChange::Regained;
}

ContactChange ContactState::failed(const QString& reason)
{
    reason_ = reason;
    if (lost_) {
        return ContactChange::None;
    }
    lost_ = true;
    return ContactChange::Lost;
}

ContactChange ContactState::check(const Moment& now, std::chrono::milliseconds allowed)
{
    // Exactly `allowed` still counts as contact. Once lost, the earlier reason stays instead of
    // being replaced by this one.
    if (lost_ || now.steady - since_.steady <= allowed) {
        return ContactChange::None;
    }
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(allowed).count();
    return failed(u"servern har inte svarat på över "_s + QString::number(seconds) + u" s"_s);
}

std::chrono::milliseconds contact_allowance(int interval_seconds)
{
    // An interval of 30 allows 60 s plus TIMEOUT_SECONDS.
    return std::chrono::seconds(2L * interval_seconds + TIMEOUT_SECONDS);
}

QString contact_time_text(const QDateTime& since, const QDateTime& now)
{
    // Compares calendar days, not age: 23:59 seen at 00:01 gets its date.
    if (since.date() == now.date()) {
        return since.toString(u"HH:mm:ss"_s);
    }
    return since.toString(u"yyyy-MM-dd HH:mm:ss"_s);
}

QString no_contact_tooltip(const ContactState& contact)
{
    return u"Korvel – ingen kontakt med servern sedan "_s + contact.since().toString(u"HH:mm:ss"_s)
           + u"\n"_s + display_text(contact.reason());
}

QString no_contact_bar_text(const ContactState& contact, const QDateTime& now)
{
    QString reason = display_text(contact.reason());
    // A reason that display_text cut ends in "…" and keeps it.
    if (reason.endsWith(u'.')) {
        reason.chop(1); // the sentence goes on
    }
    return u"Ingen kontakt med servern sedan "_s + contact_time_text(contact.since(), now) + u": "_s
           + reason + u". Visar senast kända läge."_s;
}

} // namespace korvel
