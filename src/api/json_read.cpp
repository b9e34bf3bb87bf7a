#include "api/json_read.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>

namespace korvel {

namespace {

// Whether the text cannot be JSON of at most max_depth levels, found in one pass: lists and
// objects nest deeper (brackets inside strings, escaped quotes included, do not count), or
// it holds a NUL byte, which JSON has no place for and which nlohmann's parser takes for the
// end of the input ("{}\0<html>" would read as {}). Exact for JSON text; the parser refuses
// the rest anyway. Not a parser callback: with one, nlohmann's parser walks the whole
// enclosing list at the end of every object in it, which makes a long list of records
// quadratic.
bool cannot_be_json(std::string_view text, int max_depth)
{
    int depth = 0;
    bool in_string = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\0') {
            return true;
        }
        if (in_string) {
            if (c == '\\') {
                ++i; // the escaped character cannot end the string
            } else if (c == '"') {
                in_string = false;
            }
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            // With max_depth 2, "[[1]]" reaches 2 and passes, while the third bracket of "[[["
            // ends the scan.
            if (++depth > max_depth) {
                return true;
            }
        } else if (c == ']' || c == '}') {
            // May go below zero on text such as "]][[", which the parser refuses at its first
            // bracket.
            --depth;
        }
    }
    return false;
}

// The length of the valid UTF-8 sequence at text[i], or 0 when none starts there.
std::size_t utf8_length(std::string_view text, std::size_t i)
{
    // Reads as 0 past the end. Every range asked for below starts at 0x80 or higher, so a sequence
    // cut off by the end of the text fails without a length check of its own.
    const auto byte = [&](std::size_t at) {
        return at < text.size() ? static_cast<unsigned char>(text[at]) : 0U;
    };
    const unsigned lead = byte(i);
    const auto follows = [&](std::size_t at, unsigned low, unsigned high) {
        return byte(at) >= low && byte(at) <= high;
    };
    if (lead < 0x80) {
        return 1;
    }
    if (lead >= 0xC2 && lead <= 0xDF) {
        return follows(i + 1, 0x80, 0xBF) ? 2 : 0;
    }
    if (lead >= 0xE0 && lead <= 0xEF) {
        // After E0 a lower second byte would be an overlong form, and after ED a higher one would
        // be a surrogate (U+D800 to U+DFFF).
        const unsigned low = lead == 0xE0 ? 0xA0 : 0x80;
        const unsigned high = lead == 0xED ? 0x9F : 0xBF;
        return follows(i + 1, low, high) && follows(i + 2, 0x80, 0xBF) ? 3 : 0;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        // After F0 a lower second byte would be overlong; after F4 a higher one would lie beyond
        // U+10FFFF.
        const unsigned low = lead == 0xF0 ? 0x90 : 0x80;
        const unsigned high = lead == 0xF4 ? 0x8F : 0xBF;
        return follows(i + 1, low, high) && follows(i + 2, 0x80, 0xBF) && follows(i + 3, 0x80, 0xBF)
                   ? 4
                   : 0;
    }
    // Left over are stray continuation bytes (80 to BF), C0 and C1, which could only start
    // overlong forms, and F5 to FF.
    return 0;
}

// The four hex digits of a \u escape at text[at], or nullopt when there are none.
std::optional<unsigned> hex4(std::string_view text, std::size_t at)
{
    if (at + 4 > text.size()) {
        return std::nullopt;
    }
    unsigned value = 0;
    for (std::size_t i = at; i < at + 4; ++i) {
        const char c = text[i];
        unsigned digit = 0;
        if (c >= '0' && c <= '9') {
            digit = static_cast<unsigned>(c - '0');
        } else if (c >= 'a' && c <= 'f') {
            digit = static_cast<unsigned>(c - 'a' + 10);
        } else if (c >= 'A' && c <= 'F') {
            digit = static_cast<unsigned>(c - 'A' + 10);
        } else {
            return std::nullopt;
        }
        value = value * 16 + digit;
    }
    return value;
}

