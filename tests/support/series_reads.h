#pragma once
// What the chart gets of a series answer's body, read as the chart's worker reads it (as text)
// and read as every answer is (into a JSON tree) and then reduced, for comparing the two.

#include <string>
#include <utility>
#include <vector>

#include <QtGlobal>

#include "api/api_client.h"
#include "api/json_read.h"
#include "core/metric_series.h"

namespace korvel::test {

using DrawnPoints = std::vector<std::pair<qint64, double>>;

inline DrawnPoints drawn_points(const json& answer)
{
    DrawnPoints drawn;
    for (const detail::ChartPoint& point : detail::usable_points(answer)) {
        drawn.emplace_back(point.msecs, point.value);
    }
    return drawn;
}

// The points drawn and the unit, or the failure's text.
struct SeriesRead {
    DrawnPoints drawn;
    json unit;
    std::string failure;
    bool operator==(const SeriesRead&) const = default;
};

template <typename Reader>
SeriesRead series_read_with(Reader reader)
{
    SeriesRead read;
    try {
        const json reduced = reader();
        read.drawn = drawn_points(reduced);
        if (const json* unit = jr::member(reduced, "unit")) {
            read.unit = *unit;
        }
    } catch (const ApiError& error) {
        read.failure = error.message;
    }
    return read;
}

inline SeriesRead series_read_as_text(const std::string& body, int columns)
{
    return series_read_with([&] { return detail::reduce_series_body(200, body, columns); });
}

inline SeriesRead series_read_as_tree(const std::string& body, int columns)
{
    return series_read_with(
        [&] { return detail::reduce_series(detail::read_object(200, body), columns); });
}

} // namespace korvel::test
