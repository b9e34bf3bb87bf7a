#include "core/metric_series.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>

#include <QDate>
#include <QDateTime>
#include <QStringList>
#include <QStringView>
#include <QTime>

#include "api/api_client.h"
#include "api/json_fast.h"
#include "api/json_read.h"

using namespace Qt::StringLiterals;

namespace korvel {

namespace {

// Each step up stands for one more division by 1000, so a position in this list or the next is the
// number of divisions made.
const QStringList BPS_LADDER = {u"bit/s"_s, u"kbit/s"_s, u"Mbit/s"_s, u"Gbit/s"_s, u"Tbit/s"_s};
// The empty first entry holds the place of "no division", which keeps the positions in line with
// the steps counted in scale_series.
const QStringList UNIT_PREFIXES = {QString(), u"k"_s, u"M"_s, u"G"_s, u"T"_s};

// QChar's own digit test also accepts digits of other scripts, for which subtracting '0' in
// read_number would give a wrong value.
bool is_ascii_digit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

// Reads min_digits to max_digits ASCII digits at pos.
std::optional<int> read_number(QStringView text, qsizetype& pos, int min_digits, int max_digits)
{
    // max_digits also bounds the value: with at most four digits, as in FIELDS, the int cannot
    // overflow.
    int value = 0;
    int digits = 0;
    while (digits < max_digits && pos < text.size() && is_ascii_digit(text[pos])) {
        value = value * 10 + (text[pos].unicode() - u'0');
        ++pos;
        ++digits;
    }
    // pos has already moved past the digits read, so after a failure the caller has to give up
    // rather than try something else from there.
    if (digits < min_digits) {
        return std::nullopt;
    }
    return value;
}

// Moves pos only on a match.
bool read_char(QStringView text, qsizetype& pos, char16_t expected)
{
    if (pos < text.size() && text[pos] == expected) {
        ++pos;
        return true;
    }
    return false;
}

// Takes the whole run of spaces and tabs; false when there is not at least one.
bool read_blanks(QStringView text, qsizetype& pos)
{
    const qsizetype start = pos;
    while (pos < text.size() && (text[pos] == u' ' || text[pos] == u'\t')) {
        ++pos;
    }
    return pos > start;
}

struct LocalTime {
    QDate date;
    int hour;
    int minute;
    int second;
};

// A "%Y-%m-%d %H:%M:%S" text's fields, when they make a date and a time of day.
std::optional<LocalTime> read_local_time(QStringView view)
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
    return LocalTime{QDate(year, month, day), hour, minute, second};
}

// A local time in a daylight-saving gap makes an invalid QDateTime whose instant is moved
// forward by the gap: the point stays, at that instant.
qint64 local_msecs(QDate date, int hour, int minute, int second)
{
    return QDateTime(date, QTime(hour, minute, second), Qt::LocalTime).toMSecsSinceEpoch();
}

// The instant of an hour's start when the offset from UTC stays the same from the hour before
// to the hour after, so that every time in it is that start and its minutes and seconds;
// nullopt near a change of offset (a gap, an hour that occurs twice, a change within the hour).
std::optional<qint64> steady_hour_start(QDate date, int hour)
{
    constexpr qint64 HOUR_MSECS = 3600 * 1000;
    const qint64 start = local_msecs(date, hour, 0, 0);
    const qint64 before =
        hour > 0 ? local_msecs(date, hour - 1, 0, 0) : local_msecs(date.addDays(-1), 23, 0, 0);
    const qint64 after =
        hour < 23 ? local_msecs(date, hour + 1, 0, 0) : local_msecs(date.addDays(1), 0, 0, 0);
    const qint64 last_second = local_msecs(date, hour, 59, 59);
    if (start - before != HOUR_MSECS || after - start != HOUR_MSECS
        || last_second - start != HOUR_MSECS - 1000) {
        return std::nullopt;
    }
    return start;
}

// A text is a value only when all of it is one finite decimal number.
std::optional<double> decimal_value(std::string_view text)
{
    const char* first = text.data();
    const char* const last = first + text.size();
    // from_chars takes no plus sign; allow one in front of the number itself.
    if (last - first > 1 && *first == '+' && first[1] != '-') {
        // "+5" is read as 5, but "+-5" keeps its plus and so fails below, as do "++5" and a lone
        // "+".
        ++first;
    }
    double value = 0.0;
    const auto [end, error] = std::from_chars(first, last, value);
    // An empty text ends in an error, "12 ms" stops before last, and "inf" or "nan", which
    // from_chars does accept, fall to isfinite.
    if (error != std::errc() || end != last || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

std::optional<double> point_value(const jr::Value& value)
{
    switch (value.kind) {
    case jr::Value::Kind::integer:
        return static_cast<double>(value.integer);
    case jr::Value::Kind::unsigned_integer:
        return static_cast<double>(value.unsigned_integer);
    case jr::Value::Kind::floating:
        return std::isfinite(value.floating) ? std::optional<double>(value.floating) : std::nullopt;
    case jr::Value::Kind::text:
        return decimal_value(value.text);
    default:
        return std::nullopt;
    }
}

// The point `index` of an answer, of its members "t" and "v", when it can be drawn.
std::optional<detail::ChartPoint> usable_point(const jr::Value& time, const jr::Value& value,
                                               std::size_t index, LocalTimes& times)
{
    if (time.kind != jr::Value::Kind::text) {
        return std::nullopt;
    }
    const std::optional<qint64> msecs =
        times.msecs(QString::fromUtf8(time.text.data(), static_cast<qsizetype>(time.text.size())));
    const std::optional<double> number = point_value(value);
    if (!msecs || !number) {
        return std::nullopt;
    }
    return detail::ChartPoint{*msecs, *number, index};
}

// Of the usable points, the positions in `points` of those a plot `columns` wide shows, in the
// order drawn; nullopt when it shows all of them, in the answer's order. Sorts `points` by time
// when it reduces.
std::optional<std::vector<std::size_t>> reduced_positions(std::vector<detail::ChartPoint>& points,
                                                          int columns)
{
    const auto width = static_cast<std::size_t>(std::max(columns, 1));
    if (points.size() <= 2 * width + 2) {
        return std::nullopt;
    }
    const auto earlier = [](const detail::ChartPoint& a, const detail::ChartPoint& b) {
        return a.msecs < b.msecs;
    };
    if (!std::is_sorted(points.begin(), points.end(), earlier)) {
        std::stable_sort(points.begin(), points.end(), earlier);
    }
    const double first = static_cast<double>(points.front().msecs);
    const double span = static_cast<double>(points.back().msecs) - first;
    const auto column_of = [&](const detail::ChartPoint& point) {
        if (span <= 0) {
            return std::size_t{0};
        }
        const double at = (static_cast<double>(point.msecs) - first) / span;
        return std::min(static_cast<std::size_t>(at * static_cast<double>(width)), width - 1);
    };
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
    return kept;
}

// The last member `key` of a simdjson object, as nlohmann's parser keeps a key given twice.
std::optional<simdjson::dom::element> last_member(const simdjson::dom::element& object,
                                                  std::string_view key)
{
    std::optional<simdjson::dom::element> found;
    if (object.type() != simdjson::dom::element_type::OBJECT) {
        return found;
    }
    const simdjson::dom::object members = object.get_object().value_unsafe();
    for (const simdjson::dom::key_value_pair member : members) {
        if (member.key == key) {
            found = member.value;
        }
    }
    return found;
}

jr::Value value_of(const std::optional<simdjson::dom::element>& element)
{
    return element ? jr::value_of(*element) : jr::Value{};
}

// The point elements of a series answer's `points`, or none when it is not a list.
std::optional<simdjson::dom::array> point_list(const simdjson::dom::element& answer)
{
    const std::optional<simdjson::dom::element> list = last_member(answer, "points");
    if (!list || list->type() != simdjson::dom::element_type::ARRAY) {
        return std::nullopt;
    }
    const simdjson::dom::array elements = list->get_array().value_unsafe();
    return elements;
}

json reduced_point(const json& time, const json& value)
{
    return {{"t", time}, {"v", value}};
}

// The reduced answer of the drawn points, each given as the answer wrote it.
json reduced_answer(json points, const std::optional<json>& unit)
{
    json reduced = {{"points", std::move(points)}};
    if (unit) {
        reduced["unit"] = *unit;
    }
    return reduced;
}

// The points of `list` at the indexes `wanted` (in rising order), as the answer wrote them, in
// one walk over the list.
std::vector<json> points_at(const simdjson::dom::array& list,
                            const std::vector<std::size_t>& wanted)
{
    std::vector<json> picked;
    picked.reserve(wanted.size());
    std::size_t index = 0;
    for (const simdjson::dom::element point : list) {
        if (picked.size() == wanted.size()) {
            break;
        }
        if (index == wanted[picked.size()]) {
            picked.push_back(reduced_point(jr::to_json(*last_member(point, "t")),
                                           jr::to_json(*last_member(point, "v"))));
        }
        ++index;
    }
    return picked;
}

json reduce_fast(const simdjson::dom::element& answer, int columns)
{
    std::vector<detail::ChartPoint> points;
    const std::optional<simdjson::dom::array> list = point_list(answer);
    if (list) {
        LocalTimes times;
        std::size_t index = 0;
        for (const simdjson::dom::element point : *list) {
            if (const std::optional<detail::ChartPoint> usable =
                    usable_point(value_of(last_member(point, "t")),
                                 value_of(last_member(point, "v")), index, times)) {
                points.push_back(*usable);
            }
            ++index;
        }
    }
    // The answer's indexes of the points drawn, in drawing order.
    std::vector<std::size_t> drawn;
    if (const std::optional<std::vector<std::size_t>> kept = reduced_positions(points, columns)) {
        drawn.reserve(kept->size());
        for (const std::size_t position : *kept) {
            drawn.push_back(points[position].index);
        }
    } else {
        drawn.reserve(points.size());
        for (const detail::ChartPoint& point : points) {
            drawn.push_back(point.index);
        }
    }
    std::vector<detail::ChartPoint>().swap(points); // before the reduced answer grows

    std::vector<std::size_t> wanted = drawn;
    std::sort(wanted.begin(), wanted.end());
    const std::vector<json> picked = list ? points_at(*list, wanted) : std::vector<json>();
    json reduced_points = json::array();
    for (const std::size_t index : drawn) {
        const auto at = std::lower_bound(wanted.begin(), wanted.end(), index) - wanted.begin();
        reduced_points.push_back(picked[static_cast<std::size_t>(at)]);
    }
    const std::optional<simdjson::dom::element> unit = last_member(answer, "unit");
    return reduced_answer(std::move(reduced_points),
                          unit ? std::optional<json>(jr::to_json(*unit)) : std::nullopt);
}

} // namespace

std::optional<qint64> parse_point_time(const QString& text)
{
    const std::optional<LocalTime> time = read_local_time(text);
    if (!time) {
        return std::nullopt;
    }
    return local_msecs(time->date, time->hour, time->minute, time->second);
}

std::optional<qint64> LocalTimes::msecs(QStringView text)
{
    const std::optional<LocalTime> time = read_local_time(text);
    if (!time) {
        return std::nullopt;
    }
    const qint64 key = time->date.toJulianDay() * 24 + time->hour;
    auto found = hour_starts_.find(key);
    if (found == hour_starts_.end()) {
        found = hour_starts_.emplace(key, steady_hour_start(time->date, time->hour)).first;
    }
    if (!found->second) {
        return local_msecs(time->date, time->hour, time->minute, time->second);
    }
    return *found->second + (qint64(time->minute) * 60 + time->second) * 1000;
}

// With "bps" and a peak of 2500000 the loop divides twice: the divisor is 1000000, the text
// "Mbit/s", and the peak is drawn as 2.5.
std::pair<double, QString> scale_series(const std::vector<double>& values,
                                        const std::optional<QString>& unit)
{
    const QString unit_text = unit.value_or(QString());
    if (values.empty()) {
        return {1.0, unit_text};
    }
    double peak = 0.0;
    for (const double value : values) {
        // The absolute value lets a large negative reading scale the series too.
        peak = std::max(peak, std::abs(value));
    }
    QStringList ladder;
    // "bps" takes its ladder even for a small peak, since its text changes to "bit/s" with a
    // divisor of 1.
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
    // The second condition keeps step inside the ladder: a peak of 5e15 stops at T and is drawn as
    // 5000.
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
    LocalTimes times;
    for (std::size_t index = 0; index < list.size(); ++index) {
        const json& point = list[index];
        if (const std::optional<ChartPoint> usable =
                usable_point(jr::value_of(jr::member(point, "t")),
                             jr::value_of(jr::member(point, "v")), index, times)) {
            points.push_back(*usable);
        }
    }
    return points;
}

// Adds a tenth of headroom above the highest value, or ends at 1 when that is zero or less, so the
// axis has a height. The highest value itself decides the decimals: 99 gives an axis to about
// 108.9 that still shows one.
std::optional<ValueRange> value_axis_range(const std::vector<double>& scaled_values)
{
    if (scaled_values.empty()) {
        return std::nullopt;
    }
    const double top = *std::max_element(scaled_values.begin(), scaled_values.end());
    return ValueRange{0.0, top > 0 ? top * 1.1 : 1.0, top < 100 ? u"%.1f"_s : u"%.0f"_s};
}

// Exactly 24 hours still gets the time alone; the date joins from 25 on.
QString time_axis_format(int hours)
{
    return hours > 24 ? u"MM-dd HH:mm"_s : u"HH:mm"_s;
}

json reduce_series(const json& answer, int columns)
{
    std::vector<ChartPoint> points = usable_points(answer);
    const std::optional<std::vector<std::size_t>> kept = reduced_positions(points, columns);
    if (!kept) {
        return answer;
    }
    const json& list = jr::list(answer, "points");
    json reduced_points = json::array();
    for (const std::size_t position : *kept) {
        const json& point = list[points[position].index];
        reduced_points.push_back(reduced_point(*jr::member(point, "t"), *jr::member(point, "v")));
    }
    const json* unit = jr::member(answer, "unit");
    return reduced_answer(std::move(reduced_points),
                          unit != nullptr ? std::optional<json>(*unit) : std::nullopt);
}

json reduce_series_body(int status, const std::string& body, int columns)
{
    if (const std::shared_ptr<const FastJson> answer = FastJson::parse(body)) {
        if (answer->root().type() != simdjson::dom::element_type::OBJECT) {
            throw invalid_answer(status);
        }
        return reduce_fast(answer->root(), columns);
    }
    // What simdjson does not read (an empty body, a number beyond 64 bits, text to mend, or no
    // JSON at all) is read as every answer is.
    return reduce_series(read_object(status, body), columns);
}

} // namespace detail

} // namespace korvel
