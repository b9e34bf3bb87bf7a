/*
 * Runs two ways to log in side by side: the form, through attempt_login, and the saved token,
 * through try_saved, which is timed again after a failure. Both make their calls through calls_
 * and come back in callbacks. The first to succeed goes through logged_in, which stops the timers,
 * fills client and login_result and accepts the dialog. A set client therefore means that the
 * login is settled, and both success callbacks and saved_login_failed check it before they use
 * their outcome. show_reason builds its text from reason_text_, trying_saved_ and the retry timer,
 * so these must be up to date before it runs.
 */
#include "ui/login_dialog.h"

#include <algorithm>
#include <string>

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QStyle>

#include "api/server_address.h"
#include "core/plain_text.h"
#include "core/settings.h"
#include "platform/platform.h"
#include "ui/plain_text.h"

using namespace Qt::StringLiterals;

namespace korvel {
namespace {

constexpr qsizetype CLIENT_NAME_MAX_CHARACTERS = 60;
constexpr int FIRST_RETRY_MS = 5000;
constexpr int COUNTDOWN_MS = 1000;
constexpr QStringView CONNECTING = u"Ansluter till servern…";
// A typical server address fits without scrolling.
constexpr int SERVER_FIELD_CHARACTERS = 45;

} // namespace

LoginDialog::LoginDialog(QWidget* parent)
    : QDialog(parent), server_(new QLineEdit(this)), username_(new QLineEdit(this)),
      password_(new QLineEdit(this)), reason_(new QLabel(this)), ok_(nullptr),
      retry_timer_(new QTimer(this)), countdown_(new QTimer(this))
{
    setWindowTitle(u"Logga in – Korvel"_s);
    server_->setObjectName(u"server"_s);
    username_->setObjectName(u"username"_s);
    password_->setObjectName(u"password"_s);

    const QString saved_url = get_server_url();
    server_->setText(saved_url.isEmpty() ? u"https://"_s : saved_url);
    password_->setEchoMode(QLineEdit::Password);
    // Measured in the field's own font, with the margins and the frame of both sides added, so the
    // width follows the font and the style.
    server_->setMinimumWidth(server_->fontMetrics().horizontalAdvance(u'0')
                                 * SERVER_FIELD_CHARACTERS
                             + server_->textMargins().left() + server_->textMargins().right()
                             + 2 * server_->style()->pixelMetric(QStyle::PM_DefaultFrameWidth) + 8);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    // Enter in any field logs in; OK only tries, the dialog closes when the login succeeds.
    ok_ = buttons->button(QDialogButtonBox::Ok);
    ok_->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &LoginDialog::attempt_login);
    connect(buttons, &QDialogButtonBox::rejected, this, &LoginDialog::reject);

    auto* form = new QFormLayout(this);
    form->addRow(new QLabel(u"Anslut till Korvel-servern och logga in."_s, this));
    form->addRow(u"Server-URL"_s, server_);
    form->addRow(u"Användarnamn"_s, username_);
    form->addRow(u"Lösenord"_s, password_);
    plain_label(reason_)->setObjectName(u"reason"_s);
    reason_->setWordWrap(true);
    reason_->hide();
    form->addRow(reason_);
    form->addRow(buttons);

    username_->setFocus();

    // Single shot, because only a failed try starts the next wait: the timer does not fire again
    // while a slow call is still out.
    retry_timer_->setSingleShot(true);
    // The countdown reads its remaining time: a coarse timer may show one second too many.
    retry_timer_->setTimerType(Qt::PreciseTimer);
    connect(retry_timer_, &QTimer::timeout, this, &LoginDialog::try_saved);
    countdown_->setInterval(COUNTDOWN_MS);
    connect(countdown_, &QTimer::timeout, this, &LoginDialog::show_reason);
}

void LoginDialog::set_username(const QString& username)
{
    username_->setText(username);
    // Without a name the focus stays where the constructor put it, in the user name field.
    if (!username.isEmpty()) {
        password_->setFocus();
    }
}

