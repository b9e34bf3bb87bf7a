#include "core/background_call.h"

#include <utility>

#include <QCoreApplication>

namespace korvel {

namespace {

// Qt is not built for ThreadSanitizer, and the lock with which QThread::wait learns that a
// thread has ended is invisible to it. Under it, the end of a worker's run and the registry's
// wait for that end are told to it, so that deleting an ended worker is seen as ordered.
#if defined(__SANITIZE_THREAD__)
#define KORVEL_THREAD_SANITIZER
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define KORVEL_THREAD_SANITIZER
#endif
#endif

#ifdef KORVEL_THREAD_SANITIZER
extern "C" void __tsan_acquire(void* addr);
extern "C" void __tsan_release(void* addr);
void announce_run_end(ApiWorker* worker)
{
    __tsan_release(worker);
}
void observe_run_end(ApiWorker* worker)
{
    __tsan_acquire(worker);
}
#else
void announce_run_end(ApiWorker*) {}
void observe_run_end(ApiWorker*) {}
#endif

// Announces the end of run() on every way out of it.
struct RunEndAnnouncer {
    ApiWorker* worker;
    ~RunEndAnnouncer() { announce_run_end(worker); }
};

} // namespace

// ---- ApiWorker ----

ApiWorker::ApiWorker(std::function<void()> work, std::function<void()> abort)
    : work_(std::move(work)), abort_(std::move(abort))
{}

void ApiWorker::abort_call()
{
    if (abort_) {
        abort_();
    }
}

void ApiWorker::run()
{
    const RunEndAnnouncer run_end{this};
    if (const std::optional<Failure> failure = guarded(work_)) {
        emit failed(failure->message, failure->auth_lost);
        return;
    }
    emit done();
}

// ---- BackgroundCalls ----

BackgroundCalls::BackgroundCalls()
{
    // A quit while calls still run must neither destroy running threads nor leak them.
    if (QCoreApplication* app = QCoreApplication::instance()) {
        connect(app, &QCoreApplication::aboutToQuit, this, &BackgroundCalls::abort_all);
    }
}

BackgroundCalls::~BackgroundCalls()
{
    abort_all();
}

ApiWorker* BackgroundCalls::start_work(QObject* context, std::shared_ptr<KorvelClient> client,
                                       std::function<void()> work, std::function<void()> done,
                                       Failed failed)
{
    // The worker shares the client, so that it stays alive when its owner goes first.
    auto* worker = new ApiWorker(std::move(work), [client] { client->abort(); });
    connect(worker, &ApiWorker::done, context, [done = std::move(done)] { done(); });
    connect(worker, &ApiWorker::failed, context,
            [failed = std::move(failed)](const QString& message, bool auth_lost) {
                failed(Failure{message, auth_lost});
            });
    track(worker);
    return worker;
}

void BackgroundCalls::track(ApiWorker* worker)
{
    workers_.insert(worker);
    // The worker is its own context: the handler runs on the GUI thread after done or
    // failed have been delivered, and a worker deleted by abort_all takes it along.
    connect(worker, &QThread::finished, worker, [this, worker] {
        workers_.erase(worker);
        worker->deleteLater();
    });
    worker->start();
}

std::size_t BackgroundCalls::running() const
{
    return workers_.size();
}

std::vector<ApiWorker*> BackgroundCalls::workers() const
{
    return {workers_.begin(), workers_.end()};
}

void BackgroundCalls::abort_all()
{
    for (ApiWorker* worker : workers_) {
        worker->abort_call();
    }
    for (ApiWorker* worker : workers_) {
        worker->wait();
        observe_run_end(worker);
    }
    // Their finished handlers will not run any more; deleting a worker also drops them.
    for (ApiWorker* worker : std::exchange(workers_, {})) {
        delete worker;
    }
}

} // namespace korvel
