#pragma once
// Waiting on a condition without fixed sleeps: the condition is checked often and the wait
// ends as soon as it holds.

#include <chrono>
#include <functional>

namespace korvel::test {

// Checks `done` until it holds or `limit` has passed; returns its last result.
bool wait_until(const std::function<bool()>& done,
                std::chrono::milliseconds limit = std::chrono::seconds(10));

} // namespace korvel::test
