/*
 * Builds fault descriptions for the simulated server; the caller still has to install the returned
 * value. The kind set here tells an altered answer from a late one.
 */
#include "support/faults.h"

#include <utility>

namespace korvel::test {

sim::Fault answer_fault(std::string method, std::string path, int status, std::string body,
                        std::string content_type)
{
    return sim::Fault{.method = std::move(method),
                      .path = std::move(path),
                      .kind = sim::FaultKind::Status,
                      .status = status,
                      .body = std::move(body),
                      .content_type = std::move(content_type)};
}

// Status and body stay at their defaults, since only the timing changes.
sim::Fault delay_fault(std::string method, std::string path, int delay_ms)
{
    return sim::Fault{.method = std::move(method),
                      .path = std::move(path),
                      .kind = sim::FaultKind::Delay,
                      .delay_ms = delay_ms};
}

} // namespace korvel::test
