#include "core/poller.h"

#include <algorithm>
#include <chrono>
#include <optional>

#include "core/error_boundary.h"
#include "platform/platform.h"

namespace korvel {

namespace {

constexpr int MIN_INTERVAL_SECONDS = 5;

// Keeps now() + time-out far inside the range of the clock's nanosecond count.
constexpr long long LONGEST_WAIT_MS = 100LL * 365 * 24 * 3600 * 1000;

int clamp_interval(int seconds)
{
    return std::max(MIN_INTERVAL_SECONDS, seconds);
}

void register_payload_type()
{
    static const int id = qRegisterMetaType<korvel::Payload>("korvel::Payload");
    static const int digest_id =
        qRegisterMetaType<korvel::StatusDigestPtr>("korvel::StatusDigestPtr");
    Q_UNUSED(id);
    Q_UNUSED(digest_id);
}

} // namespace

void WakeEvent::set()
{
    {
        const std::lock_guard lock(mutex_);
        flag_ = true;
    }
    cv_.notify_all();
}

void WakeEvent::clear()
{
    const std::lock_guard lock(mutex_);
    flag_ = false;
}

bool WakeEvent::wait_for_ms(long long timeout_ms)
{
    const auto timeout = std::chrono::milliseconds(std::clamp(timeout_ms, 0LL, LONGEST_WAIT_MS));
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, timeout, [this] { return flag_; });
}

bool WakeEvent::wait_until(std::chrono::steady_clock::time_point deadline,
                           const std::function<bool()>& nudged)
{
    std::unique_lock lock(mutex_);
    cv_.wait_until(lock, deadline, [&] { return flag_ || nudged(); });
    return flag_;
}

void WakeEvent::nudge()
{
    {
        const std::lock_guard lock(mutex_);
    }
    cv_.notify_all();
}

bool WakeEvent::is_set() const
{
    const std::lock_guard lock(mutex_);
    return flag_;
}

PollerThread::PollerThread(std::unique_ptr<KorvelClient> client, int interval_seconds,
                           bool alarm_on_soft, QObject* parent)
    : QThread(parent), client_(std::move(client)), interval_(clamp_interval(interval_seconds)),
      alarm_on_soft_(alarm_on_soft)
{
    register_payload_type();
    platform::keep_large_blocks_apart();
}

PollerThread::~PollerThread()
{
    stop();
    abort_calls();
    wait();
}

void PollerThread::refresh_now()
{
    send_tree_again_.store(true);
    wakeup_.set();
}

void PollerThread::suspend()
{
    if (stopping_.load()) {
        return;
    }
    // The loop may have ended on a lost login already; one that still runs is ended the way
    // the destructor ends it, so that the wait is short.
    stopping_.store(true);
    wakeup_.set();
    client_->abort();
    wait();
    stopping_.store(false);
    wakeup_.clear();
}

void PollerThread::restart(std::unique_ptr<KorvelClient> client)
{
    if (stopping_.load()) {
        return;
    }
    suspend();
    client_ = std::move(client);
    last_tree_digest_.reset(); // the new login's first tree is shown whatever it holds
    start();
}

void PollerThread::set_interval(int seconds)
{
    interval_.store(clamp_interval(seconds));
}

void PollerThread::set_alarm_on_soft(bool enabled)
{
    alarm_on_soft_.store(enabled);
}

void PollerThread::stop()
{
    stopping_.store(true);
    wakeup_.set();
}

void PollerThread::abort_calls()
{
    client_->abort();
}

int PollerThread::interval() const
{
    return interval_.load();
}

void PollerThread::run()
{
    if (stopping_.load()) {
        return;
    }
    while (poll_once()) {
        pause();
        if (stopping_.load()) {
            return;
        }
    }
}

