#pragma once
// Points out, once per server version, that client and server differ.

#include <set>

#include <QMessageBox>
#include <QPushButton>
#include <QString>
#include <QUrl>

namespace korvel {

class VersionNotice final : public QMessageBox {
    Q_OBJECT
public:
    explicit VersionNotice(QWidget* parent = nullptr);
    Q_DISABLE_COPY_MOVE(VersionNotice)

    void check_version(const QString& server_version);

private:
    friend struct VersionNoticeAccess;
    void button_clicked(QAbstractButton* button);

    QString client_version_;
    QString last_server_version_;
    std::set<QString> seen_;
    QPushButton* download_button_;
};

namespace detail {
// The download page and the name of its site, as the build set them.
QUrl download_url();
QString download_host();
} // namespace detail

} // namespace korvel
