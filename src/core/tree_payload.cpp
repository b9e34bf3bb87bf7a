/*
 * Sorts the members of simdjson objects into the fields and lists that a tree reads. A table built
 * at compile time groups the field names by length, so a key is compared only with names as long
 * as itself. Both constructors walk their object once and note which members were found; the
 * accessors in the header rely on those notes.
 */
#include "core/tree_payload.h"

namespace korvel::tree_payload {

namespace {

constexpr std::size_t LONGEST_NAME = 20;
constexpr std::size_t PER_LENGTH = 6; // no length is shared by more names
constexpr std::uint8_t NONE = 0xFF;

// The fields by the length of their names: a record's keys are matched without a walk over
// every name.
using ByLength = std::array<std::array<std::uint8_t, PER_LENGTH>, LONGEST_NAME + 1>;

constexpr ByLength by_length()
{
    ByLength table{};
    for (auto& names : table) {
        names.fill(NONE);
    }
    for (std::size_t field = 0; field < FIELD_COUNT; ++field) {
        auto& names = table[FIELD_NAMES[field].size()];
        std::size_t slot = 0;
        // Five names have length 7, so the sixth slot of that row stays NONE; a seventh name of
        // one length would index past the row and stop the build, as BY_LENGTH is a constant
        // expression.
        while (names[slot] != NONE) {
            ++slot;
        }
        names[slot] = std::uint8_t(field);
    }
    return table;
}

constexpr ByLength BY_LENGTH = by_length();

std::uint8_t field_of(std::string_view key)
{
    if (key.size() > LONGEST_NAME) {
        return NONE;
    }
    // An empty key meets NONE in the first slot, so key[0] is not read for it.
    for (const std::uint8_t field : BY_LENGTH[key.size()]) {
        if (field == NONE) {
            break;
        }
        const std::string_view name = FIELD_NAMES[field];
        if (name[0] == key[0] && name == key) {
            return field;
        }
    }
    return NONE;
}

} // namespace

FastTree::Record::Record(const Handle& record)
{
    // Anything but an object leaves present_ at 0, and every field then reads as a default value.
    if (record.type() != simdjson::dom::element_type::OBJECT) {
        return;
    }
    const simdjson::dom::object members = record.get_object().value_unsafe();
    for (const simdjson::dom::key_value_pair member : members) {
        const std::uint8_t field = field_of(member.key);
        if (field != NONE) {
            members_[field] = member.value; // a later one replaces an earlier one
            present_ |= std::uint32_t(1) << field;
        }
    }
}

FastTree::FastTree(const FastJson& payload)
{
    const simdjson::dom::element root = payload.root();
    if (root.type() != simdjson::dom::element_type::OBJECT) {
        return;
    }
    const simdjson::dom::object members = root.get_object().value_unsafe();
    for (const simdjson::dom::key_value_pair member : members) {
        for (std::size_t list = 0; list < LIST_NAMES.size(); ++list) {
            if (member.key == LIST_NAMES[list]) {
                lists_[list] = member.value;
                present_[list] = true;
            }
        }
    }
}

} // namespace korvel::tree_payload
