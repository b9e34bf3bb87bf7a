#pragma once
// For tests of start-up and login: the program's names, one stand-in server for the whole
// test case and an address where nobody listens; before each test, no saved files and a
// server that has seen nothing.

#include <optional>

#include <QString>

#include "support/sim_fixture.h"

namespace korvel::test {

struct StartFixture {
    // From initTestCase.
    void init_test_case();
    // From init.
    void init();

    std::optional<SimFixture> sim;
    QString closed_url;
};

} // namespace korvel::test
