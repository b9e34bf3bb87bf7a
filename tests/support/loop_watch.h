#pragma once
// Watches the GUI thread's event loop: a timer that ticks every few milliseconds and keeps
// the longest gap between two of its ticks. A call that waits on the GUI thread shows as a
// long gap.

#include <algorithm>

#include <QElapsedTimer>
#include <QTimer>

namespace korvel::test {

class LoopWatch {
public:
    LoopWatch()
    {
        since_.start();
        timer_.setInterval(5);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            longest_ms_ = std::max(longest_ms_, since_.restart());
            ++ticks_;
        });
        timer_.start();
    }

    qint64 longest_ms() const { return std::max(longest_ms_, since_.elapsed()); }
    int ticks() const { return ticks_; }

private:
    QTimer timer_;
    QElapsedTimer since_;
    qint64 longest_ms_ = 0;
    int ticks_ = 0;
};

} // namespace korvel::test
