#include "core/tree_payload.h"

#include <mutex>

#include <QString>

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

namespace korvel {

using namespace Qt::StringLiterals;

// ---- TreeRecords ----

struct TreeRecords::Fast {
    std::shared_ptr<const FastJson> payload;
    std::vector<simdjson::dom::element> records;
    // The poller's thread joins problems with the records while the GUI thread reads them
    // for tooltips. Nodes stay where they are: a record once made is read without the lock.
    mutable std::mutex made_mutex;
    mutable std::unordered_map<std::size_t, json> made;
};

TreeRecords::TreeRecords(std::shared_ptr<const FastJson> payload)
{
    if (payload) {
        fast_ = std::make_shared<Fast>();
        fast_->payload = std::move(payload);
        index();
    }
}

void TreeRecords::index()
{
    using tree_payload::Field;
    using tree_payload::List;
    using Tree = tree_payload::FastTree;
    using Handle = Tree::Handle;
    const Tree tree(*fast_->payload);
    std::vector<simdjson::dom::element>& records = fast_->records;
    const auto id = [](const auto& record, Field field) { return jr::whole_number(record[field]); };
    tree.for_each(List::hosts, [&](const Handle& handle) {
        if (const Id host_id = id(Tree::record(handle), Field::id)) {
            if (hosts_.try_emplace(*host_id, records.size()).second) {
                records.push_back(handle);
            }
        }
    });
    tree.for_each(List::plugins, [&](const Handle& handle) {
        const auto record = Tree::record(handle);
        const Id host_id = id(record, Field::host_id);
        const Id plugin_id = id(record, Field::plugin_id);
        if (host_id && plugin_id
            && plugins_.try_emplace({*host_id, *plugin_id}, records.size()).second) {
            records.push_back(handle);
        }
    });
    tree.for_each(List::ports, [&](const Handle& handle) {
        const auto record = Tree::record(handle);
        const Id port_id = id(record, Field::port_id);
        if (port_id && id(record, Field::host_id)
            && ports_.try_emplace(*port_id, records.size()).second) {
            records.push_back(handle);
        }
    });
}

const json* TreeRecords::record(std::size_t at) const
{
    const std::lock_guard lock(fast_->made_mutex);
    auto found = fast_->made.find(at);
    if (found == fast_->made.end()) {
        found = fast_->made.emplace(at, jr::to_json(fast_->records[at])).first;
    }
    return &found->second;
}

const json* TreeRecords::host(const Id& host_id) const
{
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
    // An empty body reads as an empty object, as every answer does.
    const std::string_view body = answer.body.empty() ? std::string_view("{}") : answer.body;
    std::shared_ptr<const FastJson> fast = FastJson::parse(body);
    if (!fast || fast->root().type() != simdjson::dom::element_type::OBJECT) {
        throw detail::invalid_answer(answer.status);
    }
    std::string().swap(answer.body); // the document holds its own copy of every text
    auto rows = std::make_shared<const TreeRows>(tree_rows(fast));
    return {std::move(rows), std::make_shared<const TreeRecords>(std::move(fast))};
}

} // namespace korvel
