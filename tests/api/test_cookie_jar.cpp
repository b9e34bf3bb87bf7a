// The client's cookie jar on its own: what one call hands it, what it keeps and what it drops.

#include <ctime>
#include <string>

#include <gtest/gtest.h>

#include "api/cookie_jar.h"

namespace korvel {
namespace {

std::string line(const std::string& host, const std::string& name, const std::string& value,
                 long long expires = 0)
{
    return host + "\tFALSE\t/\tFALSE\t" + std::to_string(expires) + '\t' + name + '\t' + value;
}

std::string key(const std::string& host, const std::string& name)
{
    return host + "\t/\t" + name;
}

// One call that set these lines on top of what the jar handed it.
void call_sets(CookieJar& jar, std::initializer_list<std::string> lines, std::time_t now = 1000)
{
    const CookieLines before = jar.for_call(now);
    CookieLines after = before;
    for (const std::string& set : lines) {
        after[cookie_fields(set)->key] = set;
    }
    jar.merge(before, after);
}

TEST(CookieFields, ReadsCurlLines)
{
    const auto plain = cookie_fields(line("a.example", "sid", "v1", 42));
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->key, key("a.example", "sid"));
    EXPECT_EQ(plain->host, "a.example");
    EXPECT_EQ(plain->expires, 42);
    EXPECT_EQ(plain->size, 5U);

    // HttpOnly and a leading dot name the same host and key as the plain form.
    const auto marked = cookie_fields("#HttpOnly_.a.example\tTRUE\t/\tFALSE\t0\tsid\tv1");
    ASSERT_TRUE(marked);
    EXPECT_EQ(marked->key, key(".a.example", "sid"));
    EXPECT_EQ(marked->host, "a.example");

    const std::string bad_lines[] = {std::string(), "a\tb\tc",
                                     line("a.example", "sid", "v") + "\textra",
                                     "a.example\tFALSE\t/\tFALSE\tsoon\tsid\tv"};
    for (const std::string& bad : bad_lines) {
        EXPECT_FALSE(cookie_fields(bad)) << bad;
    }
}

TEST(CookieJar, KeepsWhatACallChangedAndLeavesWhatItCarried)
{
    CookieJar jar;
    call_sets(jar, {line("a.example", "sid", "old"), line("a.example", "theme", "dark")});

    // Two calls start with the same jar; the first replaces "sid", the second only carries it.
    const CookieLines first_before = jar.for_call(1000);
    const CookieLines second_before = jar.for_call(1000);
    CookieLines first_after = first_before;
    first_after[key("a.example", "sid")] = line("a.example", "sid", "new");
    jar.merge(first_before, first_after);
    jar.merge(second_before, second_before);
    EXPECT_EQ(jar.for_call(1000).at(key("a.example", "sid")), line("a.example", "sid", "new"));

    // A cookie the answer removed goes.
    CookieLines before = jar.for_call(1000);
    CookieLines after = before;
    after.erase(key("a.example", "theme"));
    jar.merge(before, after);
    EXPECT_FALSE(jar.for_call(1000).contains(key("a.example", "theme")));
    EXPECT_EQ(jar.size(), 1U);
}

TEST(CookieJar, DropsExpiredAndOversizedCookies)
{
    CookieJar jar;
    call_sets(jar, {line("a.example", "short", "v", 1060), line("a.example", "session", "v"),
                    line("a.example", "big", std::string(COOKIE_BYTES_MAX, 'x'))});
    EXPECT_EQ(jar.size(), 2U); // the one above the size limit never went in
    EXPECT_TRUE(jar.for_call(1059).contains(key("a.example", "short")));
    const CookieLines later = jar.for_call(1060);
    EXPECT_FALSE(later.contains(key("a.example", "short")));
    EXPECT_TRUE(later.contains(key("a.example", "session")));
}

TEST(CookieJar, KeepsTheNewestWithinItsLimits)
{
    CookieJar jar;
    for (std::size_t i = 0; i < COOKIES_PER_HOST + 10; ++i) {
        call_sets(jar, {line("flood.example", "c" + std::to_string(i), "v")});
    }
    call_sets(jar, {line("other.example", "sid", "v")});
    const CookieLines held = jar.for_call(1000);
    EXPECT_EQ(held.size(), COOKIES_PER_HOST + 1);
    EXPECT_FALSE(held.contains(key("flood.example", "c9"))); // the oldest went first
    EXPECT_TRUE(held.contains(key("flood.example", "c10"))); // the newest 50 stayed
    EXPECT_TRUE(held.contains(key("other.example", "sid"))); // another host keeps its own

    CookieJar many_hosts;
    for (std::size_t i = 0; i < COOKIES_TOTAL + 5; ++i) {
        call_sets(many_hosts, {line("h" + std::to_string(i) + ".example", "sid", "v")});
    }
    EXPECT_EQ(many_hosts.size(), COOKIES_TOTAL);
    EXPECT_FALSE(many_hosts.for_call(1000).contains(key("h4.example", "sid")));
    EXPECT_TRUE(many_hosts.for_call(1000).contains(key("h5.example", "sid")));
}

} // namespace
} // namespace korvel
