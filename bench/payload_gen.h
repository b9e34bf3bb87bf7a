#pragma once
// Tree payloads of a chosen size for the benchmarks: an estate shaped like a large
// customer's (per host 8 checks, and 2 switch ports on every switch), in nested groups,
// with every status word, flags and a mix of old-server and new-server `handled` members.

#include <cstddef>
#include <cstdint>
#include <string>

#include <QTemporaryDir>
#include <nlohmann/json.hpp>

namespace korvel::bench {

// A payload with about `leaves` check and port rows (rounded to whole hosts of 10 leaves).
// The same arguments always give the same payload.
nlohmann::json make_tree_payload(int leaves, std::uint64_t seed = 1);

// The payload with one check or port in a hundred (times `percent`) changed in status,
// output and flags; `pass` picks which ones and what they become.
nlohmann::json with_changed_checks(nlohmann::json payload, int percent, int pass);

// The payload with `percent` % of its hosts (and their checks and ports) removed and as many
// new hosts added in the same groups; `pass` picks which ones.
nlohmann::json with_churned_hosts(nlohmann::json payload, int percent, int pass);

// Answer texts in files of a folder of their own, read when one is handed over: a memory
// benchmark then holds only the answer the program itself would hold.
class TextFiles {
public:
    // Its place, from 0 on.
    std::size_t add(const std::string& text);
    std::string read(std::size_t at) const;
    std::size_t size() const { return count_; }

private:
    std::string path(std::size_t at) const;
    QTemporaryDir dir_;
    std::size_t count_ = 0;
};

// A search text that matches about one host name in a hundred.
inline constexpr const char* SEARCH_TEXT = "srv-001";

} // namespace korvel::bench
