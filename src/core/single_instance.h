#pragma once
// One instance per user: a second start brings the running one to the front and ends.

#include <QLocalServer>
#include <QObject>
#include <QString>

namespace korvel {

class SingleInstance final : public QObject {
    Q_OBJECT
public:
    explicit SingleInstance(QString name, QObject* parent = nullptr);
    Q_DISABLE_COPY_MOVE(SingleInstance)

    // False when another instance answered (and was asked to come to the front).
    bool acquire();
    void release();

signals:
    void activated();

private:
    void on_connection();

    QString name_;
    QLocalServer* server_ = nullptr;
};

} // namespace korvel
