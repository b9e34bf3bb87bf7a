#pragma once
// Server calls off the GUI thread.
//
// The rule: the window's event loop never waits on the network. Every server call that a
// window, dialog or view makes runs through BackgroundCalls, on a thread of its own; its
// answer comes back to the GUI thread as a queued call on a context object, and is dropped
// when that object is gone. Only the poller has a thread of its own.

#include <cstddef>
#include <functional>
#include <memory>
#include <set>
#include <vector>

#include <QObject>
#include <QString>
#include <QThread>

#include "api/api_client.h"
#include "core/error_boundary.h"
#include "core/tree_payload.h"

namespace korvel {

// One server call on a thread of its own. No Qt parent: its registry keeps it until it ends.
class ApiWorker final : public QThread {
    Q_OBJECT
public:
    // `abort` cuts the call short from another thread; the end of the registry uses it.
    explicit ApiWorker(std::function<nlohmann::json()> func, std::function<void()> abort = {});
    Q_DISABLE_COPY_MOVE(ApiWorker)

    void abort_call();

signals:
    void done(korvel::Payload answer);
    // `auth_lost`: the server refused the token.
    void failed(const QString& message, bool auth_lost);

protected:
    void run() override;

private:
    std::function<nlohmann::json()> func_;
    std::function<void()> abort_;
};

// The running calls of one owner (a window, a dialog, a view), kept as a member of it.
// When the owner goes, or the program quits, every call still running is aborted and its
// thread waited for: an aborted call ends at once, so neither waits on the network.
class BackgroundCalls final : public QObject {
    Q_OBJECT
public:
    BackgroundCalls();
    ~BackgroundCalls() override;
    Q_DISABLE_COPY_MOVE(BackgroundCalls)

    using Call = std::function<nlohmann::json(KorvelClient&)>;
    using Done = std::function<void(const Payload&)>;
    using Failed = std::function<void(const Failure&)>;

    // Runs `call` on `client` off the GUI thread. `done` or `failed` runs on the GUI thread
    // afterwards, and only while `context` exists. Aborting the call aborts `client`, which
    // is sticky: do it only when the client is done with.
    ApiWorker* start(QObject* context, std::shared_ptr<KorvelClient> client, Call call, Done done,
                     Failed failed);
    // Enters the registry, deletes itself later when finished, then starts.
    void track(ApiWorker* worker);

    std::size_t running() const;
    std::vector<ApiWorker*> workers() const;
    // Aborts the calls of every running worker, waits for the threads, deletes the workers.
    void abort_all();

private:
    // Started workers that have not finished yet. They have no Qt parent, so this set is
    // what keeps them until their thread has ended.
    std::set<ApiWorker*> workers_;
};

} // namespace korvel
