#pragma once
// A large answer read by simdjson: a fraction of parse_json's time and memory, by the same
// rules. Made for the tree answer, which is read once into rows and then only here and there.

#include <memory>
#include <string_view>

#include <simdjson.h>

#include "api/json_read.h"

namespace korvel {

class FastJson {
public:
    // Null when the text is not JSON by parse_json's rules. What parse_json mends (a bad byte,
    // a number beyond a double, a whole number beyond 64 bits) is mended the same way first.
    static std::shared_ptr<const FastJson> parse(std::string_view text);

    simdjson::dom::element root() const { return document_.root(); }

    FastJson(const FastJson&) = delete;
    FastJson& operator=(const FastJson&) = delete;
    ~FastJson() = default;

private:
    FastJson() = default;
    simdjson::dom::document document_;
};

namespace jr {
// A value as the read forms see it; its text points into the document.
Value value_of(const simdjson::dom::element& value);
// The value as parse_json would have made it (the document's depth is capped by parse).
json to_json(const simdjson::dom::element& value);
} // namespace jr

} // namespace korvel
