// A status payload through the main window's status handler, which also hands it to the
// tray: status-bar texts, version notice, alarm state, tooltip and notices.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>

#include "core/settings.h"
#include "fuzz/harness.h"
#include "support/main_window_access.h"
#include "ui/main_window.h"

namespace {

korvel::MainWindow* window = nullptr;
std::optional<bool> alarm_on_soft;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    korvel::fuzz::make_application();
    // Nothing listens on the discard port; the poller is stopped before its first call ends.
    const korvel::json user = {{"roles", {"operator"}}};
    window = new korvel::MainWindow(std::make_unique<korvel::KorvelClient>("http://127.0.0.1:9"),
                                    user, QStringLiteral("0.0.1"));
    korvel::MainWindowAccess{*window}.stop_polling();
    korvel::fuzz::drain_events();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::optional<korvel::json> payload =
        korvel::parse_json(korvel::fuzz::as_text(data, size));
    if (!payload) {
        return -1;
    }
    // Both settings of the alarm threshold, chosen by the input so that a crash reproduces.
    const bool soft = size % 2 == 1;
    if (alarm_on_soft != soft) {
        if (!korvel::set_alarm_on_soft(soft)) {
            std::abort();
        }
        alarm_on_soft = soft;
    }
    korvel::MainWindowAccess{*window}.on_status(*payload);
    korvel::fuzz::drain_events();
    return 0;
}