void LoginDialog::reconnect_saved(const QString& url, const QString& token)
{
    saved_url_ = url;
    saved_token_ = token;
    retry_ms_ = FIRST_RETRY_MS;
    try_saved();
}

void LoginDialog::try_saved()
{
    // Only the first try says that it is connecting; a later one keeps the last failure on show
    // while it runs.
    if (reason_text_.isEmpty()) {
        reason_text_ = CONNECTING.toString();
    }
    auto saved =
        std::make_shared<KorvelClient>(saved_url_.toStdString(), saved_token_.toStdString());
    calls_.start(
        this, saved, [](KorvelClient& saved_client) { return saved_client.me(); },
        [this, saved](const json& answer) {
            trying_saved_ = false;
            // The form may have logged in while this call was out. Its client then stays, and this
            // answer is dropped.
            if (!client) {
                logged_in(saved, answer);
            }
            emit saved_login_tried();
        },
        [this](const Failure& failure) {
            trying_saved_ = false;
            saved_login_failed(failure);
            emit saved_login_tried();
        });
    trying_saved_ = true;
    show_reason();
}

void LoginDialog::saved_login_failed(const Failure& failure)
{
    // After a login through the form, a late refusal of the old token must not reach clear_token
    // below, which would delete the token just saved.
    if (client) {
        return;
    }
    if (failure.auth_lost) {
        clear_token();
        reason_text_ = u"Inloggningen har gått ut – logga in igen."_s;
        reason_->setToolTip({});
        // The countdown runs on during a try, so it is stopped here; as the retry timer is not
        // started either, the saved token is not tried again.
        countdown_->stop();
        show_reason();
        return;
    }
    reason_text_ = display_text(failure.message);
    // The tooltip text is filled only when display_text changed the message, so that the whole of
    // it can still be read.
    const QString whole = reason_text_ == failure.message ? QString() : failure.message;
    reason_->setToolTip(plain_tooltip(whole));
    // Both timers start before show_reason, which takes the active retry timer as the sign that a
    // wait is on. This wait uses the present retry_ms_; the doubling below is for the next one.
    retry_timer_->start(retry_ms_);
    countdown_->start();
    show_reason();
    // With a refresh interval of 30 s the waits are 5, 10, 20, 30 and then 30 s again. An interval
    // below 5 s does not shorten them: the limit is then 5 s.
    const int longest = std::max(FIRST_RETRY_MS, get_refresh_seconds() * 1000);
    retry_ms_ = std::min(retry_ms_ * 2, longest);
}

void LoginDialog::show_reason()
{
    // The reason stays until a new one replaces it; below it, what the dialog does next.
    QString text = reason_text_;
    if (retry_timer_->isActive()) {
        // Rounded up to whole seconds: 4200 ms left gives 5199 / 1000 = 5. At 0 ms the division
        // gives 0, and the text below shows 1 instead.
        const int seconds = (retry_timer_->remainingTime() + COUNTDOWN_MS - 1) / COUNTDOWN_MS;
        text += u"\nFörsöker igen om "_s + QString::number(std::max(seconds, 1)) + u" s…"_s;
    } else if (trying_saved_ && reason_text_ != CONNECTING) {
        text += u"\nFörsöker igen…"_s;
    }
    reason_->setText(text);
    reason_->show();
}

void LoginDialog::set_busy(bool busy)
{
    logging_in_ = busy;
    ok_->setEnabled(!busy);
    if (busy) {
        setCursor(Qt::BusyCursor);
    } else {
        unsetCursor();
    }
}

void LoginDialog::logged_in(std::shared_ptr<KorvelClient> new_client, const json& answer)
{
    // The timers stop first, so no further try starts once the login is settled. Both results are
    // set before accept(), since its signal is where the owner reads them.
    retry_timer_->stop();
    countdown_->stop();
    client = std::move(new_client);
    login_result = answer;
    accept();
}

