/*
 * Makes a uniquely named folder in the constructor and deletes it recursively in the destructor;
 * the two share only path_, which is set once the folder exists.
 */
#include "support/temp_dir.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>
#include <system_error>

#ifdef _WIN32
#include <random>
#else
#include <stdlib.h>
#endif

namespace korvel::test {

TempDir::TempDir()
{
#ifdef _WIN32
    // No mkdtemp: a random name, taken only when the folder did not exist.
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const auto candidate =
            std::filesystem::temp_directory_path() / ("korvel." + std::to_string(random()));
        if (std::filesystem::create_directory(candidate)) {
            path_ = candidate;
            return;
        }
    }
    throw std::runtime_error("no fresh folder under "
                             + std::filesystem::temp_directory_path().string());
#else
    // mkdtemp replaces the six X's in place, so the pattern must be a writable string and
    // afterwards holds the real name.
    std::string pattern = (std::filesystem::temp_directory_path() / "korvel.XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::system_error(errno, std::generic_category(), "mkdtemp " + pattern);
    }
    path_ = pattern;
#endif
}

TempDir::~TempDir()
{
    // An exception from a destructor would end the test program, so a failed removal goes
    // unreported.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

} // namespace korvel::test
