#include "api/text_digest.h"

#include <array>
#include <cstddef>
#include <cstring>

namespace korvel {

namespace {

// Stripes of 64 bytes go into eight lanes, each mixed with keys that depend on the stripe's
// place in its block of 16; the lanes are scrambled after each block, so that the order of
// stripes and blocks counts. The shape of a well-studied fast hash, with keys of our own.
constexpr std::size_t LANES = 8;
constexpr std::size_t STRIPE = LANES * 8;
constexpr std::size_t STRIPES_PER_BLOCK = 16;

constexpr std::array<std::uint64_t, 32> KEYS{
    0xe02e13f83b5f6c80ULL, 0x25c7b74f0d77f09aULL, 0xa235d9ad1925038cULL, 0x59d36036df0aecb6ULL,
    0x9c0e5e448b1ea787ULL, 0x7f3ad48ccec97ac5ULL, 0x50ee73014a71216fULL, 0xaeb45b800c3b1a78ULL,
    0x7444226fdb44ae8fULL, 0x47f47fc87976309bULL, 0x145a3826777df079ULL, 0x595674ca775f4799ULL,
    0x3137eca625839fd9ULL, 0x2d384966206fc6f3ULL, 0xbde7dc3f751a77adULL, 0xfc57d360b95707e0ULL,
    0xfe6c9bcac043f551ULL, 0x32149b7bf6e19730ULL, 0xf4303c9ef24b7be0ULL, 0xcb0198a298b9acf4ULL,
    0x637da4a5ccac54e3ULL, 0x94f9f3854477d6a9ULL, 0x77e8eb999334df60ULL, 0x9fdef0ccab23564fULL,
    0xd61efeef6b63fbe1ULL, 0xd46e2e1296218450ULL, 0x86f48cec651141f7ULL, 0x2f33faa2d78526b4ULL,
    0x90ba2694fd4de8b8ULL, 0x9cd5cfb8d7d5b1c2ULL, 0x578c4a069f5fe245ULL, 0xd8d6eba29ee4323aULL};
constexpr std::size_t SCRAMBLE_KEYS = 24;
constexpr std::size_t LOW_KEYS = 3;
constexpr std::size_t HIGH_KEYS = 13;
constexpr std::uint64_t PRIME_32 = 0x9E3779B1ULL;
constexpr std::uint64_t PRIME_64_LOW = 0x9E3779B185EBCA87ULL;
constexpr std::uint64_t PRIME_64_HIGH = 0xC2B2AE3D27D4EB4FULL;
constexpr std::uint64_t PRIME_AVALANCHE = 0x165667919E3779F9ULL;

using Lanes = std::array<std::uint64_t, LANES>;

void accumulate(Lanes& lanes, const unsigned char* stripe, std::uint64_t index)
{
    const std::size_t at = std::size_t(index % STRIPES_PER_BLOCK);
    for (std::size_t lane = 0; lane < lanes.size(); ++lane) {
        std::uint64_t word = 0;
        std::memcpy(&word, stripe + lane * 8, 8);
        const std::uint64_t keyed = word ^ KEYS[at + lane];
        lanes[lane ^ 1] += word;
        lanes[lane] += (keyed & 0xffffffffULL) * (keyed >> 32);
    }
    if (at == STRIPES_PER_BLOCK - 1) {
        for (std::size_t lane = 0; lane < lanes.size(); ++lane) {
            std::uint64_t value = lanes[lane];
            value ^= value >> 47;
            value ^= KEYS[SCRAMBLE_KEYS + lane];
            lanes[lane] = value * PRIME_32;
        }
    }
}

// The 128-bit product of a and b, its two halves folded into one.
std::uint64_t multiply_fold(std::uint64_t a, std::uint64_t b)
{
    const std::uint64_t low_low = (a & 0xffffffffULL) * (b & 0xffffffffULL);
    const std::uint64_t high_low = (a >> 32) * (b & 0xffffffffULL);
    const std::uint64_t low_high = (a & 0xffffffffULL) * (b >> 32);
    const std::uint64_t high_high = (a >> 32) * (b >> 32);
    const std::uint64_t cross = (low_low >> 32) + (high_low & 0xffffffffULL) + low_high;
    const std::uint64_t upper = (high_low >> 32) + (cross >> 32) + high_high;
    const std::uint64_t lower = (cross << 32) | (low_low & 0xffffffffULL);
    return lower ^ upper;
}

std::uint64_t avalanche(std::uint64_t value)
{
    value ^= value >> 37;
    value *= PRIME_AVALANCHE;
    return value ^ (value >> 32);
}

std::uint64_t merge(const Lanes& lanes, std::size_t keys, std::uint64_t start)
{
    std::uint64_t merged = start;
    for (std::size_t lane = 0; lane < lanes.size(); lane += 2) {
        merged +=
            multiply_fold(lanes[lane] ^ KEYS[keys + lane], lanes[lane + 1] ^ KEYS[keys + lane + 1]);
    }
    return avalanche(merged);
}

} // namespace

TextDigest text_digest(std::string_view text)
{
    Lanes lanes{PRIME_32,  PRIME_64_LOW,  PRIME_64_HIGH,  PRIME_AVALANCHE,
                ~PRIME_32, ~PRIME_64_LOW, ~PRIME_64_HIGH, ~PRIME_AVALANCHE};
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    const std::uint64_t stripes = text.size() / STRIPE;
    for (std::uint64_t stripe = 0; stripe < stripes; ++stripe) {
        accumulate(lanes, bytes + stripe * STRIPE, stripe);
    }
    if (const std::size_t left = text.size() % STRIPE; left > 0) {
        // The last bytes padded with zeros; the size tells them from a text that has the zeros.
        std::array<unsigned char, STRIPE> last{};
        std::memcpy(last.data(), bytes + stripes * STRIPE, left);
        accumulate(lanes, last.data(), stripes);
    }
    const std::uint64_t size = text.size();
    return {size, merge(lanes, LOW_KEYS, size * PRIME_64_LOW),
            merge(lanes, HIGH_KEYS, ~(size * PRIME_64_HIGH))};
}

} // namespace korvel
