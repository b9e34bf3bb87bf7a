/*
 * Gives tests a LoginDialog's state and input fields. State, reason label and retry timer come
 * straight from members, while the three inputs are looked up by object name on each call.
 */
#pragma once
// The login dialog's fields, found by their object names.

#include <cstddef>

#include <QLabel>
#include <QLineEdit>
#include <QTimer>

#include "support/widgets.h"
#include "ui/login_dialog.h"

namespace korvel {

struct LoginDialogAccess {
    static std::size_t running(const LoginDialog& dialog) { return dialog.calls_.running(); }
    static bool busy(const LoginDialog& dialog) { return dialog.logging_in_; }
    static QLabel* reason(LoginDialog& dialog) { return dialog.reason_; }
    static QTimer* retry_timer(LoginDialog& dialog) { return dialog.retry_timer_; }
    // The string must match the object name set in the dialog; a mismatch still compiles and shows
    // only at run time.
    static QLineEdit* server(LoginDialog& d) { return test::child_named<QLineEdit>(d, "server"); }
    static QLineEdit* username(LoginDialog& d)
    {
        return test::child_named<QLineEdit>(d, "username");
    }
    static QLineEdit* password(LoginDialog& d)
    {
        return test::child_named<QLineEdit>(d, "password");
    }
};

} // namespace korvel
