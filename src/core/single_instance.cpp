#include "core/single_instance.h"

#include <QLocalSocket>
#include <QLockFile>

#include "platform/platform.h"

using namespace Qt::StringLiterals;

namespace korvel {
namespace {

constexpr int PROBE_TIMEOUT_MS = 200;
// Each holder keeps the lock for its probe and its listen, well under a second.
constexpr int LOCK_TIMEOUT_MS = 5000;

} // namespace

SingleInstance::SingleInstance(QString name, QObject* parent)
    : QObject(parent), name_(platform::local_endpoint(name))
{}

bool SingleInstance::acquire()
{
    if (name_.isEmpty()) {
        // No folder of this user's own for the endpoint: run on without one.
        return true;
    }
    // Probing, removing a leftover and listening are one step for every start at once: without
    // the lock, one start could remove the endpoint that another has just begun to listen on.
    QLockFile lock(name_ + u".lock"_s);
    if (!lock.tryLock(LOCK_TIMEOUT_MS)) {
        // Another start holds it far longer than it should: run on without an endpoint
        // rather than take a running instance's endpoint away.
        return true;
    }
    {
        QLocalSocket probe;
        probe.connectToServer(name_);
        if (probe.waitForConnected(PROBE_TIMEOUT_MS)) {
            // The connection alone asks the running instance to come to the front.
            probe.disconnectFromServer();
            return false;
        }
    }

    // A crashed instance leaves its endpoint behind; nobody answered, so it is stale.
    QLocalServer::removeServer(name_);
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    connect(server_, &QLocalServer::newConnection, this, &SingleInstance::on_connection);
    if (!server_->listen(name_)) {
        // The program runs on without an endpoint; a later start then runs beside it.
        delete server_;
        server_ = nullptr;
    }
    return true;
}

void SingleInstance::release()
{
    if (server_ != nullptr) {
        server_->close();
        // Later, not now: release may run inside a handler of this server's own signal.
        server_->deleteLater();
        server_ = nullptr;
    }
}

void SingleInstance::on_connection()
{
    if (QLocalSocket* connection = server_->nextPendingConnection(); connection != nullptr) {
        connection->close();
        connection->deleteLater();
    }
    emit activated();
}

} // namespace korvel
