// The digest that tells a tree answer from the one before: the same for the same text, and
// different for every kind of near-copy a changed answer could be.

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "api/text_digest.h"

namespace korvel {
namespace {

// A text of several blocks of 16 stripes of 64 bytes, no two stripes alike, and a part of one.
std::string sample_text()
{
    std::string text;
    for (int i = 0; text.size() < 5000; ++i) {
        text += R"({"id": )" + std::to_string(i) + R"(, "status": "ok", "name": "srv-)"
                + std::to_string(i * 7) + R"("}, )";
    }
    text.resize(78 * 64 + 16);
    return text;
}

TEST(TextDigest, TellsNearCopiesApart)
{
    const std::string text = sample_text();
    const TextDigest original = text_digest(text);
    EXPECT_EQ(text_digest(std::string(text)), original);
    std::vector<std::pair<std::string, std::string>> copies;
    for (const std::size_t at : {std::size_t(0), std::size_t(63), std::size_t(64),
                                 std::size_t(1023), std::size_t(1024), text.size() - 1}) {
        std::string changed = text;
        changed[at] = char(changed[at] ^ 0x01);
        copies.emplace_back("one bit at " + std::to_string(at), changed);
    }
    std::string stripes = text;
    std::swap_ranges(stripes.begin(), stripes.begin() + 64, stripes.begin() + 64);
    copies.emplace_back("two stripes swapped", stripes);
    std::string blocks = text;
    std::swap_ranges(blocks.begin(), blocks.begin() + 1024, blocks.begin() + 1024);
    copies.emplace_back("two blocks swapped", blocks);
    copies.emplace_back("a NUL byte more", text + '\0');
    copies.emplace_back("the last byte less", text.substr(0, text.size() - 1));
    for (const auto& [what, copy] : copies) {
        const TextDigest digest = text_digest(copy);
        EXPECT_NE(digest, original) << what;
        EXPECT_NE(digest.low, original.low) << what;
        EXPECT_NE(digest.high, original.high) << what;
    }
    EXPECT_NE(text_digest(""), text_digest(std::string(1, '\0')));
}

} // namespace
} // namespace korvel
