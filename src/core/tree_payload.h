#pragma once
// The records of a tree payload as simdjson decoded it (FastJson), read member by member; a
// record that is a JSON value already reads the same way.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "api/json_fast.h"
#include "api/json_read.h"

namespace korvel::tree_payload {

// The members that the tree reads of its records.
enum class Field : std::uint8_t {
    id,
    name,
    status,
    parent_id,
    dnd,
    has_dnd,
    has_acked,
    group_id,
    address,
    handled,
    host_id,
    plugin_id,
    port_id,
    output_text,
    last_success_at,
    collected_at,
    acknowledged,
    acknowledged_by_name,
    suppressed_reason,
    hard,
    consecutive_failures,
    max_attempts,
};
inline constexpr std::size_t FIELD_COUNT = 22;
static_assert(std::size_t(Field::max_attempts) + 1 == FIELD_COUNT);

inline constexpr std::array<std::string_view, FIELD_COUNT> FIELD_NAMES{"id",
                                                                       "name",
                                                                       "status",
                                                                       "parent_id",
                                                                       "dnd",
                                                                       "has_dnd",
                                                                       "has_acked",
                                                                       "group_id",
                                                                       "address",
                                                                       "handled",
                                                                       "host_id",
                                                                       "plugin_id",
                                                                       "port_id",
                                                                       "output_text",
                                                                       "last_success_at",
                                                                       "collected_at",
                                                                       "acknowledged",
                                                                       "acknowledged_by_name",
                                                                       "suppressed_reason",
                                                                       "hard",
                                                                       "consecutive_failures",
                                                                       "max_attempts"};

// The top-level lists.
enum class List : std::uint8_t { groups, hosts, plugins, ports };
inline constexpr std::array<std::string_view, 4> LIST_NAMES{"groups", "hosts", "plugins", "ports"};

// One record as a JSON value (the problem list's records of checks and ports).
class JsonRecord {
public:
    explicit JsonRecord(const json* record) : record_(record) {}
    jr::Value operator[](Field field) const
    {
        return jr::value_of(jr::member(*record_, FIELD_NAMES[std::size_t(field)]));
    }

private:
    const json* record_;
};

// A payload decoded by FastJson. A member given twice reads as its later value, as in
// nlohmann's DOM.
class FastTree {
public:
    using Handle = simdjson::dom::element;

    class Record {
    public:
        explicit Record(const Handle& record);
        jr::Value operator[](Field field) const
        {
            const auto bit = std::uint32_t(1) << unsigned(field);
            return (present_ & bit) != 0 ? jr::value_of(members_[std::size_t(field)]) : jr::Value{};
        }

    private:
        std::array<simdjson::dom::element, FIELD_COUNT> members_;
        std::uint32_t present_ = 0;
    };

    explicit FastTree(const FastJson& payload);

    template <typename Visit>
    void for_each(List list, Visit&& visit) const
    {
        const std::size_t at = std::size_t(list);
        if (!present_[at] || lists_[at].type() != simdjson::dom::element_type::ARRAY) {
            return;
        }
        const simdjson::dom::array elements = lists_[at].get_array().value_unsafe();
        for (const simdjson::dom::element element : elements) {
            visit(element);
        }
    }

    static Record record(const Handle& handle) { return Record(handle); }

    // A guess for very long lists (simdjson counts up to 2^24 - 1).
    std::size_t size(List list) const
    {
        const std::size_t at = std::size_t(list);
        if (!present_[at] || lists_[at].type() != simdjson::dom::element_type::ARRAY) {
            return 0;
        }
        return lists_[at].get_array().value_unsafe().size();
    }

private:
    std::array<Handle, 4> lists_;
    std::array<bool, 4> present_{};
};

} // namespace korvel::tree_payload
