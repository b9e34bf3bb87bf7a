#include "api/json_read.h"

#include <limits>

namespace korvel {

namespace {

// A whole number that fits in 64 signed bits; nullopt for every other value.
std::optional<std::int64_t> whole_number(const json& value)
{
    if (value.is_number_unsigned()) {
        const auto number = value.get<std::uint64_t>();
        if (number > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            return std::nullopt;
        }
        return static_cast<std::int64_t>(number);
    }
    if (value.is_number_integer()) {
        return value.get<std::int64_t>();
    }
    return std::nullopt;
}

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
            if (++depth > max_depth) {
                return true;
            }
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return false;
}

} // namespace

std::optional<json> parse_json(std::string_view text, int max_depth)
{
    if (cannot_be_json(text, max_depth)) {
        return std::nullopt;
    }
    try {
        return json::parse(text);
    } catch (const json::exception&) {
        // parse_error for bad syntax or UTF-8, out_of_range for numbers beyond a double
        return std::nullopt;
    }
}

namespace jr {

const json* member(const json& obj, std::string_view key)
{
    if (!obj.is_object()) {
        return nullptr;
    }
    const auto it = obj.find(key);
    return it == obj.end() ? nullptr : &*it;
}

bool truthy(const json& value)
{
    switch (value.type()) {
    case json::value_t::boolean:
        return value.get<bool>();
    case json::value_t::number_integer:
        return value.get<std::int64_t>() != 0;
    case json::value_t::number_unsigned:
        return value.get<std::uint64_t>() != 0;
    case json::value_t::number_float:
        return value.get<double>() != 0.0;
    case json::value_t::string:
        return !value.get_ref<const json::string_t&>().empty();
    case json::value_t::array:
    case json::value_t::object:
    case json::value_t::binary:
        return !value.empty();
    case json::value_t::null:
    case json::value_t::discarded:
        return false;
    }
    return false;
}

bool truthy(const json& obj, std::string_view key)
{
    const json* value = member(obj, key);
    return value != nullptr && truthy(*value);
}

std::optional<bool> presence(const json& obj, std::string_view key)
{
    const json* value = member(obj, key);
    if (value == nullptr) {
        return std::nullopt;
    }
    return truthy(*value);
}

bool strict_false(const json& obj, std::string_view key)
{
    const json* value = member(obj, key);
    return value != nullptr && value->is_boolean() && !value->get<bool>();
}

std::optional<std::string> as_text(const json& value)
{
    if (value.is_string()) {
        return value.get<std::string>();
    }
    if (value.is_number_unsigned()) {
        return std::to_string(value.get<std::uint64_t>());
    }
    if (value.is_number_integer()) {
        return std::to_string(value.get<std::int64_t>());
    }
    if (value.is_number_float() || value.is_boolean()) {
        return value.dump();
    }
    return std::nullopt;
}

std::string text_with_default(const json& obj, std::string_view key, std::string_view def)
{
    const json* value = member(obj, key);
    if (value == nullptr) {
        return std::string(def);
    }
    return as_text(*value).value_or(std::string(def));
}

std::string text_or(const json& obj, std::string_view key, std::string_view def)
{
    const json* value = member(obj, key);
    if (value == nullptr || !truthy(*value)) {
        return std::string(def);
    }
    return as_text(*value).value_or(std::string(def));
}

std::int64_t int_with_default(const json& obj, std::string_view key, std::int64_t def)
{
    const json* value = member(obj, key);
    if (value == nullptr) {
        return def;
    }
    return whole_number(*value).value_or(def);
}

std::optional<std::int64_t> id(const json& obj, std::string_view key)
{
    const json* value = member(obj, key);
    if (value == nullptr) {
        return std::nullopt;
    }
    return whole_number(*value);
}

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

std::string id_text(const std::optional<std::int64_t>& id)
{
    return id ? std::to_string(*id) : std::string(NULL_MARKER);
}

} // namespace jr
} // namespace korvel
