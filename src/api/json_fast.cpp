#include "api/json_fast.h"

#include <cstdint>
#include <limits>
#include <string>

namespace korvel {

std::shared_ptr<const FastJson> FastJson::parse(std::string_view text)
{
    std::string storage;
    const std::optional<std::string_view> readable = text_to_parse(text, storage);
    if (!readable) {
        return nullptr;
    }
    std::shared_ptr<FastJson> parsed(new FastJson);
    // A parser of its own each time: its buffers, several times the text, go when it does.
    simdjson::dom::parser parser;
    simdjson::dom::element root;
    if (parser.parse_into_document(parsed->document_, readable->data(), readable->size()).get(root)
        != simdjson::SUCCESS) {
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
    case Type::NULL_VALUE:
        return nullptr;
    case Type::BOOL:
        return value.get_bool().value_unsafe();
    case Type::INT64: {
        // nlohmann's parser keeps a number without sign as unsigned.
        const std::int64_t number = value.get_int64().value_unsafe();
        if (number >= 0) {
            return static_cast<std::uint64_t>(number);
        }
        return number;
    }
    case Type::UINT64:
        return value.get_uint64().value_unsafe();
    case Type::DOUBLE:
        return value.get_double().value_unsafe();
    case Type::STRING:
        return std::string(value.get_string().value_unsafe());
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
    }
    return nullptr;
}

} // namespace jr
} // namespace korvel
