#include "support/sim_fixture.h"

#include <utility>

namespace korvel::test {

SimFixture::SimFixture(sim::ServerOptions options) : server(std::move(options))
{
    server.start();
}

SimFixture::~SimFixture()
{
    server.stop();
}

std::string unreachable_base_url()
{
    // Its port is free again once it stops, as this function returns.
    const SimFixture passing;
    return passing.base_url();
}

} // namespace korvel::test
