#pragma once
// The background poller: status, then tree, then a wait that the GUI thread can cut short.

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>

#include <QMetaType>
#include <QString>
#include <QThread>

#include "api/api_client.h"
#include "core/tree_update.h"

namespace korvel {

// A decoded answer, handed between threads without a deep copy.
using Payload = std::shared_ptr<const nlohmann::json>;

// A tree payload with its rows and the way to them from the last tree handed over.
struct PreparedTree {
    Payload payload;
    TreeUpdate update;
};

// A flag with set, clear and a timed wait; waiting never clears it.
class WakeEvent {
public:
    void set();
    void clear();
    // True when the flag is set (at once or within the time-out).
    bool wait_for_ms(long long timeout_ms);
    bool is_set() const;

private:
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    bool flag_ = false;
};

class PollerThread final : public QThread {
    Q_OBJECT
public:
    explicit PollerThread(std::unique_ptr<KorvelClient> client, int interval_seconds = 15,
                          QObject* parent = nullptr);
    // Stops the loop, cuts a call in flight short and waits: the object never goes while
    // its thread runs.
    ~PollerThread() override;
    Q_DISABLE_COPY_MOVE(PollerThread)

    void refresh_now();
    // After the loop ended on a lost login: the client of a new login, and the loop again.
    void restart(std::unique_ptr<KorvelClient> client);
    void set_interval(int seconds);
    void stop();
    // Sticky abort of the poller's client: the call in flight ends, no later call starts.
    void abort_calls();
    int interval() const;
    // The newest tree not yet taken, once (any thread; the GUI thread on tree_ready).
    std::optional<PreparedTree> take_tree();

signals:
    void status_ready(korvel::Payload payload);
    // A tree waits in take_tree. Not repeated for trees that replace one not yet taken:
    // while the GUI thread is busy, only the newest tree is kept.
    void tree_ready();
    void poll_error(const QString& message);
    void auth_lost();

protected:
    void run() override;

private:
    friend struct PollerThreadAccess;
    // One cycle: status, then tree, with their signals. False when the loop must end
    // (login lost, or the calls were aborted).
    bool poll_once();
    // The wait for the interval or a wake-up, then the clear.
    void pause();
    // Prepares a decoded tree off the GUI thread and leaves it for take_tree.
    void hand_over(Payload payload);

    std::unique_ptr<KorvelClient> client_;
    std::atomic<int> interval_;
    std::atomic<bool> stopping_{false};
    WakeEvent wakeup_;

    std::mutex tree_mutex_;
    std::optional<PreparedTree> waiting_tree_;   // guarded by tree_mutex_
    std::shared_ptr<const TreeRows> taken_rows_; // guarded: the rows of the last tree taken
};

} // namespace korvel

Q_DECLARE_METATYPE(korvel::Payload)