void LoginDialog::attempt_login()
{
    const QString url = detail::without_trailing_slashes(server_->text().trimmed());
    const QString username = username_->text().trimmed();
    const QString password = password_->text();
    if (url.isEmpty() || username.isEmpty() || password.isEmpty()) {
        message_box(this, QMessageBox::Warning, u"Korvel"_s,
                    u"Fyll i server, användarnamn och lösenord."_s);
        return;
    }
    if (const QString refusal = detail::address_refusal(url); !refusal.isEmpty()) {
        message_box(this, QMessageBox::Warning, u"Korvel"_s, refusal);
        return;
    }

    // The disabled OK button already hinders a second login; this check also holds for any other
    // path into the method.
    if (logging_in_) {
        return;
    }
    set_busy(true);
    auto new_client = std::make_shared<KorvelClient>(url.toStdString());
    // The fields and the host name are copied into the call before it starts, so it touches no
    // widget from its own thread. The shared client lives on in the success callback, which reads
    // the new token from it.
    calls_.start(
        this, new_client,
        [username = username.toStdString(), password = password.toStdString(),
         name = detail::client_name(platform::host_name()).toStdString()](KorvelClient& login) {
            return login.login(username, password, name);
        },
        [this, new_client, url](const json& answer) {
            set_busy(false);
            // The saved login got through first: this token is neither stored nor used.
            if (client) {
                return;
            }
            // The token first, with its server in the same write: whatever fails after it,
            // the token never goes to another server than this one.
            if (!save_token(QString::fromStdString(new_client->token.value_or(std::string())),
                            url)) {
                message_box(this, QMessageBox::Warning, u"Korvel"_s,
                            u"Inloggningen lyckades, men token kunde inte sparas: "_s
                                + detail::token_path()
                                + u". Kontrollera behörigheterna och försök igen."_s);
                // Client is still null here, so the dialog stays open, and any retries of the
                // saved login go on.
                return;
            }
            // Unlike a token that cannot be saved, this only warns: the login still counts for the
            // present run.
            if (!set_server_url(url)) {
                message_box(this, QMessageBox::Warning, u"Korvel"_s,
                            u"Inloggningen lyckades, men serveradressen kunde inte "
                            u"sparas: nästa start ber om inloggning igen."_s);
            }
            logged_in(new_client, answer);
        },
        [this](const Failure& failure) {
            set_busy(false);
            message_box(this, QMessageBox::Critical, u"Inloggningen misslyckades"_s,
                        display_text(failure.message));
        });
}

namespace detail {

QString address_refusal(const QString& url)
{
    // Only the first two faults stop an address here. An unreadable one gives an empty text like a
    // good one, and attempt_login goes on to the call.
    switch (check_server_address(url.toStdString()).fault) {
    case AddressFault::scheme:
        // curl's own text for this ("Unsupported URL scheme") tells a new user little.
        return u"Ange adressen med http:// eller https://, till exempel "
               u"https://korvel.example.com"_s;
    case AddressFault::credentials:
        // The password would go into the settings file and the window title.
        return u"Ange adressen utan användarnamn och lösenord"_s;
    case AddressFault::unreadable:
    case AddressFault::none:
        // The login call says why the server cannot be reached ("https://" alone has no host).
        break;
    }
    return {};
}

QString client_name(const QString& host_name)
{
    // Counted in characters, so that a character outside the BMP is never cut in half.
    qsizetype end = 0;
    for (qsizetype count = 0; end < host_name.size() && count < CLIENT_NAME_MAX_CHARACTERS;
         ++count) {
        // A surrogate pair advances two code units but counts once: 59 letters and an emoji make
        // 60 characters, and end is 61. A lone surrogate counts as one, and the size check keeps
        // the look ahead inside the string.
        end += host_name.at(end).isHighSurrogate() && end + 1 < host_name.size()
                       && host_name.at(end + 1).isLowSurrogate()
                   ? 2
                   : 1;
    }
    return host_name.left(end);
}

} // namespace detail
} // namespace korvel
