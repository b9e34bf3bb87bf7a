#pragma once
// A stand-in server started in-process on 127.0.0.1 with a free port, for the lifetime of
// the object.

#include <string>

#include "server/sim.h"

namespace korvel::test {

class SimFixture {
public:
    explicit SimFixture(sim::ServerOptions options = {});
    ~SimFixture();
    SimFixture(const SimFixture&) = delete;
    SimFixture& operator=(const SimFixture&) = delete;

    std::string base_url() const { return server.base_url(); }
    // A token of a demo user, as a login would issue it.
    std::string token(const std::string& username = "admin")
    {
        return server.issue_token(username);
    }

    sim::Server server;
};

// Why the HTTPS cases skip where the stand-in server is built without OpenSSL (Windows).
inline constexpr const char* NO_HTTPS =
    "the stand-in server is built without OpenSSL here: no HTTPS";

// The address of a stand-in server that has stopped again: nobody listens on its port.
std::string unreachable_base_url();

} // namespace korvel::test
