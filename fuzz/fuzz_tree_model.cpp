// A tree payload into the overview model, and every role of every row read back.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include <QStandardItem>
#include <QStandardItemModel>
#include <QVariant>

#include "core/overview_filter.h"
#include "core/poller.h"
#include "core/tree_model.h"
#include "fuzz/harness.h"

namespace {

QStandardItemModel* model = nullptr;
korvel::OverviewFilter* proxy = nullptr;

// Reads every cell and role, depth first with a stack of its own.
void read_back(const QStandardItemModel& built)
{
    std::vector<const QStandardItem*> pending{built.invisibleRootItem()};
    while (!pending.empty()) {
        const QStandardItem* parent = pending.back();
        pending.pop_back();
        for (int row = 0; row < parent->rowCount(); ++row) {
            for (int column = 0; column < parent->columnCount(); ++column) {
                const QStandardItem* cell = parent->child(row, column);
                if (cell == nullptr) {
                    continue;
                }
                for (const int role :
                     {int(Qt::DisplayRole), int(Qt::DecorationRole), int(Qt::ForegroundRole),
                      korvel::ROLE_KEY, korvel::ROLE_TARGET, korvel::ROLE_STATUS,
                      korvel::ROLE_HANDLED}) {
                    (void)cell->data(role);
                }
            }
            if (const QStandardItem* first = parent->child(row, 0)) {
                pending.push_back(first);
            }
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
    model = new QStandardItemModel;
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
    // The poller's own decode of the same answer: the same rows, or refused when it is no
    // object.
    try {
        const korvel::DecodedTree decoded = korvel::decode_tree(
            korvel::RawAnswer{200, std::string(korvel::fuzz::as_text(data, size))});
        require(payload->is_object() && same_rows(*decoded.rows, korvel::tree_rows(*payload)));
    } catch (const korvel::ApiError&) {
        require(!payload->is_object());
    }

    korvel::build_tree_model(*payload, model);
    read_back(*model);
    (void)proxy->rowCount();
    korvel::fuzz::drain_events();
    return 0;
}
