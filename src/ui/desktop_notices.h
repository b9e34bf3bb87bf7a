#pragma once
// Notices through the desktop's notification service (org.freedesktop.Notifications on the
// session bus), which can carry actions and an urgency; the tray's own balloon is the way
// where the service is absent.

#include <deque>
#include <functional>
#include <utility>

#include <QObject>
#include <QString>
#include <QStringList>
#include <QtDBus/QDBusConnection>

namespace korvel {

struct DesktopNotice {
    QString title;
    QString body; // plain text
    QString icon; // an icon name of the desktop's theme
    bool critical = false;
    // Pairs of an action's id and its label; "default" is the click on the notice itself.
    QStringList actions;
    int timeout_ms = -1;
    // What an action of this notice is about; handed back with it.
    QStringList keys;
};

class DesktopNotices final : public QObject {
    Q_OBJECT
public:
    static inline const QString SERVICE = QStringLiteral("org.freedesktop.Notifications");

    explicit DesktopNotices(QObject* parent = nullptr);
    ~DesktopNotices() override;
    Q_DISABLE_COPY_MOVE(DesktopNotices)

    // The service is there and shows actions.
    bool available() const { return available_; }
    // Sends the notice, in place of the one sent before. `fallback` runs on this thread when
    // the service turns it down.
    void show(const DesktopNotice& notice, std::function<void()> fallback);

signals:
    // The user chose an action (its id) of a notice with these keys.
    void action_invoked(const QString& action, const QStringList& keys);
    // The service is there or gone, as far as this object knows.
    void availability_changed(bool available);

private slots:
    // Connected by name: the bus offers no other way to a signal of a remote object.
    void on_action(uint id, const QString& action);
    void on_closed(uint id, uint reason);

private:
    void ask_capabilities();
    void set_available(bool available);
    void forget(uint id);

    QDBusConnection bus_;
    bool available_ = false;
    bool body_markup_ = false;
    uint last_id_ = 0;
    // The notices on screen that may still be acted on, the newest last.
    std::deque<std::pair<uint, QStringList>> shown_;
};

} // namespace korvel