// A whole number (digits, perhaps after a minus) that no 64-bit integer holds.
bool beyond_64_bits(std::string_view number)
{
    const char* const end = number.data() + number.size();
    if (number.front() == '-') {
        std::int64_t value = 0;
        return std::from_chars(number.data(), end, value).ec == std::errc::result_out_of_range;
    }
    std::uint64_t value = 0;
    return std::from_chars(number.data(), end, value).ec == std::errc::result_out_of_range;
}

} // namespace

namespace detail {

// One broken record must not void a whole answer: an invalid UTF-8 byte or a \u escape of half
// a surrogate pair becomes U+FFFD and a number beyond a double becomes null. A whole number
// beyond 64 bits is written as the double that nlohmann reads it as, so that simdjson, which
// refuses it, reads the same. Everything else is left to the parser, so what is not JSON at all
// stays refused. Nullopt when nothing needs mending (the common case: no copy).
std::optional<std::string> mended(std::string_view text)
{
    constexpr std::string_view REPLACEMENT = "\xEF\xBF\xBD";
    std::optional<std::string> out;
    std::size_t copied = 0; // text before this is in `out` already
    const auto replace = [&](std::size_t from, std::size_t to, std::string_view with) {
        if (!out) {
            out.emplace();
            out->reserve(text.size());
        }
        out->append(text.substr(copied, from - copied));
        out->append(with);
        copied = to;
    };
    bool in_string = false;
    for (std::size_t i = 0; i < text.size();) {
        const char c = text[i];
        const std::size_t length = utf8_length(text, i);
        if (length == 0) {
            replace(i, i + 1, REPLACEMENT);
            ++i;
        } else if (in_string) {
            if (c == '\\' && i + 1 < text.size() && text[i + 1] == 'u') {
                // An escape that decodes to no character (half of a surrogate pair) is one
                // more broken byte for the readers, which refuse the whole text for it.
                const std::optional<unsigned> unit = hex4(text, i + 2);
                const bool high = unit && *unit >= 0xD800 && *unit <= 0xDBFF;
                const bool low = unit && *unit >= 0xDC00 && *unit <= 0xDFFF;
                if (high && text.substr(i + 6, 2) == "\\u") {
                    const std::optional<unsigned> next = hex4(text, i + 8);
                    if (next && *next >= 0xDC00 && *next <= 0xDFFF) {
                        i += 12;
                        continue;
                    }
                }
                if (high || low) {
                    replace(i, i + 6, "\\ufffd");
                }
                i += unit ? 6 : 2;
                continue;
            }
            if (c == '\\') {
                i += 1
                     + (i + 1 < text.size() ? std::max<std::size_t>(utf8_length(text, i + 1), 1)
                                            : 0);
                continue;
            }
            in_string = c != '"';
            i += length;
        } else if (c == '"') {
            in_string = true;
            ++i;
        } else if (c == '-' || (c >= '0' && c <= '9')) {
            std::size_t end = i + 1;
            bool plain = true; // digits only: nlohmann reads any of those as a finite number
            while (end < text.size()
                   && std::string_view("0123456789+-.eE").find(text[end])
                          != std::string_view::npos) {
                plain = plain && text[end] >= '0' && text[end] <= '9';
                ++end;
            }
            const std::string_view number = text.substr(i, end - i);
            if ((!plain || number.size() > 300)
                && !std::isfinite(std::strtod(std::string(number).c_str(), nullptr))) {
                replace(i, end, "null");
            } else if (plain && beyond_64_bits(number)) {
                replace(i, end, std::string(number) + ".0");
            }
            i = end;
        } else {
            ++i;
        }
    }
    if (out) {
        out->append(text.substr(copied));
    }
    return out;
}

} // namespace detail

// The view points into `text` when nothing was mended, otherwise into `storage`, which must then
// outlive it. FastJson::parse compares the data pointers to tell the two cases apart, so unmended
// text must not be copied here.
std::optional<std::string_view> text_to_parse(std::string_view text, std::string& storage,
                                              int max_depth)
{
    // Comes first, so that refused text is never scanned for mending or copied.
    if (cannot_be_json(text, max_depth)) {
        return std::nullopt;
    }
    if (std::optional<std::string> fixed = detail::mended(text)) {
        storage = std::move(*fixed);
        return std::string_view(storage);
    }
    return text;
}

