#pragma once
// The records of a tree payload, packed from what simdjson decoded (FastJson) and read member
// by member; a record that is a JSON value already reads the same way.
// Also the decoded tree answer and its records by id, which any thread may make.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include <QMetaType>

#include "api/json_read.h"
#include "core/tree_model.h"

namespace korvel {
class FastJson;
} // namespace korvel

namespace korvel::tree_payload {

// The members that the tree reads of its records.
enum class Field : std::uint8_t {
    // The position of an enumerator is its index into FIELD_NAMES and, in FastTree, into members_
    // and the bits of present_: group_id is 7 in all of them.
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
// FastTree::Record keeps one bit for each field in a 32-bit word, so the count must not pass 32.
// The assertion below takes max_attempts to be the last enumerator.
inline constexpr std::size_t FIELD_COUNT = 22;
static_assert(std::size_t(Field::max_attempts) + 1 == FIELD_COUNT);

// Same order as Field. A std::array accepts too few initialisers and leaves empty names at the
// end, so a new field needs its name added here at the same position.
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
// Same order as List, whose values index this array.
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

// A tree payload's records with the members that the tree reads and nothing else, packed into
// bytes: what the rows and records keep of a tree. The decoded document holds every key of
// every record and several words for each value, about four times as much. Records never
// move once packed, so their texts may be pointed into while the tree lives.
class PackedTree {
public:
    using Handle = const std::uint8_t*; // a record's first byte

    class Record {
    public:
        explicit Record(Handle record);
        jr::Value operator[](Field field) const;
        // The record as parse_json would have made it, its other members aside.
        json to_json() const;

    private:
        std::array<Handle, FIELD_COUNT> members_{};
    };

    // The lists of a payload decoded by FastJson; a member given twice reads as its later
    // value, as in nlohmann's DOM.
    explicit PackedTree(const FastJson& payload);
    PackedTree(const PackedTree&) = delete;
    PackedTree& operator=(const PackedTree&) = delete;
    ~PackedTree() = default;

    template <typename Visit>
    void for_each(List list, Visit&& visit) const
    {
        for (const Handle record : lists_[std::size_t(list)]) {
            visit(record);
        }
    }

    static Record record(Handle handle) { return Record(handle); }

    std::size_t size(List list) const { return lists_[std::size_t(list)].size(); }

private:
    class Packer;

    std::array<std::vector<Handle>, LIST_NAMES.size()> lists_;
    std::vector<std::unique_ptr<std::uint8_t[]>> blocks_;
};

} // namespace korvel::tree_payload

namespace korvel {

// A decoded answer, handed between threads without a deep copy.
using Payload = std::shared_ptr<const nlohmann::json>;

// The tree payload's records by the ids that name them; the first record of an id counts.
// Indexed when made (on the poller's thread, for a tree it decodes); looked up afterwards by
// any thread. A record is made a JSON value on its first lookup, and stays for the next.
class TreeRecords {
public:
    using Packed = tree_payload::PackedTree;

    TreeRecords() = default;
    explicit TreeRecords(std::shared_ptr<const Packed> tree);

    const json* host(const Id& host_id) const;
    const json* plugin(const Id& host_id, const Id& plugin_id) const;
    const json* port(const Id& port_id) const;
    // The record behind a row's Target; null for a group or when the payload lacks it.
    const json* of(const Target& target) const;

private:
    struct PairHash {
        std::size_t operator()(const std::pair<std::int64_t, std::int64_t>& ids) const noexcept
        {
            return std::hash<std::int64_t>()(ids.first) * 31
                   + std::hash<std::int64_t>()(ids.second);
        }
    };
    struct Made;
    void index();
    const json* record(Packed::Handle handle) const;

    std::shared_ptr<const Packed> tree_;
    std::shared_ptr<Made> made_;
    std::unordered_map<std::int64_t, Packed::Handle> hosts_;
    std::unordered_map<std::int64_t, Packed::Handle> ports_;
    std::unordered_map<std::pair<std::int64_t, std::int64_t>, Packed::Handle, PairHash> plugins_;
};

// A tree answer decoded: its rows, and its records by id.
struct DecodedTree {
    std::shared_ptr<const TreeRows> rows;
    std::shared_ptr<const TreeRecords> records;
};

// Decodes a tree answer by parse_json's rules (simdjson's reader, with parse_json's mending);
// raises ApiError when it is not a JSON object. Any thread.
// The answer's text goes once it is parsed, before the rows are made.
DecodedTree decode_tree(RawAnswer answer);

} // namespace korvel

Q_DECLARE_METATYPE(korvel::Payload)
