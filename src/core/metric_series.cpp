#include "core/metric_series.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <string>
#include <string_view>
#include <system_error>

#include <QDate>
#include <QDateTime>
#include <QStringList>
#include <QStringView>
#include <QTime>

#include "api/json_read.h"

using namespace Qt::StringLiterals;

namespace korvel {

namespace {

const QStringList BPS_LADDER = {u"bit/s"_s, u"kbit/s"_s, u"Mbit/s"_s, u"Gbit/s"_s, u"Tbit/s"_s};
const QStringList UNIT_PREFIXES = {QString(), u"k"_s, u"M"_s, u"G"_s, u"T"_s};

bool is_ascii_digit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

// Reads min_digits to max_digits ASCII digits at pos.
std::optional<int> read_number(QStringView text, qsizetype& pos, int min_digits, int max_digits)
{
    int value = 0;
    int digits = 0;
    while (digits < max_digits && pos < text.size() && is_ascii_digit(text[pos])) {
        value = value * 10 + (text[pos].unicode() - u'0');
        ++pos;
        ++digits;
    }
    if (digits < min_digits) {
        return std::nullopt;
    }
    return value;
}

bool read_char(QStringView text, qsizetype& pos, char16_t expected)
{
    if (pos < text.size() && text[pos] == expected) {
        ++pos;
        return true;
    }
    return false;
}

bool read_blanks(QStringView text, qsizetype& pos)
{
    const qsizetype start = pos;
    while (pos < text.size() && (text[pos] == u' ' || text[pos] == u'\t')) {
        ++pos;
    }
    return pos > start;
}

// A text is a value only when all of it is one finite decimal number.
std::optional<double> decimal_value(std::string_view text)
{
    const char* first = text.data();
    const char* const last = first + text.size();
    // from_chars takes no plus sign; allow one in front of the number itself.
    if (last - first > 1 && *first == '+' && first[1] != '-') {
        ++first;
    }
    double value = 0.0;
    const auto [end, error] = std::from_chars(first, last, value);
    if (error != std::errc() || end != last || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

std::optional<double> point_value(const json& value)
{
    if (value.is_number()) {
        const double number = value.get<double>();
        return std::isfinite(number) ? std::optional<double>(number) : std::nullopt;
    }
    if (value.is_string()) {
        return decimal_value(value.get_ref<const std::string&>());
    }
    return std::nullopt;
}

} // namespace

std::optional<qint64> parse_point_time(const QString& text)
{
    // The six fields in order, with their digits and what must follow each.
    enum class After { Dash, Blanks, Colon, End };
    struct Field {
        int min_digits;
        int max_digits;
        After after;
    };
    static constexpr std::array<Field, 6> FIELDS = {{{4, 4, After::Dash},
                                                     {1, 2, After::Dash},
                                                     {1, 2, After::Blanks},
                                                     {1, 2, After::Colon},
                                                     {1, 2, After::Colon},
                                                     {1, 2, After::End}}};
    const QStringView view(text);
    qsizetype pos = 0;
    std::array<int, FIELDS.size()> values{};
    for (std::size_t i = 0; i < FIELDS.size(); ++i) {
        const auto number = read_number(view, pos, FIELDS[i].min_digits, FIELDS[i].max_digits);
        if (!number) {
            return std::nullopt;
        }
        values[i] = *number;
        bool followed = false;
        switch (FIELDS[i].after) {
        case After::Dash:
            followed = read_char(view, pos, u'-');
            break;
        case After::Colon:
            followed = read_char(view, pos, u':');
            break;
        case After::Blanks:
            followed = read_blanks(view, pos);
            break;
        case After::End:
            followed = pos == view.size();
            break;
        }
        if (!followed) {
            return std::nullopt;
        }
    }
    const auto [year, month, day, hour, minute, second] = values;
    if (!QDate::isValid(year, month, day) || !QTime::isValid(hour, minute, second)) {
        return std::nullopt;
    }
    // A local time in a daylight-saving gap makes an invalid QDateTime whose instant is
    // moved forward by the gap: the point stays, at that instant.
    return QDateTime(QDate(year, month, day), QTime(hour, minute, second), Qt::LocalTime)
        .toMSecsSinceEpoch();
}

std::pair<double, QString> scale_series(const std::vector<double>& values,
                                        const std::optional<QString>& unit)
{
    const QString unit_text = unit.value_or(QString());
    if (values.empty()) {
        return {1.0, unit_text};
    }
    double peak = 0.0;
    for (const double value : values) {
        peak = std::max(peak, std::abs(value));
    }
    QStringList ladder;
    if (unit && *unit == u"bps") {
        ladder = BPS_LADDER;
    } else if (peak >= 1000) {
        for (const QString& prefix : UNIT_PREFIXES) {
            ladder.append(prefix + unit_text);
        }
    } else {
        return {1.0, unit_text};
    }
    double divisor = 1.0;
    qsizetype step = 0;
    while (peak >= 1000 && step + 1 < ladder.size()) {
        peak /= 1000;
        divisor *= 1000;
        ++step;
    }
    return {divisor, ladder.at(step)};
}

namespace detail {

std::vector<ChartPoint> usable_points(const json& answer)
{
    std::vector<ChartPoint> points;
    const json& list = jr::list(answer, "points");
    for (std::size_t index = 0; index < list.size(); ++index) {
        const json& point = list[index];
        const json* time = jr::member(point, "t");
        const json* value = jr::member(point, "v");
        if (time == nullptr || !time->is_string() || value == nullptr) {
            continue;
        }
        const std::optional<qint64> msecs =
            parse_point_time(QString::fromStdString(time->get_ref<const std::string&>()));
        const std::optional<double> number = point_value(*value);
        if (msecs && number) {
            points.push_back({*msecs, *number, index});
        }
    }
    return points;
}

std::optional<ValueRange> value_axis_range(const std::vector<double>& scaled_values)
{
    if (scaled_values.empty()) {
        return std::nullopt;
    }
    const double top = *std::max_element(scaled_values.begin(), scaled_values.end());
    return ValueRange{0.0, top > 0 ? top * 1.1 : 1.0, top < 100 ? u"%.1f"_s : u"%.0f"_s};
}

QString time_axis_format(int hours)
{
    return hours > 24 ? u"MM-dd HH:mm"_s : u"HH:mm"_s;
}

json reduce_series(const json& answer, int columns)
{
    std::vector<ChartPoint> points = usable_points(answer);
    const auto width = static_cast<std::size_t>(std::max(columns, 1));
    if (points.size() <= 2 * width + 2) {
        return answer;
    }
    const auto earlier = [](const ChartPoint& a, const ChartPoint& b) { return a.msecs < b.msecs; };
    if (!std::is_sorted(points.begin(), points.end(), earlier)) {
        std::stable_sort(points.begin(), points.end(), earlier);
    }
    const double first = static_cast<double>(points.front().msecs);
    const double span = static_cast<double>(points.back().msecs) - first;
    const auto column_of = [&](const ChartPoint& point) {
        if (span <= 0) {
            return std::size_t{0};
        }
        const double at = (static_cast<double>(point.msecs) - first) / span;
        return std::min(static_cast<std::size_t>(at * static_cast<double>(width)), width - 1);
    };
    // Positions in `points`, which is in time order.
    std::vector<std::size_t> kept = {0, points.size() - 1};
    kept.reserve(2 * width + 2);
    for (std::size_t start = 0; start < points.size();) {
        const std::size_t column = column_of(points[start]);
        std::size_t lowest = start;
        std::size_t highest = start;
        std::size_t end = start + 1;
        for (; end < points.size() && column_of(points[end]) == column; ++end) {
            if (points[end].value < points[lowest].value) {
                lowest = end;
            }
            if (points[end].value > points[highest].value) {
                highest = end;
            }
        }
        kept.push_back(lowest);
        kept.push_back(highest);
        start = end;
    }
    std::sort(kept.begin(), kept.end());
    kept.erase(std::unique(kept.begin(), kept.end()), kept.end());

    const json& list = jr::list(answer, "points");
    json reduced_points = json::array();
    for (const std::size_t position : kept) {
        const json& point = list[points[position].index];
        reduced_points.push_back({{"t", *jr::member(point, "t")}, {"v", *jr::member(point, "v")}});
    }
    json reduced = {{"points", std::move(reduced_points)}};
    if (const json* unit = jr::member(answer, "unit")) {
        reduced["unit"] = *unit;
    }
    return reduced;
}

} // namespace detail

} // namespace korvel
