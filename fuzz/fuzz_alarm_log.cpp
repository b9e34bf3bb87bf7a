// An alarm-log page into the tab's page label and rows.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

#include "fuzz/harness.h"
#include "support/alarm_view_access.h"
#include "ui/alarm_view.h"

namespace korvel {

namespace {

void read_back(AlarmLogView& view)
{
    (void)AlarmLogViewAccess::page_label(view)->text();
    const QStandardItemModel& model = *AlarmLogViewAccess::model(view);
    for (int row = 0; row < model.rowCount(); ++row) {
        for (int column = 0; column < model.columnCount(); ++column) {
            (void)model.index(row, column).data(Qt::ForegroundRole);
        }
    }
}

} // namespace

} // namespace korvel

namespace {

korvel::AlarmLogView* view = nullptr;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    korvel::fuzz::make_application();
    // Never shown, so it makes no call of its own.
    view = new korvel::AlarmLogView(std::make_shared<korvel::KorvelClient>("http://127.0.0.1:9"));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::optional<korvel::json> answer =
        korvel::parse_json(korvel::fuzz::as_text(data, size));
    if (!answer) {
        return -1;
    }
    // The page asked for: the first, or one that the answer's total may not reach.
    const int current_page = 1 + static_cast<int>(size % 3) * 50;
    korvel::AlarmLogViewAccess::show_page(*view, current_page, *answer);
    korvel::read_back(*view);
    korvel::fuzz::drain_events();
    return 0;
}
