#pragma once
// The poller's private parts as tests reach them.

#include "core/poller.h"

namespace korvel {

struct PollerThreadAccess {
    PollerThread& poller;

    // The loop itself, on the calling thread.
    void run() const { poller.run(); }
    WakeEvent& wakeup() const { return poller.wakeup_; }
    // One tree answer as a cycle hands it over, on the calling thread.
    void hand_over(RawAnswer answer) const { poller.hand_over(std::move(answer)); }
    // A status answer worked out as a cycle works it out (after its tree), on the calling
    // thread.
    StatusDigestPtr derive(const nlohmann::json& status) const
    {
        return poller.deriver_.derive(status, poller.alarm_on_soft_.load(), poller.records_);
    }
    StatusDeriver& deriver() const { return poller.deriver_; }
    // What the poller's wait does after tree_shown, on the calling thread.
    void free_released() const { poller.free_released(); }
};

} // namespace korvel
