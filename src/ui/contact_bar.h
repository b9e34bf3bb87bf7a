#pragma once
// Above the tabs, so that it shows on every one of them: the bar that says the server is out
// of reach, and the bar that offers a new login when the login has run out.

#include <QLabel>
#include <QString>
#include <QWidget>

namespace korvel {

class ContactBar final : public QWidget {
    Q_OBJECT
public:
    explicit ContactBar(QWidget* parent);
    Q_DISABLE_COPY_MOVE(ContactBar)

    // Out of contact, with the reason in the tooltip; shown again on every failure.
    void show_lost(const QString& text, const QString& reason);
    void show_in_contact();
    // `logged_out`: the user logged out, rather than the login running out.
    void show_login_lost(bool logged_out = false);
    void hide_login_lost();

signals:
    void login_requested();

private:
    friend struct MainWindowAccess;

    QLabel* lost_ = nullptr;
    QWidget* login_lost_ = nullptr;
    QLabel* login_text_ = nullptr;
};

} // namespace korvel
