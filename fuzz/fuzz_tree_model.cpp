// A tree payload into the overview model, in place of the last input's tree, and every role of
// every row read back.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include <QVariant>

#include "core/overview_filter.h"
#include "core/poller.h"
#include "core/tree_model.h"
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
