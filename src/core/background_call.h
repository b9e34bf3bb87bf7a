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
#include <optional>
#include <set>
#include <type_traits>
#include <utility>
#include <vector>

#include <QObject>
#include <QString>
#include <QThread>

#include "api/api_client.h"
#include "core/error_boundary.h"

namespace korvel {

// One server call on a thread of its own. No Qt parent: its registry keeps it until it ends.
class ApiWorker final : public QThread {
    Q_OBJECT
public:
    // `work` runs on the worker's thread and leaves its result where the handler of done
    // takes it. `abort` cuts it short from another thread; the end of the registry uses it.
    explicit ApiWorker(std::function<void()> work, std::function<void()> abort = {});
    Q_DISABLE_COPY_MOVE(ApiWorker)

    void abort_call();

signals:
    void done();
    // `auth_lost`: the server refused the token.
    void failed(const QString& message, bool auth_lost);

protected:
    void run() override;

private:
    std::function<void()> work_;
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

    using Failed = std::function<void(const Failure&)>;

    // Runs `call(KorvelClient&)` on `client` off the GUI thread. `done` (given what the call
    // returned, when it returns anything) or `failed` runs on the GUI thread afterwards, and
    // only while `context` exists. Aborting the call aborts `client`, which is sticky: do it
    // only when the client is done with.
    template <typename Call, typename Done>
    ApiWorker* start(QObject* context, std::shared_ptr<KorvelClient> client, Call call, Done done,
                     Failed failed);
    // Enters the registry, deletes itself later when finished, then starts.
    void track(ApiWorker* worker);

    std::size_t running() const;
    std::vector<ApiWorker*> workers() const;
    // Aborts the calls of every running worker, waits for the threads, deletes the workers.
    void abort_all();

private:
    ApiWorker* start_work(QObject* context, std::shared_ptr<KorvelClient> client,
                          std::function<void()> work, std::function<void()> done, Failed failed);

    // Started workers that have not finished yet. They have no Qt parent, so this set is
    // what keeps them until their thread has ended.
    std::set<ApiWorker*> workers_;
};

template <typename Call, typename Done>
ApiWorker* BackgroundCalls::start(QObject* context, std::shared_ptr<KorvelClient> client, Call call,
                                  Done done, Failed failed)
{
    using Result = std::invoke_result_t<Call&, KorvelClient&>;
    if constexpr (std::is_void_v<Result>) {
        return start_work(
            context, client, [client, call = std::move(call)]() mutable { call(*client); },
            std::move(done), std::move(failed));
    } else {
        // Written on the worker's thread before done is sent, read on the GUI thread after.
        auto result = std::make_shared<std::optional<Result>>();
        return start_work(
            context, client,
            [client, result, call = std::move(call)]() mutable { result->emplace(call(*client)); },
            [result, done = std::move(done)]() mutable { done(std::move(**result)); },
            std::move(failed));
    }
}

} // namespace korvel