std::optional<json> parse_json(std::string_view text, int max_depth)
{
    // Needed only until the parse ends: the resulting json owns its strings.
    std::string storage;
    const std::optional<std::string_view> readable = text_to_parse(text, storage, max_depth);
    if (!readable) {
        return std::nullopt;
    }
    try {
        return json::parse(*readable);
    } catch (const json::exception&) {
        // parse_error for bad syntax
        return std::nullopt;
    }
}

namespace jr {

// The pointer reaches into `obj`. Null means no such key or not an object; a key holding JSON null
// gives a valid pointer, a difference that presence relies on.
const json* member(const json& obj, std::string_view key)
{
    if (!obj.is_object()) {
        return nullptr;
    }
    const auto it = obj.find(key);
    return it == obj.end() ? nullptr : &*it;
}

Value value_of(const json* value)
{
    Value read;
    if (value == nullptr) {
        return read;
    }
    switch (value->type()) {
    case json::value_t::boolean:
        read.kind = Value::Kind::boolean;
        read.boolean = value->get<bool>();
        break;
    case json::value_t::number_integer:
        read.kind = Value::Kind::integer;
        read.integer = value->get<std::int64_t>();
        break;
    // nlohmann's parser stores numbers without a sign as unsigned. Those that fit are turned into
    // signed ones, so 5 becomes an integer and only 9223372036854775808 and up stay unsigned, just
    // as with simdjson.
    case json::value_t::number_unsigned: {
        const auto number = value->get<std::uint64_t>();
        if (number > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            read.kind = Value::Kind::unsigned_integer;
            read.unsigned_integer = number;
        } else {
            read.kind = Value::Kind::integer;
            read.integer = static_cast<std::int64_t>(number);
        }
        break;
    }
    case json::value_t::number_float:
        read.kind = Value::Kind::floating;
        read.floating = value->get<double>();
        break;
    case json::value_t::string:
        read.kind = Value::Kind::text;
        // Taken by reference: a copy would be gone on return and leave the view dangling.
        read.text = value->get_ref<const json::string_t&>();
        break;
    case json::value_t::array:
        read.kind = Value::Kind::list;
        read.empty = value->empty();
        break;
    case json::value_t::object:
        read.kind = Value::Kind::object;
        read.empty = value->empty();
        break;
    case json::value_t::binary: // never made by the parser
        read.kind = Value::Kind::list;
        read.empty = value->empty();
        break;
    case json::value_t::null:
    case json::value_t::discarded:
        read.kind = Value::Kind::null;
        break;
    }
    return read;
}

// Text counts by being non-empty, so "0" and "false" are true.
bool truthy(const Value& value)
{
    switch (value.kind) {
    case Value::Kind::boolean:
        return value.boolean;
    case Value::Kind::integer:
        return value.integer != 0;
    case Value::Kind::unsigned_integer:
        // value_of uses this kind only above the signed range, so it cannot be zero.
        return true;
    case Value::Kind::floating:
        return value.floating != 0.0;
    case Value::Kind::text:
        return !value.text.empty();
    case Value::Kind::list:
    case Value::Kind::object:
        return !value.empty;
    case Value::Kind::absent:
    case Value::Kind::null:
        return false;
    }
    return false;
}

json to_json(const Value& value)
{
    using Kind = Value::Kind;
    switch (value.kind) {
    case Kind::absent:
    case Kind::null:
    case Kind::list:
    case Kind::object:
        break;
    case Kind::boolean:
        return value.boolean;
    case Kind::integer:
        // nlohmann's parser keeps a number without sign as unsigned.
        if (value.integer >= 0) {
            return static_cast<std::uint64_t>(value.integer);
        }
        return value.integer;
    case Kind::unsigned_integer:
        return value.unsigned_integer;
    case Kind::floating:
        return value.floating;
    case Kind::text:
        return std::string(value.text);
    }
    return nullptr;
}

// Nothing is converted: 5.0, "5", true and a number above the signed range all give nullopt.
std::optional<std::int64_t> whole_number(const Value& value)
{
    if (value.kind == Value::Kind::integer) {
        return value.integer;
    }
    return std::nullopt;
}

std::optional<std::string> as_text(const Value& value)
{
    switch (value.kind) {
    case Value::Kind::text:
        return std::string(value.text);
    case Value::Kind::integer:
        return std::to_string(value.integer);
    case Value::Kind::unsigned_integer:
        return std::to_string(value.unsigned_integer);
    case Value::Kind::floating:
        // Written as JSON, so 1.0 reads "1.0" and keeps its fraction.
        return json(value.floating).dump();
    case Value::Kind::boolean:
        return value.boolean ? "true" : "false";
    case Value::Kind::absent:
    case Value::Kind::null:
    case Value::Kind::list:
    case Value::Kind::object:
        return std::nullopt;
    }
    return std::nullopt;
}

// Copies only what is not text already. The view then points into `storage`, so it ends with it
// and with its next reuse.
std::optional<std::string_view> text_of(const Value& value, std::string& storage)
{
    if (value.kind == Value::Kind::text) {
        return value.text;
    }
    if (std::optional<std::string> text = as_text(value)) {
        storage = std::move(*text);
        return std::string_view(storage);
    }
    return std::nullopt;
}

bool truthy(const json& value)
{
    return truthy(value_of(&value));
}

bool truthy(const json& obj, std::string_view key)
{
    const json* value = member(obj, key);
    return value != nullptr && truthy(*value);
}

// Three outcomes: nullopt without the key, false for a key holding null, 0 or "", and true for one
// holding, say, 1.
std::optional<bool> presence(const json& obj, std::string_view key)
{
    const json* value = member(obj, key);
    if (value == nullptr) {
        return std::nullopt;
    }
    return truthy(*value);
}

// Only a literal false counts; 0, null and a missing key do not.
bool strict_false(const json& obj, std::string_view key)
{
    const json* value = member(obj, key);
    return value != nullptr && value->is_boolean() && !value->get<bool>();
}

std::optional<std::string> as_text(const json& value)
{
    return as_text(value_of(&value));
}

// The default stands in for a missing key, null, a list or an object. Empty text stays empty, and
// 0 becomes "0".
std::string text_with_default(const json& obj, std::string_view key, std::string_view def)
{
    std::string storage;
    return std::string(text_of(value_of(member(obj, key)), storage).value_or(def));
}

// Unlike text_with_default, this gives the default for "", 0 and false too. A non-empty list or
// object is truthy but has no text, so it falls to the second default.
std::string text_or(const json& obj, std::string_view key, std::string_view def)
{
    const Value value = value_of(member(obj, key));
    if (!truthy(value)) {
        return std::string(def);
    }
    std::string storage;
    return std::string(text_of(value, storage).value_or(def));
}

std::int64_t int_with_default(const json& obj, std::string_view key, std::int64_t def)
{
    const json* value = member(obj, key);
    if (value == nullptr) {
        return def;
    }
    return whole_number(value_of(value)).value_or(def);
}

std::optional<std::int64_t> id(const json& obj, std::string_view key)
{
    const json* value = member(obj, key);
    return whole_number(value_of(value));
}

// Returns a reference into `obj` or to an empty list that lives as long as the program, so `obj`
// must not be a temporary if the result is kept.
const json& list(const json& obj, std::string_view key)
{
    static const json empty_list = json::array();
    const json* value = member(obj, key);
    return value != nullptr && value->is_array() ? *value : empty_list;
}

const json& object(const json& obj, std::string_view key)
{
    static const json empty_object = json::object();
    const json* value = member(obj, key);
    return value != nullptr && value->is_object() ? *value : empty_object;
}

// Tests whether an id is there, not its value: 0 gives "0".
std::string id_text(const std::optional<std::int64_t>& id)
{
    return id ? std::to_string(*id) : std::string(NULL_MARKER);
}

} // namespace jr
} // namespace korvel
