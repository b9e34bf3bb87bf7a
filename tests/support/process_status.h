#pragma once
// Figures of this process from /proc/self/status.

#include <fstream>
#include <string>

namespace korvel::test {

// A number from /proc/self/status ("Threads", "VmRSS" and "VmHWM" in kB), -1 where it is missing.
inline long long process_status(const std::string& field)
{
    std::ifstream status("/proc/self/status");
    std::string name;
    while (status >> name) {
        if (name == field + ":") {
            long long value = 0;
            status >> value;
            return value;
        }
        status.ignore(1 << 12, '\n');
    }
    return -1;
}

} // namespace korvel::test
