#include "ui/login_dialog.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

#include "core/settings.h"
#include "platform.h"

using namespace Qt::StringLiterals;

namespace korvel {
namespace {

constexpr qsizetype CLIENT_NAME_MAX_CHARACTERS = 60;

} // namespace

LoginDialog::LoginDialog(QWidget* parent)
    : QDialog(parent), server_(new QLineEdit(this)), username_(new QLineEdit(this)),
      password_(new QLineEdit(this))
{
    setWindowTitle(u"Logga in – Korvel"_s);

    const QString saved_url = get_server_url();
    server_->setText(saved_url.isEmpty() ? u"https://"_s : saved_url);
    password_->setEchoMode(QLineEdit::Password);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    // Enter in any field logs in; OK only tries, the dialog closes when the login succeeds.
    buttons->button(QDialogButtonBox::Ok)->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &LoginDialog::attempt_login);
    connect(buttons, &QDialogButtonBox::rejected, this, &LoginDialog::reject);

    auto* form = new QFormLayout(this);
    form->addRow(new QLabel(u"Anslut till Korvel-servern och logga in."_s, this));
    form->addRow(u"Server-URL"_s, server_);
    form->addRow(u"Användarnamn"_s, username_);
    form->addRow(u"Lösenord"_s, password_);
    form->addRow(buttons);

    username_->setFocus();
}

void LoginDialog::attempt_login()
{
    const QString url = detail::without_trailing_slashes(server_->text().trimmed());
    const QString username = username_->text().trimmed();
    const QString password = password_->text();
    if (url.isEmpty() || username.isEmpty() || password.isEmpty()) {
        QMessageBox::warning(this, u"Korvel"_s, u"Fyll i server, användarnamn och lösenord."_s);
        return;
    }
    if (const QString refusal = detail::address_refusal(url); !refusal.isEmpty()) {
        QMessageBox::warning(this, u"Korvel"_s, refusal);
        return;
    }

    auto new_client = std::make_unique<KorvelClient>(url.toStdString());
    json answer;
    try {
        answer = new_client->login(username.toStdString(), password.toStdString(),
                                   detail::client_name(platform::host_name()).toStdString());
    } catch (const ApiError& error) {
        QMessageBox::critical(this, u"Inloggningen misslyckades"_s,
                              QString::fromStdString(error.message));
        return;
    }

    if (!set_server_url(url)) {
        QMessageBox::warning(this, u"Korvel"_s,
                             u"Inloggningen lyckades, men serveradressen kunde inte sparas. "
                             u"Kontrollera att disken inte är full och försök igen."_s);
        return;
    }
    if (!save_token(QString::fromStdString(new_client->token.value_or(std::string())))) {
        QMessageBox::warning(this, u"Korvel"_s,
                             u"Inloggningen lyckades, men token kunde inte sparas: "_s
                                 + detail::token_path()
                                 + u". Kontrollera behörigheterna och försök igen."_s);
        return;
    }

    client = std::move(new_client);
    login_result = std::move(answer);
    accept();
}

namespace detail {

QString address_refusal(const QString& url)
{
    // The password would go into the settings file and the window title.
    if (has_user_info(url)) {
        return u"Ange adressen utan användarnamn och lösenord"_s;
    }
    return {};
}

QString client_name(const QString& host_name)
{
    // Counted in characters, so that a character outside the BMP is never cut in half.
    qsizetype end = 0;
    for (qsizetype count = 0; end < host_name.size() && count < CLIENT_NAME_MAX_CHARACTERS;
         ++count) {
        end += host_name.at(end).isHighSurrogate() && end + 1 < host_name.size()
                       && host_name.at(end + 1).isLowSurrogate()
                   ? 2
                   : 1;
    }
    return host_name.left(end);
}

} // namespace detail
} // namespace korvel
