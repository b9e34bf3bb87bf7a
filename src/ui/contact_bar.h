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
    void show_login_lost();
    void hide_login_lost();

signals:
    void login_requested();

private:
    friend struct MainWindowAccess;

    QLabel* lost_ = nullptr;
    QWidget* login_lost_ = nullptr;
};

} // namespace korvel
