#pragma once
// Overwrites a secret's bytes before its memory goes back, so that it does not linger there.

#include <cstddef>
#include <string>

namespace korvel {

inline void wipe(char* data, std::size_t size)
{
    // Through a volatile pointer: the compiler may not drop stores to memory about to be freed.
    volatile char* bytes = data;
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = 0;
    }
}

inline void wipe(std::string& text)
{
    wipe(text.data(), text.size());
}

} // namespace korvel
