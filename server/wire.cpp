/*
 * Converts between wire text and values: form bodies and queries into decoded fields, digits into
 * integers, clock readings into text, and JSON into text or leniently read members. Form text is
 * split into pairs first and each half decoded after, and lookups then run over the decoded list.
 * Parsers report malformed input as nullopt, while the JSON readers fall back to nullopt, false or
 * "" when a member is absent or the value is no object. The functions share no state and can be
 * called in any order.
 */
#include "server/wire.h"

#include <ctime>

namespace korvel::sim::detail {

namespace {

int hex_digit(char c)
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// Gives text such as "2024-03-05 07:08:09", with no zone marker, so the caller has to know which
// of the two clocks it asked for.
std::string time_text(Time time, bool local)
{
    const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
    std::tm parts{};
#ifdef _WIN32
    // The Windows functions take the result first and the time second, the reverse of the POSIX
    // ones below.
    if (local) {
        localtime_s(&parts, &seconds);
    } else {
        gmtime_s(&parts, &seconds);
    }
#else
    if (local) {
        localtime_r(&seconds, &parts);
    } else {
        gmtime_r(&seconds, &parts);
    }
#endif
    char buffer[32];
    const std::size_t length = std::strftime(buffer, sizeof buffer, "%Y-%m-%d %H:%M:%S", &parts);
    return std::string(buffer, length);
}

} // namespace

std::optional<std::string> decode_form_component(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '+') {
            out += ' ';
        } else if (c == '%') {
            // Both digits must lie inside the text: "%41" passes at i = 0 (2 < 3) and gives "A",
            // while "%4" is refused.
            if (i + 2 >= text.size()) {
                return std::nullopt;
            }
            const int high = hex_digit(text[i + 1]);
            const int low = hex_digit(text[i + 2]);
            if (high < 0 || low < 0) {
                return std::nullopt;
            }
            out += static_cast<char>(high * 16 + low);
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}

// Keeps fields in order, duplicates included. Empty text gives an empty list, not nullopt; one bad
// escape rejects the whole form.
std::optional<FormFields> parse_form(std::string_view text)
{
    FormFields fields;
    while (!text.empty()) {
        const std::size_t amp = text.find('&');
        const std::string_view pair = text.substr(0, amp);
        text = amp == std::string_view::npos ? std::string_view{} : text.substr(amp + 1);
        // Stray separators are skipped: "a=1&&b" gives ("a", "1") and ("b", "").
        if (pair.empty()) {
            continue;
        }
        const std::size_t eq = pair.find('=');
        // Decoding only after the split keeps an escaped "%26" or "%3D" as data instead of a
        // separator.
        auto name = decode_form_component(pair.substr(0, eq));
        auto value = decode_form_component(eq == std::string_view::npos ? std::string_view{}
                                                                        : pair.substr(eq + 1));
        if (!name || !value) {
            return std::nullopt;
        }
        fields.emplace_back(std::move(*name), std::move(*value));
    }
    return fields;
}

// The first field of that name wins; a field present without a value gives "", distinct from
// nullopt.
std::optional<std::string> form_value(const FormFields& fields, std::string_view name)
{
    for (const auto& [field, value] : fields) {
        if (field == name) {
            return value;
        }
    }
    return std::nullopt;
}

std::optional<std::int64_t> parse_decimal(std::string_view text)
{
    // Eighteen digits always fit in 63 bits, so the loop below can't overflow. "0" is accepted,
    // but "007" is not, nor is a sign.
    if (text.empty() || text.size() > 18 || (text.size() > 1 && text.front() == '0')) {
        return std::nullopt;
    }
    std::int64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        value = value * 10 + (c - '0');
    }
    return value;
}

std::string local_time_text(Time time)
{
    return time_text(time, true);
}

std::string utc_time_text(Time time)
{
    return time_text(time, false);
}

// Folds ASCII and the Latin-1 letters in UTF-8, leaving other characters and the byte length
// unchanged.
std::string fold_case(std::string_view text)
{
    std::string out(text);
    for (std::size_t i = 0; i < out.size(); ++i) {
        const auto c = static_cast<unsigned char>(out[i]);
        if (c >= 'A' && c <= 'Z') {
            out[i] = static_cast<char>(c + ('a' - 'A'));
        } else if (c == 0xC3 && i + 1 < out.size()) {
            // U+00C0..U+00DE are the capitals of U+00E0..U+00FE, except U+00D7 (×).
            const auto next = static_cast<unsigned char>(out[i + 1]);
            // É is C3 89 and becomes C3 A9, é. The bound 0x9E leaves out ß (C3 9F), which has no
            // capital in this range.
            if (next >= 0x80 && next <= 0x9E && next != 0x97) {
                out[i + 1] = static_cast<char>(next + 0x20);
            }
            // Steps over the second byte, which has been dealt with as part of the pair.
            ++i;
        }
    }
    return out;
}

std::string json_text(const nlohmann::json& value)
{
    // With the replace handler, invalid UTF-8 in a string comes out as U+FFFD; the default handler
    // would throw.
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::optional<std::int64_t> int_member(const nlohmann::json& object, const char* key)
{
    if (!object.is_object()) {
        return std::nullopt;
    }
    const auto it = object.find(key);
    // A float is refused even when whole, so 3.0 gives nullopt.
    if (it == object.end() || !it->is_number_integer()) {
        return std::nullopt;
    }
    return it->get<std::int64_t>();
}

// Non-zero numbers and non-empty strings, arrays and objects count as true, so the string "0" is
// true and the number 0 is false.
bool truthy_member(const nlohmann::json& object, const char* key)
{
    if (!object.is_object()) {
        return false;
    }
    const auto it = object.find(key);
    if (it == object.end()) {
        return false;
    }
    switch (it->type()) {
    case nlohmann::json::value_t::boolean:
        return it->get<bool>();
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned:
    case nlohmann::json::value_t::number_float:
        return it->get<double>() != 0.0;
    case nlohmann::json::value_t::string:
        return !it->get_ref<const std::string&>().empty();
    case nlohmann::json::value_t::array:
    case nlohmann::json::value_t::object:
        return !it->empty();
    case nlohmann::json::value_t::null:
    case nlohmann::json::value_t::discarded:
    case nlohmann::json::value_t::binary:
        return false;
    }
    return false;
}

std::string text_member(const nlohmann::json& object, const char* key)
{
    if (!object.is_object()) {
        return {};
    }
    const auto it = object.find(key);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string{};
}

} // namespace korvel::sim::detail
