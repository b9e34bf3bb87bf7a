#pragma once
// Watches the GUI thread's event loop: a timer that ticks every few milliseconds and keeps
// the longest gap between two of its ticks. A call that waits on the GUI thread shows as a
// long gap.

#include <algorithm>
#include <fstream>
#include <string>

#include <QElapsedTimer>
#include <QTimer>

#if defined(__linux__)
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace korvel::test {

// How long this thread has waited for a processor so far, in ms (0 where the system does not
// say): time in which a loaded machine, not the program, held the loop up.
inline qint64 thread_run_queue_ms()
{
#if defined(__linux__)
    std::ifstream schedstat("/proc/self/task/" + std::to_string(::syscall(SYS_gettid))
                            + "/schedstat");
    long long running_ns = 0;
    long long waiting_ns = 0;
    if (schedstat >> running_ns >> waiting_ns) {
        return waiting_ns / 1000000;
    }
#endif
    return 0;
}

class LoopWatch {
public:
    LoopWatch()
    {
        since_.start();
        waited_ms_ = thread_run_queue_ms();
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setInterval(5);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            const qint64 gap = since_.restart();
            const qint64 waited = thread_run_queue_ms();
            longest_ms_ = std::max(longest_ms_, gap);
            longest_busy_ms_ = std::max(longest_busy_ms_, gap - (waited - waited_ms_));
            waited_ms_ = waited;
            ++ticks_;
        });
        timer_.start();
    }

    qint64 longest_ms() const { return std::max(longest_ms_, since_.elapsed()); }
    // The longest gap less the time the thread waited for a processor in it: what the program
    // itself held the loop up for.
    qint64 longest_busy_ms() const { return longest_busy_ms_; }
    int ticks() const { return ticks_; }

private:
    QTimer timer_;
    QElapsedTimer since_;
    qint64 longest_ms_ = 0;
    qint64 longest_busy_ms_ = 0;
    qint64 waited_ms_ = 0;
    int ticks_ = 0;
};

} // namespace korvel::test
