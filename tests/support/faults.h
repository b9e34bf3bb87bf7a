#pragma once
// Faults that tests put on a route of the stand-in server.

#include <string>

#include "server/sim.h"

namespace korvel::test {

// The next request to `path` by `method` ("" for any) is answered with this status and body.
sim::Fault answer_fault(std::string method, std::string path, int status, std::string body,
                        std::string content_type = "application/json");

// The next request to `path` by `method` ("" for any) is held for `delay_ms` before its
// usual answer.
sim::Fault delay_fault(std::string method, std::string path, int delay_ms);

} // namespace korvel::test
