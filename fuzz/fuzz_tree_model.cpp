// A tree payload into the overview model, in place of the last input's tree, and every role of
// every row read back.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QVariant>

#include "core/overview_filter.h"
#include "core/poller.h"
#include "core/tree_model.h"
#include "core/tree_payload.h"
#include "core/tree_update.h"
#include "fuzz/harness.h"

namespace {

korvel::TreeModel* model = nullptr;
korvel::OverviewFilter* proxy = nullptr;

// Reads every cell and role, depth first with a stack of its own.
void read_back(const QAbstractItemModel& built)
{
    std::vector<QModelIndex> pending{QModelIndex()};
    while (!pending.empty()) {
        const QModelIndex parent = pending.back();
        pending.pop_back();
        for (int row = 0; row < built.rowCount(parent); ++row) {
            for (int column = 0; column < built.columnCount(parent); ++column) {
                for (const int role :
                     {int(Qt::DisplayRole), int(Qt::DecorationRole), int(Qt::ForegroundRole),
                      korvel::ROLE_KEY, korvel::ROLE_TARGET, korvel::ROLE_STATUS,
                      korvel::ROLE_HANDLED}) {
                    (void)built.index(row, column, parent).data(role);
                }
            }
            pending.push_back(built.index(row, 0, parent));
        }
    }
}

void require(bool condition)
{
    if (!condition) {
        __builtin_trap();
    }
}

bool same_rows(const korvel::TreeRows& a, const korvel::TreeRows& b)
{
    if (a.top != b.top || a.rows.size() != b.rows.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.rows.size(); ++i) {
        if (!a.rows[i].same_cells(b.rows[i]) || a.rows[i].children != b.rows[i].children) {
            return false;
        }
    }
    return true;
}

// Whether a record of the target's list is the target's.
bool has_ids_of(const korvel::json& record, const korvel::Target& target)
{
    using korvel::jr::id;
    switch (target.kind) {
    case korvel::TargetKind::host:
        return id(record, "id") == target.host_id;
    case korvel::TargetKind::plugin:
        return id(record, "host_id") == target.host_id
               && id(record, "plugin_id") == target.plugin_id;
    case korvel::TargetKind::port:
        return id(record, "port_id") == target.port_id && id(record, "host_id").has_value();
    case korvel::TargetKind::group:
        break;
    }
    return false;
}

// The first record of the target's list with its ids, with the members that the tree reads:
// what the tree's records give for the target's row.
std::optional<korvel::json> first_record(const korvel::json& payload, const korvel::Target& target)
{
    static constexpr std::array<const char*, 4> LISTS{nullptr, "hosts", "plugins", "ports"};
    const char* list = LISTS[std::size_t(target.kind)];
    if (list == nullptr) {
        return std::nullopt;
    }
    for (const korvel::json& record : korvel::jr::list(payload, list)) {
        if (record.is_object() && has_ids_of(record, target)) {
            korvel::json read = korvel::json::object();
            for (const std::string_view name : korvel::tree_payload::FIELD_NAMES) {
                if (const korvel::json* member = korvel::jr::member(record, name)) {
                    read[std::string(name)] = *member;
                }
            }
            return read;
        }
    }
    return std::nullopt;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    korvel::fuzz::make_application();
    model = new korvel::TreeModel;
    // The main window filters the model like this; a filter that matches some rows makes
    // the proxy walk all of them.
    proxy = new korvel::OverviewFilter;
    proxy->setSourceModel(model);
    proxy->set_filter(QStringLiteral("a"));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::optional<korvel::json> payload =
        korvel::parse_json(korvel::fuzz::as_text(data, size));
    if (!payload) {
        return -1; // not JSON: the client never hands such a payload on
    }
    // The poller's own decode of the same answer: the same rows as of parse_json's value
    // written out again (nothing left to mend), or refused when it is no object.
    std::shared_ptr<const korvel::TreeRows> rows;
    try {
        const korvel::DecodedTree decoded = korvel::decode_tree(
            korvel::RawAnswer{200, std::string(korvel::fuzz::as_text(data, size))});
        require(payload->is_object()
                && same_rows(*decoded.rows,
                             *korvel::decode_tree(korvel::RawAnswer{200, payload->dump()}).rows));
        rows = decoded.rows;
        // Every row's record, as parse_json read it.
        for (const korvel::TreeRow& row : rows->rows) {
            const korvel::Target target = row.target();
            const korvel::json* record = decoded.records->of(target);
            const std::optional<korvel::json> expected = first_record(*payload, target);
            require(record == nullptr ? !expected : expected && *record == *expected);
        }
    } catch (const korvel::ApiError&) {
        require(!payload->is_object());
        return 0;
    }

    // The window shows each tree in place of the one before, under its filter.
    {
        const korvel::OverviewFilter::Batch batch(*proxy);
        model->show(korvel::tree_update(model->shown(), rows));
    }
    read_back(*model);
    read_back(*proxy);
    korvel::fuzz::drain_events();
    return 0;
}
