#include "api/json_fast.h"

#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>
#include <string>

namespace korvel {

namespace {

// Texts up to this size reuse a kept parser, whose buffers, several times the longest
// text, save the time that fresh pages cost. A larger text (a large tree) gets a parser of its
// own, freed when done, so that those buffers are not kept.
constexpr std::size_t REUSED_UP_TO = std::size_t(4) << 20;

// Counts depth at least as parse_json does (a value in an object one level deeper), so it
// never reads deeper than that.
constexpr std::size_t SHALLOW = MAX_JSON_DEPTH;
// For a text whose depth parse_json's own guard has measured already: deep enough for any
// such text, as simdjson counts.
constexpr std::size_t MEASURED = 2 * std::size_t(MAX_JSON_DEPTH);

struct Parser {
    explicit Parser(std::size_t max_depth)
        : ready(parser.allocate(0, max_depth) == simdjson::SUCCESS)
    {}
    simdjson::dom::parser parser;
    bool ready;
};

// One kept parser of each depth, lent to one parse at a time; a parse while it is out gets a
// parser of its own. Not a thread_local one: with mingw-w64's emulated thread storage, a
// thread_local object's destructor runs after its storage was freed at the thread's end, and
// that fault leaves the thread-key table locked, so that the program does not end.
class KeptParsers {
public:
    std::unique_ptr<Parser> take(std::size_t max_depth)
    {
        {
            const std::lock_guard lock(mutex_);
            if (std::unique_ptr<Parser>& kept = slot(max_depth)) {
                return std::move(kept);
            }
        }
        return std::make_unique<Parser>(max_depth);
    }

    void give_back(std::unique_ptr<Parser> parser, std::size_t max_depth)
    {
        const std::lock_guard lock(mutex_);
        if (std::unique_ptr<Parser>& kept = slot(max_depth); !kept) {
            kept = std::move(parser);
        }
    }

private:
    std::unique_ptr<Parser>& slot(std::size_t max_depth)
    {
        return max_depth == SHALLOW ? shallow_ : measured_;
    }

    std::mutex mutex_;
    std::unique_ptr<Parser> shallow_;
    std::unique_ptr<Parser> measured_;
};

bool parse_into(simdjson::dom::document& document, std::string_view text, std::size_t max_depth)
{
    const auto parse = [&](Parser& reader) {
        simdjson::dom::element root;
        return reader.ready
               && reader.parser.parse_into_document(document, text.data(), text.size()).get(root)
                      == simdjson::SUCCESS;
    };
    if (text.size() > REUSED_UP_TO) {
        Parser own(max_depth);
        return parse(own);
    }
    static KeptParsers kept;
    std::unique_ptr<Parser> reader = kept.take(max_depth);
    const bool parsed = parse(*reader);
    kept.give_back(std::move(reader), max_depth);
    return parsed;
}

} // namespace

std::shared_ptr<const FastJson> FastJson::parse(std::string_view text)
{
    // simdjson refuses everything that parse_json refuses or mends: a NUL byte, invalid
    // UTF-8, a number beyond a double or a whole number beyond 64 bits, nesting beyond
    // MAX_JSON_DEPTH. So a text that it reads as it is needs none of parse_json's guards, and
    // only one that it refuses is looked at, through parse_json's guards and mending.
    std::shared_ptr<FastJson> parsed(new FastJson);
    if (parse_into(parsed->document_, text, SHALLOW)) {
        return parsed;
    }
    std::string storage;
    const std::optional<std::string_view> readable = text_to_parse(text, storage);
    if (!readable || !parse_into(parsed->document_, *readable, MEASURED)) {
        return nullptr;
    }
    return parsed;
}

namespace jr {

Value value_of(const simdjson::dom::element& value)
{
    using Type = simdjson::dom::element_type;
    Value read;
    switch (value.type()) {
    case Type::NULL_VALUE:
        read.kind = Value::Kind::null;
        break;
    case Type::BOOL:
        read.kind = Value::Kind::boolean;
        read.boolean = value.get_bool().value_unsafe();
        break;
    case Type::INT64:
        read.kind = Value::Kind::integer;
        read.integer = value.get_int64().value_unsafe();
        break;
    case Type::UINT64:
        // simdjson makes an unsigned value only of a number above the signed range.
        read.kind = Value::Kind::unsigned_integer;
        read.unsigned_integer = value.get_uint64().value_unsafe();
        break;
    case Type::DOUBLE:
        read.kind = Value::Kind::floating;
        read.floating = value.get_double().value_unsafe();
        break;
    case Type::STRING:
        read.kind = Value::Kind::text;
        read.text = value.get_string().value_unsafe();
        break;
    case Type::ARRAY: {
        read.kind = Value::Kind::list;
        const simdjson::dom::array list = value.get_array().value_unsafe();
        read.empty = list.begin() == list.end();
        break;
    }
    case Type::OBJECT: {
        read.kind = Value::Kind::object;
        const simdjson::dom::object object = value.get_object().value_unsafe();
        read.empty = object.begin() == object.end();
        break;
    }
    }
    return read;
}

json to_json(const simdjson::dom::element& value)
{
    using Type = simdjson::dom::element_type;
    switch (value.type()) {
    case Type::ARRAY: {
        json list = json::array();
        const simdjson::dom::array elements = value.get_array().value_unsafe();
        for (const simdjson::dom::element element : elements) {
            list.push_back(to_json(element));
        }
        return list;
    }
    case Type::OBJECT: {
        json object = json::object();
        const simdjson::dom::object fields = value.get_object().value_unsafe();
        // A key given twice: the later value, as nlohmann's parser keeps it.
        for (const simdjson::dom::key_value_pair field : fields) {
            object[std::string(field.key)] = to_json(field.value);
        }
        return object;
    }
    default:
        return to_json(value_of(value));
    }
}

} // namespace jr
} // namespace korvel
