#pragma once
// The login dialog: server address, user name and password.

#include <memory>

#include <QDialog>
#include <QLineEdit>
#include <QString>

#include "api/api_client.h"
#include "api/json_read.h"

namespace korvel {

class LoginDialog final : public QDialog {
    Q_OBJECT
public:
    explicit LoginDialog(QWidget* parent = nullptr);
    Q_DISABLE_COPY_MOVE(LoginDialog)

    // Null until a login succeeds.
    std::unique_ptr<KorvelClient> client;
    json login_result = json::object();

private:
    void attempt_login();

    QLineEdit* server_;
    QLineEdit* username_;
    QLineEdit* password_;
};

namespace detail {
// The client name sent at login: the host name cut to its first 60 characters.
QString client_name(const QString& host_name);
// Why an address (trimmed, without trailing "/") is refused before any call; empty when it is
// not.
QString address_refusal(const QString& url);
} // namespace detail

} // namespace korvel
