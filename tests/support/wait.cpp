/*
 * Polls a condition on the calling thread, sleeping between checks.
 */
#include "support/wait.h"

#include <thread>

namespace korvel::test {

bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            // One last check, since the condition may have come true meanwhile.
            return done();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

} // namespace korvel::test
