/*
 * Turns a tree answer into compact packed records and serves them by id as JSON values.
 * decode_tree parses the body, hands the document to PackedTree, and lets the document go before
 * rows and records are made over the one shared tree. Packer writes every record of the four lists
 * as bytes; Record walks those bytes once to find where each value starts and decodes a value only
 * when it is asked for. TreeRecords maps ids to packed records and makes a JSON value on first
 * lookup, under a mutex shared by its copies. Writing, reading and skipping a value must agree on
 * the same byte layout.
 */
#include "core/tree_payload.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>

#include "api/json_fast.h"

namespace korvel::tree_payload {

namespace {

// The length of "acknowledged_by_name" and "consecutive_failures". A longer field name would index
// past the table in by_length, which stops the build, as the table is made at compile time.
constexpr std::size_t LONGEST_NAME = 20;
// Length 7 has the most names, five: has_dnd, address, handled, host_id and port_id.
constexpr std::size_t PER_LENGTH = 6; // no length is shared by more names
constexpr std::uint8_t NONE = 0xFF;

// The fields by the length of their names: a record's keys are matched without a walk over
// every name.
using ByLength = std::array<std::array<std::uint8_t, PER_LENGTH>, LONGEST_NAME + 1>;

// Row 7 comes out as 5, 8, 9, 10, 12, NONE: field numbers in ascending order, with NONE filling
// the rest, so a reader may stop at the first NONE.
constexpr ByLength by_length()
{
    ByLength table{};
    for (auto& names : table) {
        names.fill(NONE);
    }
    for (std::size_t field = 0; field < FIELD_COUNT; ++field) {
        auto& names = table[FIELD_NAMES[field].size()];
        std::size_t slot = 0;
        // The search for a free slot has no bound of its own: a seventh name of one length would
        // read past the row and fail the constant evaluation.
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
    // This check must come before the table is indexed, since keys come from the payload and can
    // have any length.
    if (key.size() > LONGEST_NAME) {
        return NONE;
    }
    for (const std::uint8_t field : BY_LENGTH[key.size()]) {
        // An empty key ends here, because row 0 holds nothing but NONE; key[0] below is therefore
        // read only for keys with at least one character.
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

// How a member's value is packed: the tag, then what it needs.
enum class Tag : std::uint8_t {
    // The number of each tag is the byte that is stored. A new tag needs a case in Packer::put,
    // take_value and skip_value alike, or every member behind it in the record is misread.
    null,
    no,
    yes,
    integer,          // zigzag varint
    unsigned_integer, // varint; only above the signed range
    floating,         // 8 bytes
    text,             // varint length, the bytes
    list,             // varint length, the value as JSON text
    object,           // the same
};

// Records are packed into blocks of this size; a larger record gets a block of its own.
constexpr std::size_t BLOCK_SIZE = std::size_t(1) << 20;

// Seven bits to a byte, lowest first, with the high bit set on all but the last byte: 300 becomes
// 0xAC 0x02. Zero still takes one byte.
void put_varint(std::vector<std::uint8_t>& out, std::uint64_t value)
{
    while (value >= 0x80) {
        out.push_back(std::uint8_t(value | 0x80));
        value >>= 7;
    }
    out.push_back(std::uint8_t(value));
}

// Expects bytes that put_varint wrote, as nothing but a clear high bit ends the loop. A 64-bit
// value takes at most ten bytes, so the shift goes no higher than 63. For 0xAC 0x02 it gives 0x2C
// + (2 << 7) = 300.
std::uint64_t take_varint(PackedTree::Handle& at)
{
    std::uint64_t value = 0;
    for (unsigned shift = 0;; shift += 7) {
        const std::uint8_t byte = *at++;
        value |= std::uint64_t(byte & 0x7F) << shift;
        if ((byte & 0x80) == 0) {
            return value;
        }
    }
}

void put_text(std::vector<std::uint8_t>& out, std::string_view text)
{
    put_varint(out, text.size());
    out.insert(out.end(), text.begin(), text.end());
}

// The view points into the tree's block, without a copy or a terminating zero, so it is valid only
// while the PackedTree lives.
std::string_view take_text(PackedTree::Handle& at)
{
    const std::size_t size = take_varint(at);
    const std::string_view text(reinterpret_cast<const char*>(at), size);
    at += size;
    return text;
}

// The value of a member whose tag `at` points to, read as value_of reads the decoded one;
// `at` is left behind the value.
jr::Value take_value(PackedTree::Handle& at)
{
    using Kind = jr::Value::Kind;
    jr::Value value;
    const Tag tag = Tag(*at++);
    switch (tag) {
    case Tag::null:
        value.kind = Kind::null;
        break;
    case Tag::no:
    case Tag::yes:
        value.kind = Kind::boolean;
        value.boolean = tag == Tag::yes;
        break;
    case Tag::integer: {
        const std::uint64_t zigzag = take_varint(at);
        value.kind = Kind::integer;
        // Undoes the zigzag of Packer::put: the lowest bit is the sign, the rest the magnitude. 6
        // gives 3 ^ 0 = 3, and 5 gives 2 ^ -1 = -3.
        value.integer = std::int64_t(zigzag >> 1) ^ -std::int64_t(zigzag & 1);
        break;
    }
    case Tag::unsigned_integer:
        value.kind = Kind::unsigned_integer;
        value.unsigned_integer = take_varint(at);
        break;
    case Tag::floating:
        value.kind = Kind::floating;
        // Copied rather than read through a double pointer, because values lie back to back and
        // `at` need not be aligned for a double.
        std::memcpy(&value.floating, at, sizeof value.floating);
        at += sizeof value.floating;
        break;
    case Tag::text:
        value.kind = Kind::text;
        value.text = take_text(at);
        break;
    case Tag::list:
    case Tag::object:
        value.kind = tag == Tag::list ? Kind::list : Kind::object;
        value.text = take_text(at); // "[]" and "{}" are the empty ones
        // Two characters mean empty only because the text was dumped without whitespace; the
        // shortest list with an element, such as "[1]", has three.
        value.empty = value.text.size() == 2;
        break;
    }
    return value;
}

// A packed value as parse_json would have made it.
json json_of(const jr::Value& value)
{
    // A list or object was packed as JSON text and has to be parsed again; the other kinds hold
    // their value directly.
    const bool nested =
        value.kind == jr::Value::Kind::list || value.kind == jr::Value::Kind::object;
    return nested ? json::parse(value.text) : jr::to_json(value);
}

// Leaves `at` behind the value whose tag it points to, reading no more than it must.
void skip_value(PackedTree::Handle& at)
{
    switch (Tag(*at++)) {
    case Tag::null:
    case Tag::no:
    case Tag::yes:
        break;
    case Tag::integer:
    case Tag::unsigned_integer:
        // The step is in the condition, so the last byte, the one with the high bit clear, is
        // passed over too.
        while ((*at++ & 0x80) != 0) {
        }
        break;
    case Tag::floating:
        at += sizeof(double);
        break;
    case Tag::text:
    case Tag::list:
    case Tag::object: {
        const std::size_t size = take_varint(at);
        at += size;
        break;
    }
    }
}

} // namespace

// Packs records into blocks that never move.
class PackedTree::Packer {
public:
    explicit Packer(PackedTree& tree) : tree_(tree) {}

    // Layout: the number of members, then for each a field byte, a tag and the value, in Field
    // order whatever the order of the keys. {"name":"a","id":3} becomes 2, then 0 3 6 (id,
    // integer, zigzag of 3), then 1 6 1 97 (name, text, length 1, "a"). A record that is not an
    // object is packed as a lone 0, so it keeps its place in the list but has no members.
    Handle pack(const simdjson::dom::element& record)
    {
        std::array<simdjson::dom::element, FIELD_COUNT> members;
        // One bit for each field; the 22 fields fit, but more than 32 would need a wider type here
        // and in the shifts below.
        std::uint32_t present = 0;
        if (record.type() == simdjson::dom::element_type::OBJECT) {
            const simdjson::dom::object object = record.get_object().value_unsafe();
            for (const simdjson::dom::key_value_pair member : object) {
                const std::uint8_t field = field_of(member.key);
                if (field != NONE) {
                    members[field] = member.value; // a later one replaces an earlier one
                    present |= std::uint32_t(1) << field;
                }
            }
        }
        // Starts the record afresh while keeping the buffer's capacity from earlier records. The
        // count is written first because the reader has no end mark to go by.
        scratch_.assign(1, std::uint8_t(std::popcount(present)));
        for (std::size_t field = 0; field < FIELD_COUNT; ++field) {
            if ((present & (std::uint32_t(1) << field)) != 0) {
                scratch_.push_back(std::uint8_t(field));
                put(members[field]);
            }
        }
        return keep();
    }

private:
    void put(const simdjson::dom::element& value)
    {
        using Type = simdjson::dom::element_type;
        const auto tag = [this](Tag packed) { scratch_.push_back(std::uint8_t(packed)); };
        switch (value.type()) {
        case Type::NULL_VALUE:
            tag(Tag::null);
            break;
        case Type::BOOL:
            tag(value.get_bool().value_unsafe() ? Tag::yes : Tag::no);
            break;
        case Type::INT64: {
            const std::int64_t number = value.get_int64().value_unsafe();
            tag(Tag::integer);
            // Zigzag keeps small negative numbers short: -3 becomes 5 and 3 becomes 6, one byte
            // each, where a plain -3 would take ten. The left shift is done unsigned so that large
            // values cannot overflow.
            put_varint(scratch_, (std::uint64_t(number) << 1) ^ std::uint64_t(number >> 63));
            break;
        }
        case Type::UINT64:
            tag(Tag::unsigned_integer);
            put_varint(scratch_, value.get_uint64().value_unsafe());
            break;
        case Type::DOUBLE: {
            const double number = value.get_double().value_unsafe();
            tag(Tag::floating);
            const auto* bytes = reinterpret_cast<const std::uint8_t*>(&number);
            scratch_.insert(scratch_.end(), bytes, bytes + sizeof number);
            break;
        }
        case Type::STRING:
            tag(Tag::text);
            put_text(scratch_, value.get_string().value_unsafe());
            break;
        case Type::ARRAY:
        case Type::OBJECT:
            // No member that the tree reads is meant to be one: kept whole, read rarely.
            tag(value.type() == Type::ARRAY ? Tag::list : Tag::object);
            // Indent -1 gives text without whitespace, on which take_value's test for emptiness
            // rests. The replace handler puts a substitute for invalid UTF-8 where the default
            // would throw.
            put_text(scratch_,
                     jr::to_json(value).dump(-1, ' ', false, json::error_handler_t::replace));
            break;
        }
    }

    // Copies the finished record out of scratch_ and returns its first byte as the handle. A
    // record is never split over two blocks, as readers walk it with one pointer.
    Handle keep()
    {
        // True for the very first record too, as left_ starts at 0 and a record has at least its
        // count byte. What was left of the previous block stays unused.
        if (scratch_.size() > left_) {
            const std::size_t size = std::max(BLOCK_SIZE, scratch_.size());
            // Growing blocks_ moves the owning pointers but not the arrays they own, so handles
            // given out earlier stay valid.
            tree_.blocks_.push_back(std::make_unique_for_overwrite<std::uint8_t[]>(size));
            free_ = tree_.blocks_.back().get();
            left_ = size;
        }
        std::uint8_t* kept = free_;
        std::memcpy(kept, scratch_.data(), scratch_.size());
        free_ += scratch_.size();
        left_ -= scratch_.size();
        return kept;
    }

    PackedTree& tree_;
    std::vector<std::uint8_t> scratch_;
    // The next unused byte of the newest block, with left_ bytes from there to its end. The block
    // itself belongs to the tree, so the packer can go once packing is done.
    std::uint8_t* free_ = nullptr;
    std::size_t left_ = 0;
};

// Picks the lists first and packs them afterwards, so a list that a later one replaces costs no
// packed bytes. A payload that is not an object leaves all lists empty.
PackedTree::PackedTree(const FastJson& payload)
{
    const simdjson::dom::element root = payload.root();
    if (root.type() != simdjson::dom::element_type::OBJECT) {
        return;
    }
    // A list given twice: the later one, as nlohmann's DOM keeps it.
    std::array<std::optional<simdjson::dom::element>, LIST_NAMES.size()> lists;
    const simdjson::dom::object members = root.get_object().value_unsafe();
    for (const simdjson::dom::key_value_pair member : members) {
        for (std::size_t list = 0; list < LIST_NAMES.size(); ++list) {
            if (member.key == LIST_NAMES[list]) {
                lists[list] = member.value;
            }
        }
    }
    Packer packer(*this);
    for (std::size_t list = 0; list < LIST_NAMES.size(); ++list) {
        // The last value given counts even when it is no array: "hosts" given as an array and then
        // as null reads as no hosts.
        if (!lists[list] || lists[list]->type() != simdjson::dom::element_type::ARRAY) {
            continue;
        }
        const simdjson::dom::array records = lists[list]->get_array().value_unsafe();
        lists_[list].reserve(records.size());
        for (const simdjson::dom::element record : records) {
            lists_[list].push_back(packer.pack(record));
        }
    }
}

// Notes the position of each value's tag in one walk, stepping over the values without decoding
// them. The handle must come from a PackedTree that is still alive, since the bytes are read
// without bounds.
PackedTree::Record::Record(Handle record)
{
    const std::size_t count = *record++;
    for (std::size_t member = 0; member < count; ++member) {
        const std::size_t field = *record++;
        members_[field] = record;
        skip_value(record);
    }
}

jr::Value PackedTree::Record::operator[](Field field) const
{
    Handle at = members_[std::size_t(field)];
    // A member that the record lacked has a null position and gives a default Value; a JSON null
    // was packed with a tag of its own, so the two stay distinct.
    return at == nullptr ? jr::Value{} : take_value(at);
}

json PackedTree::Record::to_json() const
{
    json record = json::object();
    for (std::size_t field = 0; field < FIELD_COUNT; ++field) {
        if (const jr::Value value = (*this)[Field(field)]; value.kind != jr::Value::Kind::absent) {
            record[std::string(FIELD_NAMES[field])] = json_of(value);
        }
    }
    return record;
}

} // namespace korvel::tree_payload

namespace korvel {

// ---- TreeRecords ----

struct TreeRecords::Made {
    // The poller's thread joins problems with the records while the GUI thread reads them
    // for tooltips. Nodes stay where they are: a record once made is read without the lock.
    std::mutex mutex;
    // Keyed by the address of the packed record. Entries are never erased or changed, so a pointer
    // to one stays good as long as this map does.
    std::unordered_map<Packed::Handle, json> records;
};

// made_ is shared by copies of this object, so they fill and use one cache. A default-made object
// has no made_, but its id maps are empty too, so no lookup gets as far as record().
TreeRecords::TreeRecords(std::shared_ptr<const Packed> tree)
    : tree_(std::move(tree)), made_(std::make_shared<Made>())
{
    if (tree_) {
        index();
    }
}

// Leaves out records whose ids whole_number cannot give, so they cannot be looked up later.
// try_emplace keeps the handle already there when an id comes again. Groups are not indexed.
void TreeRecords::index()
{
    using tree_payload::Field;
    using tree_payload::List;
    using Handle = Packed::Handle;
    const auto id = [](const auto& record, Field field) { return jr::whole_number(record[field]); };
    tree_->for_each(List::hosts, [&](Handle handle) {
        if (const Id host_id = id(Packed::record(handle), Field::id)) {
            hosts_.try_emplace(*host_id, handle);
        }
    });
    tree_->for_each(List::plugins, [&](Handle handle) {
        const auto record = Packed::record(handle);
        const Id host_id = id(record, Field::host_id);
        const Id plugin_id = id(record, Field::plugin_id);
        if (host_id && plugin_id) {
            plugins_.try_emplace({*host_id, *plugin_id}, handle);
        }
    });
    tree_->for_each(List::ports, [&](Handle handle) {
        const auto record = Packed::record(handle);
        const Id port_id = id(record, Field::port_id);
        // The port's own id is the whole key, yet a port without a usable host id is left out as
        // well.
        if (port_id && id(record, Field::host_id)) {
            ports_.try_emplace(*port_id, handle);
        }
    });
}

const json* TreeRecords::record(Packed::Handle handle) const
{
    // Held over both the search and the making, so two threads asking for the same record get the
    // same JSON value and it is built once.
    const std::lock_guard lock(made_->mutex);
    auto found = made_->records.find(handle);
    if (found == made_->records.end()) {
        found = made_->records.emplace(handle, Packed::record(handle).to_json()).first;
    }
    return &found->second;
}

const json* TreeRecords::host(const Id& host_id) const
{
    // An id that is not set takes the same path as an unknown one and gives null.
    const auto found = host_id ? hosts_.find(*host_id) : hosts_.end();
    return found == hosts_.end() ? nullptr : record(found->second);
}

const json* TreeRecords::plugin(const Id& host_id, const Id& plugin_id) const
{
    if (!host_id || !plugin_id) {
        return nullptr;
    }
    const auto found = plugins_.find({*host_id, *plugin_id});
    return found == plugins_.end() ? nullptr : record(found->second);
}

const json* TreeRecords::port(const Id& port_id) const
{
    const auto found = port_id ? ports_.find(*port_id) : ports_.end();
    return found == ports_.end() ? nullptr : record(found->second);
}

const json* TreeRecords::of(const Target& target) const
{
    switch (target.kind) {
    case TargetKind::host:
        return host(target.host_id);
    case TargetKind::plugin:
        return plugin(target.host_id, target.plugin_id);
    case TargetKind::port:
        return port(target.port_id);
    case TargetKind::group:
        break;
    }
    return nullptr;
}

DecodedTree decode_tree(RawAnswer answer)
{
    std::shared_ptr<const tree_payload::PackedTree> packed;
    {
        // An empty body reads as an empty object, as every answer does.
        const std::string_view body = answer.body.empty() ? std::string_view("{}") : answer.body;
        const std::shared_ptr<const FastJson> fast = FastJson::parse(body);
        // A body that cannot be parsed and one that is valid JSON but no object, such as a list,
        // end in the same error, which carries the answer's status.
        if (!fast || fast->root().type() != simdjson::dom::element_type::OBJECT) {
            throw detail::invalid_answer(answer.status);
        }
        // Swapping with an empty string gives the buffer back at once, where clear() may keep its
        // capacity. `body` may be a view of that buffer and must not be used from here on.
        std::string().swap(answer.body); // the document holds its own copy of every text
        packed = std::make_shared<const tree_payload::PackedTree>(*fast);
    } // the document goes before the rows are made
    // Uses packed before the next statement moves it away; rows and records are both made from the
    // same tree.
    auto rows = std::make_shared<const TreeRows>(tree_rows(packed));
    return {std::move(rows), std::make_shared<const TreeRecords>(std::move(packed))};
}

} // namespace korvel
