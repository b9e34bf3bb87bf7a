#pragma once
// Texts as they travel: form and query decoding, decimal ids, times, case folding, JSON text.

#include <chrono>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace korvel::sim::detail {

using Time = std::chrono::sys_seconds;
using FormFields = std::vector<std::pair<std::string, std::string>>;

// A request the server refuses: the HTTP status and the text of the JSON `error` member.
class HttpError : public std::runtime_error {
public:
    HttpError(int http_status, const std::string& message)
        : std::runtime_error(message), status(http_status)
    {}
    int status;
};

// application/x-www-form-urlencoded ("+" is a space); nullopt when a "%" escape is malformed.
std::optional<std::string> decode_form_component(std::string_view text);
std::optional<FormFields> parse_form(std::string_view text);
// The value of the first field named `name`.
std::optional<std::string> form_value(const FormFields& fields, std::string_view name);

// Ids and counts as the server writes them: decimal digits, no sign, no leading zero.
std::optional<std::int64_t> parse_decimal(std::string_view text);

// "%Y-%m-%d %H:%M:%S" in the local time zone, and in UTC.
std::string local_time_text(Time time);
std::string utc_time_text(Time time);

// Lower case for ASCII and the Latin-1 letters (Å, Ä, Ö, É...), enough for Swedish names.
std::string fold_case(std::string_view text);

// Compact JSON text; invalid UTF-8 in an edited record becomes U+FFFD instead of throwing.
std::string json_text(const nlohmann::json& value);

// The integer member `key` of an object, when it is one.
std::optional<std::int64_t> int_member(const nlohmann::json& object, const char* key);
// The truth value of a member: absent, null, false, 0, "" and empty containers are false.
bool truthy_member(const nlohmann::json& object, const char* key);
std::string text_member(const nlohmann::json& object, const char* key);

} // namespace korvel::sim::detail
