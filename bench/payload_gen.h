#pragma once
// Tree payloads of a chosen size for the benchmarks: an estate shaped like a large
// customer's (per host 8 checks, and 2 switch ports on every switch), in nested groups,
// with every status word, flags and a mix of old-server and new-server `handled` members.

#include <cstdint>

#include <nlohmann/json.hpp>

namespace korvel::bench {

// A payload with about `leaves` check and port rows (rounded to whole hosts of 10 leaves).
// The same arguments always give the same payload.
nlohmann::json make_tree_payload(int leaves, std::uint64_t seed = 1);

// A search text that matches about one host name in a hundred.
inline constexpr const char* SEARCH_TEXT = "srv-001";

} // namespace korvel::bench
