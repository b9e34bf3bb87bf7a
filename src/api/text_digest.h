#pragma once
// A 128-bit digest of a text, made in pieces as the text arrives: enough to tell whether an
// answer is the one before without keeping that one. Not a cryptographic hash: it guards
// against chance, and only the server, whose answers it is, could make two texts meet.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace korvel {

struct TextDigestValue {
    std::uint64_t size = 0;
    std::uint64_t low = 0;
    std::uint64_t high = 0;
    friend bool operator==(const TextDigestValue&, const TextDigestValue&) = default;
};

class TextDigest {
public:
    TextDigest();
    void add(std::string_view piece);
    // The digest of every piece added so far, in order; adding may go on after it.
    TextDigestValue value() const;

private:
    static constexpr std::size_t LANES = 8;
    static constexpr std::size_t STRIPE = LANES * 8;

    std::array<std::uint64_t, LANES> lanes_;
    std::array<unsigned char, STRIPE> partial_{};
    std::size_t partial_size_ = 0;
    std::uint64_t stripes_ = 0;
    std::uint64_t size_ = 0;
};

TextDigestValue text_digest(std::string_view text);

} // namespace korvel
