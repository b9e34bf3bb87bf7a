#pragma once
// The login dialog's fields, found by their object names.

#include <QLineEdit>

#include "support/widgets.h"
#include "ui/login_dialog.h"

namespace korvel {

struct LoginDialogAccess {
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
