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

} // namespace korvel::test
