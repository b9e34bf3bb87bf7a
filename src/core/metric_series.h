#pragma once
// A metric series answer read for drawing: its times, its points, the scaling of its unit.

#include <cstddef>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <QString>
#include <QStringView>
#include <QtGlobal>

#include "api/json_read.h"

namespace korvel {

// Milliseconds since the epoch of a "%Y-%m-%d %H:%M:%S" text in local time, or nullopt.
std::optional<qint64> parse_point_time(const QString& text);

// The same for the many times of one series. Each conversion of a local time asks the C
// library, which on Linux looks at the zone file every time when TZ is not set (some 3 µs);
// within an hour far from a change of offset every time is the hour's start and its minutes
// and seconds, so such an hour is converted once.
class LocalTimes {
public:
    std::optional<qint64> msecs(QStringView text);

private:
    // By date and hour: the hour's start, or nullopt near a change of offset.
    std::unordered_map<qint64, std::optional<qint64>> hour_starts_;
};
// The divisor and axis text for one series.
std::pair<double, QString> scale_series(const std::vector<double>& values,
                                        const std::optional<QString>& unit);

namespace detail {

struct ChartPoint {
    qint64 msecs;
    double value;
    std::size_t index; // in the answer's `points`
};
// The points of a series answer that can be drawn, in the answer's order.
std::vector<ChartPoint> usable_points(const json& answer);

struct ValueRange {
    double min;
    double max;
    QString label_format;
};
// The value axis for the scaled values; nullopt leaves the axis at its defaults.
std::optional<ValueRange> value_axis_range(const std::vector<double>& scaled_values);
QString time_axis_format(int hours);

// The series answer reduced to what a plot `columns` pixels wide can show: of the usable points,
// in time order, the first, the last, and the lowest and highest of each column of the period,
// as the answer wrote them. The extremes stay, so the scaling and both axis ranges stay those of
// the whole series. An answer with no more usable points than that is returned unchanged.
json reduce_series(const json& answer, int columns);
// The same of the answer's body (with the status its call gave), read without a JSON tree of the
// whole answer: what is big is made and freed on the calling thread, and only the reduced answer
// leaves it. Raises ApiError where the client's reading of the answer would.
json reduce_series_body(int status, const std::string& body, int columns);

} // namespace detail
} // namespace korvel
