// A metric series answer through the chart dialog's drawing, painted; the body read as text
// by the chart's worker, which must draw and fail as the answer read as every answer is; and
// the input as text through the time parser.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <QImage>
#include <QPainter>
#include <QString>
#include <QtCharts/QChartView>

#include "fuzz/harness.h"
#include "support/chart_dialog_access.h"
#include "support/series_reads.h"
#include "ui/chart_dialog.h"

namespace korvel {

namespace {

void draw_and_paint(ChartDialog& dialog, const json& answer)
{
    ChartDialogAccess::draw(dialog, answer);
    fuzz::drain_events(); // the chart lays itself out on posted events
    QChartView& view = ChartDialogAccess::view(dialog);
    view.resize(480, 320);
    QImage image(view.size(), QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    view.render(&painter);
}

// Few columns, so that a short input is reduced too.
constexpr int COLUMNS = 3;

} // namespace

} // namespace korvel

namespace {

korvel::ChartDialog* dialog = nullptr;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    korvel::fuzz::make_application();
    // An aborted client: the dialog's call for the labels fails at once, and the fuzzer
    // draws the series in its place.
    auto client = std::make_shared<korvel::KorvelClient>("http://127.0.0.1:9");
    client->abort();
    korvel::Target target;
    target.kind = korvel::TargetKind::plugin;
    target.host_id = 1;
    target.plugin_id = 1;
    target.name = QStringLiteral("fuzz");
    dialog = new korvel::ChartDialog(client, target);
    korvel::fuzz::drain_events();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text = korvel::fuzz::as_text(data, size);
    const std::string body(text);
    if (!(korvel::test::series_read_as_text(body, korvel::COLUMNS)
          == korvel::test::series_read_as_tree(body, korvel::COLUMNS))) {
        __builtin_trap();
    }
    (void)korvel::parse_point_time(
        QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
    const std::optional<korvel::json> answer = korvel::parse_json(text);
    if (!answer) {
        return 0; // the time parser has had it
    }
    korvel::draw_and_paint(*dialog, *answer);
    return 0;
}
