#pragma once
// The background poller: status, then tree, then a wait that the GUI thread can cut short.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include <QMetaType>
#include <QString>
#include <QThread>

#include "api/api_client.h"
#include "api/text_digest.h"
#include "core/status_digest.h"
#include "core/tree_payload.h"
#include "core/tree_update.h"

namespace korvel {

// A tree answer with its records and the way to its rows from the last tree handed over.
struct PreparedTree {
    std::shared_ptr<const TreeRecords> records;
    TreeUpdate update;
};

// A flag with set, clear and a timed wait; waiting never clears it.
class WakeEvent {
public:
    void set();
    void clear();
    // True when the flag is set (at once or within the time-out).
    bool wait_for_ms(long long timeout_ms);
    // The same, but returns early, false, when `nudged` holds; nudge() makes a waiter look.
    bool wait_until(std::chrono::steady_clock::time_point deadline,
                    const std::function<bool()>& nudged);
    void nudge();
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
                          bool alarm_on_soft = false, QObject* parent = nullptr);
    // Stops the loop, cuts a call in flight short and waits: the object never goes while
    // its thread runs.
    ~PollerThread() override;
    Q_DISABLE_COPY_MOVE(PollerThread)

    // Starts a cycle at once. A tree answer equal to the last one is not handed over (nothing
    // it shows changed), except the first after this: the user asked for it, and a window may
    // want to draw its rows anew.
    void refresh_now();
    // After the loop ended on a lost login: the client of a new login, and the loop again.
    void restart(std::unique_ptr<KorvelClient> client);
    // Ends the loop until restart (a logout); its client is aborted.
    void suspend();
    void set_interval(int seconds);
    // Whether soft problems count as alarms, from the next status answer on.
    void set_alarm_on_soft(bool enabled);
    void stop();
    // Sticky abort of the poller's client: the call in flight ends, no later call starts.
    void abort_calls();
    int interval() const;
    // The newest tree not yet taken, once (any thread; the GUI thread on tree_ready).
    std::optional<PreparedTree> take_tree();
    // What the window shows no longer (the records of the tree before): freed on the poller's
    // thread, with the rows of that tree, after tree_shown. Freeing a large tree takes tens
    // of milliseconds, which the GUI thread does not pay.
    void release(std::shared_ptr<const void> old);
    // The window has shown the tree it took: what it released goes now, unless a cycle runs.
    void tree_shown();

signals:
    // A status answer worked out, its problem rows joined with the cycle's tree (the one
    // before when the tree's call failed: then before poll_error).
    void status_ready(korvel::StatusDigestPtr digest);
    // A tree waits in take_tree. Not repeated for trees that replace one not yet taken:
    // while the GUI thread is busy, only the newest tree is kept.
    void tree_ready();
    // Both answers of a cycle arrived: the server is there, whether or not the tree changed
    // (an unchanged tree sends nothing else) and whether or not the problems changed. After
    // status_ready and any tree_ready.
    void poll_succeeded();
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
    // Frees what the window released, and gives the memory back; false when there was none.
    bool free_released();
    // Decodes a tree answer and prepares it off the GUI thread, and leaves it for take_tree;
    // nothing when it equals the last one.
    void hand_over(RawAnswer answer);
    // The same without tree_ready: true when the window is to be told.
    bool prepare_tree(RawAnswer answer);

    std::unique_ptr<KorvelClient> client_;
    std::atomic<int> interval_;
    std::atomic<bool> alarm_on_soft_;
    StatusDeriver deriver_;                      // the poller thread's
    std::shared_ptr<const TreeRecords> records_; // the poller thread's: the last tree decoded
    std::atomic<bool> stopping_{false};
    WakeEvent wakeup_;
    std::atomic<bool> send_tree_again_{false}; // even when it is unchanged
    // The poller thread's: the last tree answer decoded, as a digest, and the memory of the
    // last unchanged answer, which the next one is written into.
    std::optional<TextDigest> last_tree_digest_;
    std::string tree_room_;

    std::mutex tree_mutex_;
    std::optional<PreparedTree> waiting_tree_;          // guarded by tree_mutex_
    std::shared_ptr<const TreeRows> taken_rows_;        // guarded: the rows of the last tree taken
    std::vector<std::shared_ptr<const void>> released_; // guarded
    std::atomic<bool> release_due_{false};
};

} // namespace korvel
