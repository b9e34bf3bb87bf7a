#pragma once
// A 128-bit digest of a text, with its size: enough to tell whether an answer is the one
// before without keeping that one. The digest is xxHash's XXH3-128 (seed 0): not a
// cryptographic hash; it guards against chance, and only the server, whose answers they are,
// could make two texts meet.

#include <cstdint>
#include <string_view>

namespace korvel {

struct TextDigest {
    std::uint64_t size = 0;
    std::uint64_t low = 0;
    std::uint64_t high = 0;
    friend bool operator==(const TextDigest&, const TextDigest&) = default;
};

TextDigest text_digest(std::string_view text);

} // namespace korvel
