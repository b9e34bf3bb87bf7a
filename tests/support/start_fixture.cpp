/*
 * Starts the server once, then clears files, requests and faults per test; init() needs the server
 * from init_test_case().
 */
#include "support/start_fixture.h"

#include "support/saved_files.h"

namespace korvel::test {

void StartFixture::init_test_case()
{
    name_as_program();
    sim.emplace();
    closed_url = QString::fromStdString(unreachable_base_url());
}

void StartFixture::init()
{
    forget_saved_files();
    sim->server.clear_requests();
    sim->server.clear_faults();
}

} // namespace korvel::test
