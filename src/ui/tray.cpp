/*
 * Runs the tray icon, its menu and the notices. update_status keeps the alarm state for show_state
 * to draw and turns news of alarms into a notice, which poll_notice can join with a change of
 * contact. show_notice then displays a notice at once or holds it back while an alarm notice is
 * fresh, and display sends it to the desktop's notice service or to the tray's own balloon. Lost
 * contact overrides the alarm icon and tooltip until set_in_contact, but the alarm state is still
 * kept up to date beneath it.
 */
#include "ui/tray.h"

#include <algorithm>
#include <cstddef>

#include <QAction>
#include <QStringBuilder>

#include "core/error_boundary.h"
#include "core/icons.h"
#include "core/plain_text.h"
#ifdef KORVEL_HAVE_DBUS
#include "ui/desktop_notices.h"
#endif

using namespace Qt::StringLiterals;

namespace korvel {
namespace {

// Both the time a notice asks to stay up and the time for which an alarm notice holds back one
// that names no alarms.
constexpr int NOTICE_MS = 10000;
constexpr int BLINK_MS = 600;

QString new_alarms_text(std::size_t count)
{
    // 1 gives "1 nytt larm" and 3 gives "3 nya larm".
    return QString::number(count) % (count == 1 ? u" nytt larm"_s : u" nya larm"_s);
}

} // namespace

std::optional<TrayNotice> alarm_notice(const std::optional<AlarmNews>& news)
{
    if (!news) {
        return std::nullopt;
    }
    TrayNotice notice;
    notice.title = u"Korvel: "_s % new_alarms_text(std::size_t(news->keys.size()));
    notice.keys = news->keys;
    notice.lines = news->lines;
    if (news->critical) {
        notice.icon = QSystemTrayIcon::Critical;
    }
    return notice;
}

TrayNotice contact_notice(bool lost, const QString& reason)
{
    // The notice carries no keys, so by itself it leads to no alarms. The reason is used only when
    // contact is lost.
    if (lost) {
        return {u"Korvel: ingen kontakt med servern"_s,
                {display_text(reason)},
                {},
                true,
                QSystemTrayIcon::Warning};
    }
    return {
        u"Korvel: kontakten med servern är tillbaka"_s, {}, {}, true, QSystemTrayIcon::Information};
}

std::optional<TrayNotice> poll_notice(ContactChange change, const QString& reason,
                                      const std::optional<TrayNotice>& alarms)
{
    // Without a change of contact the alarms pass through as they are, also when there are none.
    if (change == ContactChange::None) {
        return alarms;
    }
    const bool lost = change == ContactChange::Lost;
    TrayNotice notice = contact_notice(lost, reason);
    if (!alarms) {
        return notice;
    }
    // One notice, so that neither hides the other: the contact first, then the alarms.
    notice.title =
        (lost ? u"Korvel: ingen kontakt med servern · "_s : u"Korvel: kontakten är tillbaka · "_s)
        % new_alarms_text(static_cast<std::size_t>(alarms->keys.size()));
    // The joined notice is still marked as being about contact but now names alarms too, and
    // show_notice tests the two separately. Contact lost with 2 new alarms gives the title
    // "Korvel: ingen kontakt med servern · 2 nya larm", with the alarms' icon.
    notice.lines += alarms->lines;
    notice.keys = alarms->keys;
    notice.icon = alarms->icon;
    return notice;
}

KorvelTray::KorvelTray(QWidget* window, QObject* parent) : QSystemTrayIcon(parent), window_(window)
{
    setIcon(korvel_icon(icon_status_));

    heading_ = menu_.addAction(QString());
    heading_->setEnabled(false);
    show_heading();
    menu_.addSeparator();
    connect(menu_.addAction(u"Visa problemlistan"_s), &QAction::triggered, this,
            &KorvelTray::problems_requested);
    connect(menu_.addAction(u"Uppdatera nu"_s), &QAction::triggered, this,
            &KorvelTray::refresh_requested);
    menu_.addSeparator();
    connect(menu_.addAction(u"Visa Korvel"_s), &QAction::triggered, this, &KorvelTray::show_window);
    connect(menu_.addAction(u"Logga ut"_s), &QAction::triggered, this,
            &KorvelTray::logout_requested);
    menu_.addSeparator();
    connect(menu_.addAction(u"Avsluta"_s), &QAction::triggered, this, &KorvelTray::quit_requested);
    setContextMenu(&menu_);

#ifdef KORVEL_HAVE_DBUS
    desktop_notices_ = new DesktopNotices(this);
    connect(desktop_notices_, &DesktopNotices::action_invoked, this,
            [this](const QString& action, const QStringList& keys) {
                // "default" and "visa" both end in the second branch, which leads to the problem
                // list.
                if (action == u"kvittera"_s) {
                    emit acknowledge_requested(keys);
                } else if (!keys.isEmpty()) {
                    emit notice_clicked(keys);
                }
            });
#endif

    connect(this, &QSystemTrayIcon::activated, this, &KorvelTray::on_activated);
    // Only a notice of new alarms leads to the problem list.
    connect(this, &QSystemTrayIcon::messageClicked, this, [this] {
        if (!notice_keys_.isEmpty()) {
            emit notice_clicked(notice_keys_);
        }
    });
    setToolTip(u"Korvel"_s);

    deferred_timer_.setSingleShot(true);
    connect(&deferred_timer_, &QTimer::timeout, this, [this] {
        // The waiting notice is taken out before it is displayed, so the slot is already empty for
        // whatever display sets off.
        if (std::optional<TrayNotice> notice = std::exchange(deferred_notice_, std::nullopt)) {
            display(*notice);
        }
    });

    blink_timer_.setInterval(BLINK_MS);
    connect(&blink_timer_, &QTimer::timeout, this, &KorvelTray::blink_tick);
}

KorvelTray::~KorvelTray()
{
    // The menu is a member and goes before the base class: take the icon, which the
    // platform may have given that menu, off the desktop while the menu still lives.
    hide();
}

std::optional<TrayNotice> KorvelTray::update_status(const StatusDigest& digest)
{
    // Thousands of alarms that churn while the state stays: nothing to draw anew.
    if (digest.alarm_state != icon_status_ || digest.blink != blinks_
        || digest.tray_tooltip != tooltip_) {
        // Stored even while contact is lost, when show_state does not draw them, so that
        // set_in_contact can show the latest state.
        icon_status_ = digest.alarm_state;
        blinks_ = digest.blink;
        tooltip_ = digest.tray_tooltip;
        show_state();
    }
    return alarm_notice(digest.news);
}

void KorvelTray::set_out_of_contact(const QString& tooltip)
{
    // Having a value is what marks lost contact, so even an empty tooltip counts.
    no_contact_tooltip_ = tooltip;
    show_state();
    show_heading();
}

void KorvelTray::set_in_contact()
{
    no_contact_tooltip_.reset();
    show_state();
    show_heading();
}

void KorvelTray::set_counts(const QString& counts)
{
    counts_ = counts;
    show_heading();
}

void KorvelTray::set_can_operate(bool can_operate)
{
    // Read when a notice is displayed, so a change affects the notices that come after it.
    can_operate_ = can_operate;
}

void KorvelTray::show_heading()
{
    // Tested first: with no counts yet there is nothing to call out of date, even without contact.
    if (counts_.isEmpty()) {
        heading_->setText(u"Ingen status ännu"_s);
    } else if (no_contact_tooltip_) {
        heading_->setText(counts_ % u" (inaktuell)"_s);
    } else {
        heading_->setText(counts_);
    }
}

void KorvelTray::show_state()
{
    if (no_contact_tooltip_) {
        // An alarm colour that is not current must not show, blinking or not.
        blink_timer_.stop();
        // Reset so that blinking starts from the visible half when contact returns.
        blink_visible_ = true;
        setIcon(no_contact_icon());
        setToolTip(plain_tooltip(*no_contact_tooltip_));
        return;
    }
    if (!blinks_) {
        blink_timer_.stop();
        blink_visible_ = true;
    } else if (!blink_timer_.isActive()) {
        blink_visible_ = true;
        blink_timer_.start();
    }
    // A timer that already runs keeps its phase; the colour shows at once all the same.
    setIcon(korvel_icon(icon_status_));
    setToolTip(plain_tooltip(tooltip_));
}

void KorvelTray::show_notice(const TrayNotice& notice)
{
    // Suppose alarms show at 0 s and contact is lost at 4 s: that notice waits the remaining 6 s.
    // If contact returns at 7 s, neither notice is shown, unless the second names alarms, in which
    // case it is displayed. If new alarms alone come at 7 s, they are displayed at once and the
    // waiting notice moves to 17 s.
    const bool names_alarms = !notice.keys.isEmpty();
    if (notice.about_contact && deferred_notice_) {
        // Changes of contact alternate, lost and back: this one undoes the one that waits.
        deferred_notice_.reset();
        deferred_timer_.stop();
        if (!names_alarms) {
            return;
        }
    }
    const bool alarms_on_screen =
        alarm_notice_shown_.isValid() && alarm_notice_shown_.elapsed() < NOTICE_MS;
    if (!names_alarms && alarms_on_screen) {
        deferred_notice_ = notice;
        // The clock is read a second time here and may have passed the limit since the test above,
        // so the difference is kept from going below 0.
        deferred_timer_.start(
            static_cast<int>(std::max<qint64>(0, NOTICE_MS - alarm_notice_shown_.elapsed())));
        return;
    }
    if (names_alarms && deferred_notice_) {
        deferred_timer_.start(NOTICE_MS); // after this one's time
    }
    display(notice);
}

QString notice_text(const TrayNotice& notice)
{
    // Only the balloon gets its text this way; the signal and the desktop notice get the joined
    // lines as they are.
    return plain_tooltip(notice.lines.join(u'\n'));
}

void KorvelTray::display(const TrayNotice& notice)
{
    const QString text = notice.lines.join(u'\n');
    if (!notice.keys.isEmpty()) {
        // A notice of the contact alone keeps these: a click on the alarms' notice, wherever
        // the desktop keeps it, still leads to them.
        notice_keys_ = notice.keys;
        // Starts the period in which show_notice holds back notices without alarms.
        alarm_notice_shown_.start();
    }
    emit notice_shown(notice.title, text);
#ifdef KORVEL_HAVE_DBUS
    if (desktop_notices_->available()) {
        const bool critical = notice.icon == QSystemTrayIcon::Critical;
        DesktopNotice desktop{.title = notice.title,
                              .body = text,
                              .icon = critical ? u"dialog-error"_s
                                      : notice.icon == QSystemTrayIcon::Warning
                                          ? u"dialog-warning"_s
                                          : u"dialog-information"_s,
                              .critical = critical,
                              .actions = {},
                              .timeout_ms = NOTICE_MS,
                              .keys = notice.keys};
        if (!notice.keys.isEmpty()) {
            // The list holds pairs of an action's name and its label. "default" is the name the
            // desktop uses for a click on the notice itself, and "visa" is a button with the same
            // effect.
            desktop.actions = QStringList{u"default"_s, u"Visa"_s, u"visa"_s, u"Visa"_s};
            if (can_operate_) {
                desktop.actions << u"kvittera"_s << u"Kvittera…"_s;
            }
        }
        // The fallback holds its own copy of the notice, so it does not depend on the caller's
        // still being alive when it runs.
        desktop_notices_->show(desktop, [this, notice] { show_balloon(notice); });
        return;
    }
#endif
    show_balloon(notice);
}

void KorvelTray::show_balloon(const TrayNotice& notice)
{
    showMessage(notice.title, notice_text(notice), notice.icon, NOTICE_MS);
}

void KorvelTray::blink_tick()
{
    // The first tick after a start hides the colour, so it shows for 600 ms and is gone for 600
    // ms.
    blink_visible_ = !blink_visible_;
    setIcon(korvel_icon(blink_visible_ ? icon_status_ : u"none"_s));
}

void KorvelTray::on_activated(QSystemTrayIcon::ActivationReason reason)
{
    // Other reasons are the platform's: it opens the context menu by itself.
    if (reason == QSystemTrayIcon::Trigger) {
        toggle_window();
    }
}

void KorvelTray::toggle_window()
{
    if (window_ == nullptr) {
        return;
    }
    // A minimized window still counts as visible to Qt, so it is tested apart: a click brings it
    // back rather than hiding it.
    if (window_->isVisible() && !window_->isMinimized()) {
        window_->hide();
    } else {
        show_window();
    }
}

void KorvelTray::show_window()
{
    if (window_ == nullptr) {
        return;
    }
    // showNormal also brings the window out of its minimized state; raising it and asking for the
    // focus are separate steps.
    window_->showNormal();
    window_->raise();
    window_->activateWindow();
}

} // namespace korvel