bool PollerThread::poll_once()
{
    // The error of an aborted call is our own shutdown, not the server's: not reported.
    const auto report = [this](const QString& message) {
        if (!client_->aborted()) {
            emit poll_error(message);
        }
    };
    // Both answers first: the status's problem rows are joined with the newest tree. The
    // status answer counts even when the tree's call failed after it.
    std::optional<nlohmann::json> status;
    bool tree_waits = false;
    std::optional<Failure> failure = guarded([this, &status, &tree_waits] {
        status = client_->status();
        tree_waits = prepare_tree(client_->tree_status_raw(std::move(tree_room_)));
    });
    if (status) {
        const std::optional<Failure> derive_failure = guarded([this, &status] {
            emit status_ready(deriver_.derive(std::move(*status), alarm_on_soft_.load(), records_));
        });
        if (!failure) {
            failure = derive_failure;
        }
    }
    if (tree_waits) {
        emit tree_ready();
    }
    if (failure && failure->auth_lost) {
        emit auth_lost();
        return false;
    }
    if (failure) {
        report(failure->message);
    } else {
        emit poll_succeeded();
    }
    return !client_->aborted();
}

std::optional<PreparedTree> PollerThread::take_tree()
{
    const std::lock_guard lock(tree_mutex_);
    std::optional<PreparedTree> tree = std::move(waiting_tree_);
    waiting_tree_.reset();
    if (tree) {
        if (taken_rows_) {
            released_.push_back(std::move(taken_rows_)); // the window may still show them
        }
        taken_rows_ = tree->update.rows;
    }
    return tree;
}

void PollerThread::release(std::shared_ptr<const void> old)
{
    if (old) {
        const std::lock_guard lock(tree_mutex_);
        released_.push_back(std::move(old));
    }
}

void PollerThread::tree_shown()
{
    release_due_.store(true);
    wakeup_.nudge();
}

bool PollerThread::free_released()
{
    release_due_.store(false);
    std::vector<std::shared_ptr<const void>> released;
    {
        const std::lock_guard lock(tree_mutex_);
        released.swap(released_);
    }
    if (released.empty()) {
        return false;
    }
    released.clear();
    platform::return_freed_memory();
    return true;
}

void PollerThread::hand_over(RawAnswer answer)
{
    if (prepare_tree(std::move(answer))) {
        emit tree_ready();
    }
}

bool PollerThread::prepare_tree(RawAnswer answer)
{
    // The server sends the same tree again and again while nothing changes: one digest of
    // the text, and no decode, no rows and nothing for the GUI thread.
    const bool again = send_tree_again_.exchange(false);
    const TextDigest digest = text_digest(answer.body);
    if (!again && last_tree_digest_ == digest) {
        tree_room_ = std::move(answer.body);
        return false;
    }
    // The tree before goes now if the wait did not free it, and what trees left in the heaps
    // goes back to the system before the next one is made.
    if (!free_released()) {
        platform::return_freed_memory();
    }
    DecodedTree decoded;
    try {
        decoded = decode_tree(std::move(answer)); // its text goes before the rows are made
    } catch (...) {
        if (again) {
            send_tree_again_.store(true); // still owed
        }
        throw;
    }
    last_tree_digest_ = digest;
    records_ = decoded.records;
    std::shared_ptr<const TreeRows> rows = std::move(decoded.rows);
    // The update must start from what the window will show before it: the last tree taken,
    // or the start of a tree still waiting, which this one replaces. The diff runs without
    // the lock; when a take came in between, it is worked out again.
    while (true) {
        std::shared_ptr<const TreeRows> base;
        {
            const std::lock_guard lock(tree_mutex_);
            base = waiting_tree_ ? waiting_tree_->update.base : taken_rows_;
        }
        TreeUpdate update = tree_update(base, rows);
        bool announce = false;
        {
            const std::lock_guard lock(tree_mutex_);
            const std::shared_ptr<const TreeRows>& now =
                waiting_tree_ ? waiting_tree_->update.base : taken_rows_;
            if (now != base) {
                continue;
            }
            announce = !waiting_tree_;
            waiting_tree_ = PreparedTree{std::move(decoded.records), std::move(update)};
        }
        return announce;
    }
}

void PollerThread::pause()
{
    const auto deadline =
        std::chrono::steady_clock::now()
        + std::chrono::milliseconds(
            std::clamp(static_cast<long long>(interval_.load()) * 1000, 0LL, LONGEST_WAIT_MS));
    // Woken early only to free what the window released; the wait then goes on.
    while (!wakeup_.wait_until(deadline, [this] { return release_due_.load(); })
           && std::chrono::steady_clock::now() < deadline) {
        free_released();
    }
    free_released();
    wakeup_.clear();
}

} // namespace korvel
