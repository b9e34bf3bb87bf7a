#pragma once
// The client's own cookie jar, bounded the way browsers bound theirs, so that a server that
// sets ever new cookies can neither fill the memory nor slow every call down: each call hands
// the whole jar to curl, whose own store is slow with many cookies of one host.

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace korvel {

// The jar keeps at most this many cookies per host and in all (the oldest set goes first), and
// drops a cookie whose name and value together are longer.
inline constexpr std::size_t COOKIES_PER_HOST = 50;
inline constexpr std::size_t COOKIES_TOTAL = 3000;
inline constexpr std::size_t COOKIE_BYTES_MAX = 4096;

// Netscape cookie lines as curl lists them, keyed by domain, path and name.
using CookieLines = std::unordered_map<std::string, std::string>;

// What the jar reads of a line: domain, include-subdomains, path, secure, expires, name, value.
struct CookieFields {
    std::string key;
    std::string host;
    long long expires = 0; // 0: a session cookie
    std::size_t size = 0;  // name and value
};

// None for a line that is not a cookie line of seven fields with a numeric expiry.
std::optional<CookieFields> cookie_fields(const std::string& line);

class CookieJar {
public:
    // The jar without its expired cookies, as it goes into one call.
    CookieLines for_call(std::time_t now);

    // Takes over what one call changed: cookies it set or replaced, and those that its
    // answers removed. Cookies it merely carried are left alone, so that a concurrent
    // call's newer value survives.
    void merge(const CookieLines& before, const CookieLines& after);

    std::size_t size() const { return cookies_.size(); }

private:
    struct Cookie {
        std::string line;
        CookieFields fields;
        std::uint64_t set = 0; // when it was last set: the smallest goes first
    };
    using Cookies = std::unordered_map<std::string, Cookie>;

    // Drops the oldest cookies of every host above its limit, then the oldest of all above the
    // total. Only a jar above a limit is sorted, and it is never much above one.
    void trim();
    void drop_oldest(std::vector<Cookies::iterator>& members, std::size_t keep);

    Cookies cookies_;
    std::uint64_t last_set_ = 0;
};

} // namespace korvel
