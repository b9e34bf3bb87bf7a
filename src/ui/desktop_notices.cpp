/*
 * Sends notices to the desktop's notification service over the session bus and reports which
 * action the user chose. No call is waited for: replies come through watchers. The reply to
 * GetCapabilities decides available_ and body_markup_, and is asked for again whenever the service
 * gets a new owner. The reply to Notify gives the id under which shown_ keeps the notice's keys,
 * so that a later ActionInvoked can be matched to them; last_id_ lets the next notice take the
 * place of the latest.
 */
#include "ui/desktop_notices.h"

#include <algorithm>

#include <QVariantMap>
#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusPendingCallWatcher>
#include <QtDBus/QDBusPendingReply>
#include <QtDBus/QDBusServiceWatcher>

using namespace Qt::StringLiterals;

namespace korvel {
namespace {

const QString PATH = u"/org/freedesktop/Notifications"_s;
// Notices kept for their actions; the service drops older ones from the screen long before.
constexpr std::size_t SHOWN_MAX = 16;
constexpr uchar URGENCY_NORMAL = 1;
constexpr uchar URGENCY_CRITICAL = 2;

// The service's name is also the name of its interface, so it is given twice.
QDBusMessage call(const QString& method)
{
    return QDBusMessage::createMethodCall(DesktopNotices::SERVICE, PATH, DesktopNotices::SERVICE,
                                          method);
}

} // namespace

DesktopNotices::DesktopNotices(QObject* parent)
    : QObject(parent), bus_(QDBusConnection::sessionBus())
{
    // Without a session bus nothing is connected or asked, and available_ stays false.
    if (!bus_.isConnected()) {
        return;
    }
    auto* watcher =
        new QDBusServiceWatcher(SERVICE, bus_, QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(watcher, &QDBusServiceWatcher::serviceOwnerChanged, this,
            [this](const QString&, const QString&, const QString& owner) {
                shown_.clear(); // a new service knows nothing of the old one's notices
                if (owner.isEmpty()) {
                    // An empty owner means that the service has left the bus. A new owner may be
                    // another program with other capabilities, so they are asked for afresh.
                    set_available(false);
                } else {
                    ask_capabilities();
                }
            });
    bus_.connect(SERVICE, PATH, SERVICE, u"ActionInvoked"_s, this, SLOT(on_action(uint, QString)));
    bus_.connect(SERVICE, PATH, SERVICE, u"NotificationClosed"_s, this,
                 SLOT(on_closed(uint, uint)));
    ask_capabilities();
}

DesktopNotices::~DesktopNotices() = default;

void DesktopNotices::ask_capabilities()
{
    // Never waited for: a service that hangs must not stop the window. The call also starts a
    // service that the bus starts on demand.
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call(u"GetCapabilities"_s)), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this](QDBusPendingCallWatcher* finished) {
                finished->deleteLater();
                const QDBusPendingReply<QStringList> reply = *finished;
                if (reply.isError()) {
                    set_available(false);
                    return;
                }
                const QStringList capabilities = reply.value();
                body_markup_ = capabilities.contains(u"body-markup"_s);
                // A service that answers but cannot show actions counts as not available. The
                // markup flag is set first, so that it is right when availability_changed() is
                // emitted.
                set_available(capabilities.contains(u"actions"_s));
            });
}

void DesktopNotices::set_available(bool available)
{
    // Emits on a change only; repeated replies with the same result are silent.
    if (available_ != available) {
        available_ = available;
        emit availability_changed(available);
    }
}

void DesktopNotices::show(const DesktopNotice& notice, std::function<void()> fallback)
{
    QVariantMap hints;
    // The service expects the urgency as a single byte. A plain int would go over the bus as
    // another type, hence the explicit uchar.
    hints.insert(u"urgency"_s,
                 QVariant::fromValue<uchar>(notice.critical ? URGENCY_CRITICAL : URGENCY_NORMAL));
    hints.insert(u"desktop-entry"_s, u"korvel-gui"_s);
    // Host and check names come from the server: a service that reads markup gets them escaped.
    const QString body = body_markup_ ? notice.body.toHtmlEscaped() : notice.body;
    QDBusMessage message = call(u"Notify"_s);
    // The arguments go by position, as Notify defines them. The second is the id of the notice to
    // replace: after a reply of 7 the next one is sent with 7 and takes its place, while 0 asks
    // for a new notice.
    message << u"Korvel GUI"_s << last_id_ << notice.icon << notice.title << body << notice.actions
            << hints << notice.timeout_ms;
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(message), this);
    // The keys and the fallback are kept in the function until the reply comes. If this object
    // goes first, the watcher goes with it and neither is used.
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, keys = notice.keys,
             fallback = std::move(fallback)](QDBusPendingCallWatcher* finished) {
                finished->deleteLater();
                const QDBusPendingReply<uint> reply = *finished;
                if (reply.isError()) {
                    if (fallback) {
                        fallback();
                    }
                    return;
                }
                last_id_ = reply.value();
                // A replaced notice normally keeps its id, so the old entry is removed first: each
                // id has one entry, with the newest keys, at the back. A 17th entry pushes out the
                // one at the front.
                forget(last_id_);
                shown_.emplace_back(last_id_, keys);
                if (shown_.size() > SHOWN_MAX) {
                    shown_.pop_front();
                }
            });
}

void DesktopNotices::forget(uint id)
{
    shown_.erase(std::remove_if(shown_.begin(), shown_.end(),
                                [id](const auto& entry) { return entry.first == id; }),
                 shown_.end());
}

void DesktopNotices::on_action(uint id, const QString& action)
{
    // Other programs' notices are announced on the same bus: only ours count.
    const auto found = std::find_if(shown_.begin(), shown_.end(),
                                    [id](const auto& entry) { return entry.first == id; });
    // The entry stays after an action; it goes when the service says that the notice is closed, or
    // when newer ones push it out.
    if (found != shown_.end()) {
        emit action_invoked(action, found->second);
    }
}

void DesktopNotices::on_closed(uint id, uint)
{
    forget(id);
    // Example: when notice 7 was the latest and is closed, the next is sent with 0. When an older
    // id closes, last_id_ stays, as the latest may still be on screen.
    if (id == last_id_) {
        last_id_ = 0; // gone: the next notice is a new one
    }
}

} // namespace korvel
