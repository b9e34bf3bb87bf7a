#pragma once
// The login dialog: server address, user name and password; at start-up it also retries the
// saved login while the server is away.

#include <memory>

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QString>
#include <QTimer>

#include "api/api_client.h"
#include "api/json_read.h"
#include "core/background_call.h"
#include "core/error_boundary.h"

namespace korvel {

class LoginDialog final : public QDialog {
    Q_OBJECT
public:
    explicit LoginDialog(QWidget* parent = nullptr);
    Q_DISABLE_COPY_MOVE(LoginDialog)

    // Null until a login succeeds; then the answer of the login (or of the reconnect).
    std::shared_ptr<KorvelClient> client;
    json login_result = json::object();

    // Tries `token` at `url` off the GUI thread. After a failure other than a refused token,
    // the dialog says why and tries again, every 5 s at first and less often later, up to the
    // refresh interval, until that or a login succeeds. A refused token is deleted.
    void reconnect_saved(const QString& url, const QString& token);
    // A login again as the same user: the name filled in, the password field in focus.
    void set_username(const QString& username);

signals:
    // Each try of the saved login has ended, whatever its outcome.
    void saved_login_tried();

private:
    friend struct LoginDialogAccess;

    void attempt_login();
    void set_busy(bool busy);
    void try_saved();
    void saved_login_failed(const Failure& failure);
    void show_reason();
    void logged_in(std::shared_ptr<KorvelClient> new_client, const json& answer);

    QLineEdit* server_;
    QLineEdit* username_;
    QLineEdit* password_;
    QLabel* reason_;
    QPushButton* ok_;
    QTimer* retry_timer_;
    QTimer* countdown_; // the seconds to the next try, shown under the reason
    QString reason_text_;
    bool trying_saved_ = false;
    int retry_ms_ = 0;
    QString saved_url_;
    QString saved_token_;
    bool logging_in_ = false;
    // Last: the calls end before the rest of the dialog goes.
    BackgroundCalls calls_;
};

namespace detail {
// The client name sent at login: the host name cut to its first 60 characters.
QString client_name(const QString& host_name);
// Why an address (trimmed, without trailing "/") is refused before any call; empty when it is
// not.
QString address_refusal(const QString& url);
} // namespace detail

} // namespace korvel
