#pragma once
// Readers for server answers. Every read of a JSON answer goes through these, so that no
// answer of the wrong shape can crash the program.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace korvel {

using json = nlohmann::json;

// Written in place of an absent or null id in paths and keys: no decimal id looks like it,
// it is safe in a URL path and holds no ":".
inline constexpr std::string_view NULL_MARKER = "-";

// Answers nested deeper than this are refused as not JSON.
inline constexpr int MAX_JSON_DEPTH = 64;

// Parses text into a JSON value; nullopt when it is not JSON or nested too deeply.
std::optional<json> parse_json(std::string_view text, int max_depth = MAX_JSON_DEPTH);

// The text that parse_json hands to its parser: the text itself, or its mended copy kept in
// `storage`; nullopt when it cannot be JSON (nested too deeply, or a NUL byte). For another
// parser that must read by the same rules.
std::optional<std::string_view> text_to_parse(std::string_view text, std::string& storage,
                                              int max_depth = MAX_JSON_DEPTH);

namespace detail {
// The text as parse_json reads it: invalid UTF-8 as U+FFFD, a number beyond a double as null;
// nullopt when nothing needs mending.
std::optional<std::string> mended(std::string_view text);
} // namespace detail

namespace jr {

// One JSON value as the read forms see it, whichever parser made it. `text` points into the
// parser's storage.
struct Value {
    enum class Kind : std::uint8_t {
        absent,
        null,
        boolean,
        integer,          // a whole number that fits in 64 signed bits
        unsigned_integer, // one above that
        floating,
        text,
        list,
        object,
    };
    Kind kind = Kind::absent;
    bool boolean = false;
    bool empty = true; // a list or an object without elements
    std::int64_t integer = 0;
    std::uint64_t unsigned_integer = 0;
    double floating = 0.0;
    std::string_view text;
};

Value value_of(const json* value);
// A scalar as parse_json would have made it; null also for absent, a list or an object, whose
// elements a Value does not carry.
json to_json(const Value& value);
bool truthy(const Value& value);
std::optional<std::int64_t> whole_number(const Value& value);
// As as_text below.
std::optional<std::string> as_text(const Value& value);
// The same without a copy where the value is text; `storage` keeps a text that had to be made.
std::optional<std::string_view> text_of(const Value& value, std::string& storage);

// The member `key` of `obj`, or nullptr when obj is not an object or has no such member.
const json* member(const json& obj, std::string_view key);

// Falsy: null, false, 0, empty text, empty list, empty object. Truthy: everything else.
bool truthy(const json& value);
// Truthiness of a member; absent is falsy.
bool truthy(const json& obj, std::string_view key);
// Presence test: nullopt when absent, else the member's truthiness.
std::optional<bool> presence(const json& obj, std::string_view key);
// Strict false: only the JSON value false counts.
bool strict_false(const json& obj, std::string_view key);

// A scalar as text: text itself, integers in decimal, other numbers as JSON writes them,
// booleans as "true"/"false"; null, lists and objects give nullopt.
std::optional<std::string> as_text(const json& value);

// A member as text; `def` when it is absent or not a scalar (a null, a list, an object).
std::string text_with_default(const json& obj, std::string_view key, std::string_view def);
// A member as text; `def` when it is absent or falsy (null, false, 0, empty) or not a scalar.
std::string text_or(const json& obj, std::string_view key, std::string_view def);
// A member as a whole number; `def` when it is absent or not a whole number.
std::int64_t int_with_default(const json& obj, std::string_view key, std::int64_t def);
// An id: nullopt when the member is absent, null or not a whole number.
std::optional<std::int64_t> id(const json& obj, std::string_view key);
// A member that is a list; an empty list when it is absent or not a list.
const json& list(const json& obj, std::string_view key);
// A member that is an object; an empty object when it is absent or not an object.
const json& object(const json& obj, std::string_view key);

// An id in decimal, or NULL_MARKER.
std::string id_text(const std::optional<std::int64_t>& id);

} // namespace jr
} // namespace korvel
