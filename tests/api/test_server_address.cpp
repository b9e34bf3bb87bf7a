// The one rule for a server address, as a table of spellings, and the client that refuses
// what the rule refuses before anything reaches the server.

#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "api/api_client.h"
#include "api/server_address.h"
#include "support/sim_fixture.h"

namespace korvel {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

struct Spelling {
    std::string address; // "%" stands for the stand-in server's host and port
    AddressFault fault;
};

// Every spelling from which curl reads a user name or password, and its neighbours that it
// does not.
const Spelling SPELLINGS[] = {
    {"http://%", AddressFault::none},
    {"HTTP://%", AddressFault::none},
    {"http:/%", AddressFault::none}, // curl reads a host after one slash too
    {"http://%/a@b", AddressFault::none},
    {"http://%?u=a@b", AddressFault::none},
    {"http://%#a@b", AddressFault::none},
    {"http://[::1]:8443", AddressFault::none},
    {"http://user:pass@%", AddressFault::credentials},
    {"http:///user:pass@%", AddressFault::credentials},
    {"http:/user:pass@%", AddressFault::credentials},
    {"HTTP://user:pass@%", AddressFault::credentials},
    {"http://user@%", AddressFault::credentials},
    {"http://:pass@%", AddressFault::credentials},
    {"http://@%", AddressFault::credentials},
    {"http://user;auth=x@%", AddressFault::credentials},
    {"http://u%40x:p@%", AddressFault::credentials},
    {"ftp://%", AddressFault::scheme},
    {"file:///etc/passwd", AddressFault::scheme},
    {"%", AddressFault::scheme},
    {"http:%", AddressFault::scheme},
    {"https:", AddressFault::scheme},
    {"", AddressFault::scheme},
    {"https://", AddressFault::unreadable},
    {"http:////user:pass@%", AddressFault::scheme},
    {"http://a b", AddressFault::unreadable},
    {" http://%", AddressFault::scheme},
};

std::string spelled(std::string address, const std::string& host)
{
    for (std::size_t at = address.find('%'); at != std::string::npos;
         at = address.find('%', at + host.size())) {
        // "%40" is an escape of the spelling itself.
        if (address.compare(at, 3, "%40") == 0) {
            at += 3 - host.size();
            continue;
        }
        address.replace(at, 1, host);
    }
    return address;
}

TEST(ServerAddress, EverySpellingOfCredentialsIsRefused)
{
    for (const Spelling& spelling : SPELLINGS) {
        const std::string address = spelled(spelling.address, "127.0.0.1:8460");
        SCOPED_TRACE(address);
        const AddressCheck check = check_server_address(address);
        EXPECT_EQ(check.fault, spelling.fault);
        EXPECT_EQ(check.reason.empty(), spelling.fault == AddressFault::none);
    }
}

TEST(ServerAddress, TheClientRefusesWhatTheRuleRefusesAndSendsNothing)
{
    test::SimFixture sim;
    const std::string base = sim.base_url();
    const std::string host = base.substr(base.find("//") + 2);
    for (const Spelling& spelling : SPELLINGS) {
        const std::string address = spelled(spelling.address, host);
        if (address.find("8443") != std::string::npos) {
            continue; // no server there
        }
        SCOPED_TRACE(address);
        sim.server.clear_requests();
        KorvelClient client(address, sim.token("admin"));
        std::optional<ApiError> error;
        try {
            client.status();
        } catch (const ApiError& e) {
            error = e;
        }
        if (spelling.fault == AddressFault::none) {
            // It reaches the server (whose answer to a path of its own may be 404).
            EXPECT_FALSE(sim.server.requests().empty());
            EXPECT_TRUE(!error || error->status != 0) << error->message;
            continue;
        }
        ASSERT_TRUE(error);
        EXPECT_EQ(error->status, 0);
        EXPECT_THAT(error->message, StartsWith("Kan inte nå servern: "));
        if (spelling.fault == AddressFault::credentials) {
            EXPECT_THAT(error->message, HasSubstr("användarnamn eller lösenord"));
        }
        for (const auto& request : sim.server.requests()) {
            ADD_FAILURE() << "sent " << request.path;
        }
    }
}

} // namespace
} // namespace korvel
