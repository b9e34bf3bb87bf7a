#pragma once
// Start-up: application object, single instance, reconnect or login, main window.

#include <memory>
#include <optional>

#include <QCoreApplication>
#include <QString>

#include "api/api_client.h"
#include "api/json_read.h"

namespace korvel {

class LoginDialog;

struct Connection {
    std::shared_ptr<KorvelClient> client;
    json user = json::object();
    QString server_version;
};

// The whole program; returns the process exit status.
int main(int argc, char** argv);

// Qt's own texts (standard buttons, a line edit's context menu) in Swedish, from Qt's own
// catalogue, for the life of `app`. False when that catalogue is not installed (the package
// depends on it): the texts are then Qt's English ones.
bool install_swedish_qt_texts(QCoreApplication& app);

namespace detail {
// The saved login, tried again while the server is away, or a new one through the login
// dialog; nullopt when the user cancels it.
std::optional<Connection> log_in();
// Starts the dialog's tries of the saved address and token; false when none is saved.
bool reconnect_saved(LoginDialog& dialog);
// Once at start: when the settings file exists but cannot be read, says so (the program runs
// on the defaults and saves no change). False when it reads.
bool warn_if_settings_unreadable();
// The server version member of a login or me answer, as text ("" when falsy).
QString server_version_text(const json& answer);
} // namespace detail

} // namespace korvel
