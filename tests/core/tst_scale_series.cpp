// The pure drawing decisions of the chart: unit scale, axis rules, point times and values.

#include <algorithm>
#include <cmath>
#include <ctime>
#include <optional>
#include <utility>
#include <vector>

#include <QByteArray>
#include <QtTest>

#include "core/metric_series.h"
#include "support/qtest_json.h"
#include "support/series_reads.h"

using namespace Qt::StringLiterals;
using korvel::json;

using Values = std::vector<double>;
using OptionalText = std::optional<QString>;
using OptionalMsecs = std::optional<qint64>;
using OptionalValue = std::optional<double>;
// The test tables store their cells as meta types, so addColumn and QFETCH need these
// declarations. They stand outside any namespace because the macro specialises a Qt template.
Q_DECLARE_METATYPE(Values)
Q_DECLARE_METATYPE(OptionalText)
Q_DECLARE_METATYPE(OptionalMsecs)
Q_DECLARE_METATYPE(OptionalValue)

namespace {

// Local time for the life of the object; the C library reads TZ again after tzset.
class LocalZone {
public:
    // The old value is read in the initialiser list, before the body overwrites TZ. The presence
    // of the variable is kept apart from its value, because qgetenv gives an empty array both for
    // an unset and for an empty one.
    explicit LocalZone(const char* zone)
        : had_zone_(qEnvironmentVariableIsSet("TZ")), saved_(qgetenv("TZ"))
    {
        qputenv("TZ", zone);
        // Must follow the change of TZ, as it is what makes the C library take up the new rules.
        // The effect is on the whole process, so two zones cannot be in force at once.
        tzset();
    }
    ~LocalZone()
    {
        // A variable that was not set is removed again and not left empty, since an empty TZ is a
        // setting of its own.
        if (had_zone_) {
            qputenv("TZ", saved_);
        } else {
            qunsetenv("TZ");
        }
        tzset();
    }
    // A copy would restore the zone a second time, possibly while another object's zone is in
    // force.
    LocalZone(const LocalZone&) = delete;
    LocalZone& operator=(const LocalZone&) = delete;

private:
    bool had_zone_;
    QByteArray saved_;
};

// The local time a clock shows at an instant.
QString shown_at(qint64 msecs)
{
    // Goes the opposite way to parse_point_time, in the zone in force at the call. The format is
    // that of the test texts, so results can be compared as strings.
    return QDateTime::fromMSecsSinceEpoch(msecs, Qt::LocalTime).toString(u"yyyy-MM-dd HH:mm:ss"_s);
}

// Stockholm's rules spelled out, so that no zone database is needed.
constexpr const char* STOCKHOLM = "CET-1CEST,M3.5.0,M10.5.0/3";

// In milliseconds. The texts with this time parse to it only while the zone is UTC, which is why
// tests that use it first create LocalZone("UTC").
constexpr qint64 MAY_FIRST_UTC = 1714532645000; // 2024-05-01 03:04:05 UTC

using korvel::test::series_read_as_text;
using korvel::test::series_read_as_tree;

} // namespace

// Point times are read as local time, so tests that depend on them pin the zone for their
// duration. Several cases also read the same series both as text and as a tree, and require the
// two readings to agree.
class TestScaleSeries : public QObject {
    Q_OBJECT

private slots:
    void scale_series_data()
    {
        QTest::addColumn<Values>("values");
        QTest::addColumn<OptionalText>("unit");
        QTest::addColumn<double>("divisor");
        QTest::addColumn<QString>("axis_text");

        const OptionalText none;
        const OptionalText bps = u"bps"_s;
        const OptionalText ms = u"ms"_s;
        // Without values there is nothing to scale, so the raw "bps" stays; with at least one
        // value it is spelled "bit/s", even if all are zero.
        QTest::newRow("empty bps keeps the unit") << Values{} << bps << 1.0 << u"bps"_s;
        QTest::newRow("empty null") << Values{} << none << 1.0 << QString();
        QTest::newRow("empty other unit") << Values{} << ms << 1.0 << u"ms"_s;
        QTest::newRow("bps 500") << Values{500} << bps << 1.0 << u"bit/s"_s;
        QTest::newRow("bps all zero") << Values{0, 0} << bps << 1.0 << u"bit/s"_s;
        // No rounding up to the next step: 999.999 keeps divisor 1, while exactly 1000 moves to
        // kbit/s.
        QTest::newRow("bps 999.999") << Values{999.999} << bps << 1.0 << u"bit/s"_s;
        QTest::newRow("bps exactly 1000") << Values{1000} << bps << 1000.0 << u"kbit/s"_s;
        QTest::newRow("bps 999999") << Values{999999} << bps << 1000.0 << u"kbit/s"_s;
        QTest::newRow("bps exactly 1e6") << Values{1e6} << bps << 1e6 << u"Mbit/s"_s;
        // The step is chosen by the largest absolute value: 2e9 from the negative point outweighs
        // 5 and gives divisor 1e9.
        QTest::newRow("bps negative peak") << Values{-2e9, 5} << bps << 1e9 << u"Gbit/s"_s;
        // T is the last prefix, so 2.5e15 is drawn as 2500 Tbit/s and not with a larger unit.
        QTest::newRow("bps 2.5e15 stays on Tbit/s") << Values{2.5e15} << bps << 1e12 << u"Tbit/s"_s;
        QTest::newRow("bps 1e18 stays on Tbit/s") << Values{1e18} << bps << 1e12 << u"Tbit/s"_s;
        // The unit is matched with regard to case. "Bps" takes the general route, where the prefix
        // is simply put before the text.
        QTest::newRow("bps is exact: Bps is another unit")
            << Values{2000} << OptionalText(u"Bps"_s) << 1000.0 << u"kBps"_s;
        QTest::newRow("null negative peak") << Values{-5000, 10} << none << 1000.0 << u"k"_s;
        QTest::newRow("null small") << Values{12} << none << 1.0 << QString();
        // An empty unit text acts like no unit at all: the axis shows the bare prefix.
        QTest::newRow("empty unit text")
            << Values{10, 2000, -3} << OptionalText(QString()) << 1000.0 << u"k"_s;
        QTest::newRow("unit 999.9") << Values{999.9} << ms << 1.0 << u"ms"_s;
        QTest::newRow("unit 999.999") << Values{999.999} << ms << 1.0 << u"ms"_s;
        // The prefix goes before any unit as it stands, even one that already has its own, hence
        // "kms".
        QTest::newRow("unit exactly 1000") << Values{1000} << ms << 1000.0 << u"kms"_s;
        QTest::newRow("unit 1500") << Values{1500} << ms << 1000.0 << u"kms"_s;
        QTest::newRow("unit 2e6") << Values{2e6, 1} << ms << 1e6 << u"Mms"_s;
        QTest::newRow("unit 3e12") << Values{3e12} << OptionalText(u"B"_s) << 1e12 << u"TB"_s;
        QTest::newRow("unit 5e15 stays on T")
            << Values{5e15} << OptionalText(u"B"_s) << 1e12 << u"TB"_s;
    }

    void scale_series()
    {
        QFETCH(Values, values);
        QFETCH(OptionalText, unit);
        QFETCH(double, divisor);
        QFETCH(QString, axis_text);

        const auto [got_divisor, got_text] = korvel::scale_series(values, unit);
        QCOMPARE(got_divisor, divisor);
        QCOMPARE(got_text, axis_text);
    }

    void value_axis_range_data()
    {
        QTest::addColumn<Values>("scaled");
        QTest::addColumn<double>("max");
        QTest::addColumn<QString>("format");

        // The top gets a tenth of headroom: 100 * 1.1 = 110. From 100 up the labels drop their
        // decimal; 99.9 still has one.
        QTest::newRow("top exactly 100") << Values{3, 100} << 110.0 << u"%.0f"_s;
        QTest::newRow("top 99.9") << Values{99.9} << 109.89 << u"%.1f"_s;
        // Zero with a tenth added is still zero, which would leave an axis with no height, so the
        // maximum falls back to 1.
        QTest::newRow("all zero") << Values{0, 0} << 1.0 << u"%.1f"_s;
        QTest::newRow("all negative") << Values{-5, -1} << 1.0 << u"%.1f"_s;
        // Unlike the scaling, the range does not look at absolute values: -500 is passed over and
        // 20 gives 22.
        QTest::newRow("top is the largest, not the widest")
            << Values{-500, 20} << 22.0 << u"%.1f"_s;
        QTest::newRow("beyond the top step") << Values{150, 2500} << 2750.0 << u"%.0f"_s;
        QTest::newRow("small positive") << Values{0.002} << 0.0022 << u"%.1f"_s;
    }

    void value_axis_range()
    {
        QFETCH(Values, scaled);
        QFETCH(double, max);
        QFETCH(QString, format);

        const auto range = korvel::detail::value_axis_range(scaled);
        QVERIFY(range.has_value());
        // The axis starts at zero even when all values are negative.
        QCOMPARE(range->min, 0.0);
        // QCOMPARE allows doubles a small relative difference, so the rounding error in a product
        // such as 99.9 * 1.1 does not fail the test.
        QCOMPARE(range->max, max);
        QCOMPARE(range->label_format, format);
    }

    void value_axis_without_points_keeps_defaults()
    {
        // No points gives no range at all, which differs from points that are all zero: those give
        // 0 to 1.
        QVERIFY(!korvel::detail::value_axis_range({}).has_value());
    }

    // Up to a day the clock time alone is enough; from a week on the same time recurs on several
    // days, so month and day are added.
    void time_axis_format()
    {
        // The dialog's periods: 1 h, 8 h, 24 h, 7 days, 30 days.
        const std::vector<std::pair<int, QString>> cases = {{1, u"HH:mm"_s},
                                                            {8, u"HH:mm"_s},
                                                            {24, u"HH:mm"_s},
                                                            {168, u"MM-dd HH:mm"_s},
                                                            {720, u"MM-dd HH:mm"_s}};
        for (const auto& [hours, expected] : cases) {
            QCOMPARE(korvel::detail::time_axis_format(hours), expected);
        }
    }

    void parse_point_time_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<OptionalMsecs>("msecs");

        // An empty optional stands for a text that must be refused, so valid and invalid rows
        // share one table.
        const OptionalMsecs invalid;
        QTest::newRow("full form") << u"2024-05-01 03:04:05"_s << OptionalMsecs(MAY_FIRST_UTC);
        QTest::newRow("one-digit fields") << u"2024-5-1 3:4:5"_s << OptionalMsecs(MAY_FIRST_UTC);
        QTest::newRow("mixed widths") << u"2024-5-1 3:04:05"_s << OptionalMsecs(MAY_FIRST_UTC);
        // Any run of blanks and tabs may separate date from time, but a line feed may not, and
        // blanks before or after the whole text are refused.
        QTest::newRow("two blanks") << u"2024-05-01  03:04:05"_s << OptionalMsecs(MAY_FIRST_UTC);
        QTest::newRow("a tab") << u"2024-05-01\t03:04:05"_s << OptionalMsecs(MAY_FIRST_UTC);
        QTest::newRow("blank and tab")
            << u"2024-05-01 \t 03:04:05"_s << OptionalMsecs(MAY_FIRST_UTC);
        QTest::newRow("epoch") << u"1970-01-01 00:00:00"_s << OptionalMsecs(0);
        QTest::newRow("leap day") << u"2024-02-29 00:00:00"_s << OptionalMsecs(1709164800000);
        // The upper end for a four-digit year. It is far beyond 32 bits of seconds, so the
        // calculation has to be done in 64 bits.
        QTest::newRow("last second") << u"9999-12-31 23:59:59"_s << OptionalMsecs(253402300799000);
        QTest::newRow("letter T") << u"2024-05-01T03:04:05"_s << invalid;
        QTest::newRow("fraction") << u"2024-05-01 03:04:05.5"_s << invalid;
        QTest::newRow("zone Z") << u"2024-05-01 03:04:05Z"_s << invalid;
        QTest::newRow("zone offset") << u"2024-05-01 03:04:05+02:00"_s << invalid;
        QTest::newRow("30 February") << u"2023-02-30 00:00:00"_s << invalid;
        QTest::newRow("29 February, common year") << u"2023-02-29 00:00:00"_s << invalid;
        QTest::newRow("month 13") << u"2024-13-01 00:00:00"_s << invalid;
        QTest::newRow("day 0") << u"2024-05-00 00:00:00"_s << invalid;
        // Fields out of range are refused and not carried over; mktime on its own would turn
        // second 60 into the next minute.
        QTest::newRow("second 60") << u"2024-05-01 03:04:60"_s << invalid;
        QTest::newRow("minute 60") << u"2024-05-01 03:60:00"_s << invalid;
        QTest::newRow("hour 24") << u"2024-05-01 24:00:00"_s << invalid;
        QTest::newRow("leading blank") << u" 2024-05-01 03:04:05"_s << invalid;
        QTest::newRow("trailing blank") << u"2024-05-01 03:04:05 "_s << invalid;
        // Has its own row because $ in many regular expression dialects also matches just before a
        // final line feed.
        QTest::newRow("trailing line feed") << u"2024-05-01 03:04:05\n"_s << invalid;
        QTest::newRow("no separator") << u"2024-05-0103:04:05"_s << invalid;
        QTest::newRow("line feed as separator") << u"2024-05-01\n03:04:05"_s << invalid;
        QTest::newRow("two-digit year") << u"24-05-01 03:04:05"_s << invalid;
        QTest::newRow("five-digit year") << u"20245-05-01 03:04:05"_s << invalid;
        QTest::newRow("three-digit month") << u"2024-005-01 03:04:05"_s << invalid;
        QTest::newRow("three-digit second") << u"2024-05-01 03:04:005"_s << invalid;
        QTest::newRow("no seconds") << u"2024-05-01 03:04"_s << invalid;
        QTest::newRow("date only") << u"2024-05-01"_s << invalid;
        QTest::newRow("slashes") << u"2024/05/01 03:04:05"_s << invalid;
        // Integer conversions commonly accept a sign, so "+5" would pass as 5 if the characters
        // were not checked to be digits.
        QTest::newRow("signed field") << u"2024-+5-01 03:04:05"_s << invalid;
        // These are decimal digits to Unicode, and QChar::isDigit accepts them, but only 0 to 9
        // count here.
        QTest::newRow("other digits") << u"٢٠٢٤-05-01 03:04:05"_s << invalid;
        QTest::newRow("empty") << QString() << invalid;
    }

    void parse_point_time()
    {
        QFETCH(QString, text);
        QFETCH(OptionalMsecs, msecs);

        // The expected values are UTC instants, so the zone is pinned; otherwise the result would
        // depend on the machine.
        const LocalZone utc("UTC");
        const OptionalMsecs parsed = korvel::parse_point_time(text);
        // Presence is compared first, and since QCOMPARE returns on a mismatch, the dereference
        // below is reached only when both hold a value.
        QCOMPARE(parsed.has_value(), msecs.has_value());
        if (msecs) {
            QCOMPARE(*parsed, *msecs);
        }
    }

    // Local time, also across both daylight-saving changes; a time in the spring gap
    // is placed where the clock moved it, not dropped.
    void parse_point_time_local_zone_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qint64>("msecs");

        // Noon is 11:00 UTC in winter and 10:00 UTC in summer, so these two rows show that the
        // offset follows the date.
        QTest::newRow("winter") << u"2024-01-15 12:00:00"_s << qint64(1705316400000);
        QTest::newRow("summer") << u"2024-07-01 12:00:00"_s << qint64(1719828000000);
        // The clock jumps from 02:00 to 03:00, so 02:30 never occurs. It is read with the winter
        // offset as 01:30 UTC, the instant the clock shows as 03:30, and so equals the next row.
        QTest::newRow("in the gap") << u"2024-03-31 02:30:00"_s << qint64(1711848600000);
        QTest::newRow("after the gap") << u"2024-03-31 03:30:00"_s << qint64(1711848600000);
        QTest::newRow("before the gap") << u"2024-03-31 01:30:00"_s << qint64(1711845000000);
    }

    void parse_point_time_local_zone()
    {
        QFETCH(QString, text);
        QFETCH(qint64, msecs);
#ifdef Q_OS_WIN
        // QSKIP returns from the test function, so nothing below it runs there.
        QSKIP("Windows' C runtime takes no daylight-saving rules from TZ: no zone to pick here");
#endif

        const LocalZone stockholm(STOCKHOLM);
        const OptionalMsecs parsed = korvel::parse_point_time(text);
        QVERIFY(parsed.has_value());
        QCOMPARE(*parsed, msecs);
    }

    // A series' times converted an hour at a time land where each converted alone does, over
    // a whole year of changes of offset (on the hour, at midnight, by half an hour, within
    // an hour), in time order and backwards.
    void series_times_equal_single_times_data()
    {
        QTest::addColumn<QByteArray>("zone");
        // In these rules the offset is counted westwards, so "CET-1" lies one hour ahead of UTC.
        // M3.5.0 means the last Sunday of March, and the part after a slash is the hour of the
        // change, 02:00 if left out.
        QTest::newRow("Stockholm") << QByteArray(STOCKHOLM);
        QTest::newRow("by half an hour") << QByteArray("<+1030>-10:30<+11>-11,M10.1.0,M4.1.0");
        QTest::newRow("at midnight") << QByteArray("<-03>3<-02>,M11.1.0/0,M2.3.0/0");
        // The changes fall at 02:30 and 03:30, in the middle of an hour. A converter that applies
        // one offset to a whole clock hour would be wrong for part of these.
        QTest::newRow("within an hour") << QByteArray("XST-1XDT,M3.5.0/2:30,M10.5.0/3:30");
    }

    void series_times_equal_single_times()
    {
        QFETCH(QByteArray, zone);
#ifdef Q_OS_WIN
        QSKIP("Windows' C runtime takes no daylight-saving rules from TZ: no zone to pick here");
#endif
        const LocalZone local(zone.constData());
        QStringList texts;
        // The calendar is stepped in UTC, which has no changes, so the texts run evenly through
        // the year and include times that the tested zone skips or shows twice.
        const QDateTime start(QDate(2024, 1, 1), QTime(0, 0), Qt::UTC);
        // A step of 433 seconds puts eight or nine texts in each hour at shifting minutes and
        // seconds. 2024 has 366 days, which gives some 73,000 texts.
        for (qint64 second = 0; second < 366 * 24 * 3600; second += 7 * 60 + 13) {
            texts.append(start.addSecs(second).toString(u"yyyy-MM-dd HH:mm:ss"_s));
        }
        for (const bool backwards : {false, true}) {
            // A new converter for each direction, so that nothing kept from the forward run can
            // help or disturb the backward one.
            korvel::LocalTimes times;
            for (qsizetype i = 0; i < texts.size(); ++i) {
                const QString& text = texts.at(backwards ? texts.size() - 1 - i : i);
                const OptionalMsecs series = times.msecs(text);
                const OptionalMsecs single = korvel::parse_point_time(text);
                QVERIFY(series && single);
                // The two may differ only where both instants show the given text. No instant
                // shows a time in the spring gap, so there they have to be equal.
                if (*series != *single) {
                    // A time the clock shows twice, as the hour is set back: either instant
                    // (which one a lone conversion takes depends on the C library's last one).
                    QCOMPARE(shown_at(*series), text);
                    QCOMPARE(shown_at(*single), text);
                }
            }
        }
    }

    void usable_point_data()
    {
        QTest::addColumn<QString>("point");
        QTest::addColumn<OptionalValue>("value");

        // Marks points that must be left out, either for their value or for their time.
        const OptionalValue skipped;
        QTest::newRow("float") << uR"({"t": "2024-05-01 03:04:05", "v": 1.5})"_s
                               << OptionalValue(1.5);
        QTest::newRow("integer") << uR"({"t": "2024-05-01 03:04:05", "v": 7})"_s
                                 << OptionalValue(7);
        QTest::newRow("negative") << uR"({"t": "2024-05-01 03:04:05", "v": -2})"_s
                                  << OptionalValue(-2);
        QTest::newRow("decimal text")
            << uR"({"t": "2024-05-01 03:04:05", "v": "12.5"})"_s << OptionalValue(12.5);
        QTest::newRow("exponent text")
            << uR"({"t": "2024-05-01 03:04:05", "v": "-3e2"})"_s << OptionalValue(-300);
        // One leading plus is accepted. The next row guards the combination: taking off the plus
        // and parsing the rest would let "+-4" through as -4.
        QTest::newRow("plus sign")
            << uR"({"t": "2024-05-01 03:04:05", "v": "+4"})"_s << OptionalValue(4);
        QTest::newRow("plus and minus")
            << uR"({"t": "2024-05-01 03:04:05", "v": "+-4"})"_s << skipped;
        QTest::newRow("leading blank")
            << uR"({"t": "2024-05-01 03:04:05", "v": " 12"})"_s << skipped;
        QTest::newRow("trailing blank")
            << uR"({"t": "2024-05-01 03:04:05", "v": "12 "})"_s << skipped;
        QTest::newRow("trailing letters")
            << uR"({"t": "2024-05-01 03:04:05", "v": "12abc"})"_s << skipped;
        QTest::newRow("hexadecimal")
            << uR"({"t": "2024-05-01 03:04:05", "v": "0x10"})"_s << skipped;
        QTest::newRow("infinity text")
            << uR"({"t": "2024-05-01 03:04:05", "v": "inf"})"_s << skipped;
        QTest::newRow("nan text") << uR"({"t": "2024-05-01 03:04:05", "v": "nan"})"_s << skipped;
        // The largest double is about 1.8e308, so this text has no finite value and the point is
        // dropped, not drawn at infinity.
        QTest::newRow("overflowing text")
            << uR"({"t": "2024-05-01 03:04:05", "v": "1e999"})"_s << skipped;
        QTest::newRow("empty text") << uR"({"t": "2024-05-01 03:04:05", "v": ""})"_s << skipped;
        QTest::newRow("v null") << uR"({"t": "2024-05-01 03:04:05", "v": null})"_s << skipped;
        QTest::newRow("v absent") << uR"({"t": "2024-05-01 03:04:05"})"_s << skipped;
        QTest::newRow("v boolean") << uR"({"t": "2024-05-01 03:04:05", "v": true})"_s << skipped;
        QTest::newRow("v list") << uR"({"t": "2024-05-01 03:04:05", "v": [1]})"_s << skipped;
        QTest::newRow("v object") << uR"({"t": "2024-05-01 03:04:05", "v": {}})"_s << skipped;
        QTest::newRow("t absent") << uR"({"v": 1})"_s << skipped;
        QTest::newRow("t null") << uR"({"t": null, "v": 1})"_s << skipped;
        // The number is the very instant the other rows give as text, but a time is only taken
        // from a text.
        QTest::newRow("t a number") << uR"({"t": 1714532645, "v": 1})"_s << skipped;
        QTest::newRow("t with letter T") << uR"({"t": "2024-05-01T03:04:05", "v": 1})"_s << skipped;
        QTest::newRow("not an object") << uR"(5)"_s << skipped;
        QTest::newRow("a list") << uR"(["2024-05-01 03:04:05", 1])"_s << skipped;
    }

    void usable_point()
    {
        QFETCH(QString, point);
        QFETCH(OptionalValue, value);

        const LocalZone utc("UTC");
        json answer = {{"points", json::array({json::parse(point.toStdString())})}};
        const auto points = korvel::detail::usable_points(answer);
        // The same point as a raw body, so that the text reader is compared with the tree reader
        // for dropped points too, before the early return below.
        const std::string body = R"({"points": [)" + point.toStdString() + "]}";
        QVERIFY(series_read_as_text(body, 100) == series_read_as_tree(body, 100));
        if (!value) {
            QVERIFY(points.empty());
            return;
        }
        QCOMPARE(points.size(), std::size_t{1});
        QCOMPARE(points[0].msecs, MAY_FIRST_UTC);
        QCOMPARE(points[0].value, *value);
    }

    void usable_points_keep_the_answer_order()
    {
        const LocalZone utc("UTC");
        const json answer = json::parse(R"({"points": [
            {"t": "2024-05-01 03:04:07", "v": 3},
            {"t": "2024-05-01 03:04:05.0", "v": 99},
            {"t": "2024-05-01 03:04:05", "v": 1},
            {"t": "2024-05-01 03:04:06", "v": null},
            {"t": "2024-05-01 03:04:06", "v": "2"}
        ]})");
        // Two of the five points fall away: one for the fraction in its time, one for its null
        // value. The others stay at +2 s, 0 s and +1 s, so they are not sorted at this stage.
        const auto points = korvel::detail::usable_points(answer);
        QCOMPARE(points.size(), std::size_t{3});
        QCOMPARE(points[0].msecs, MAY_FIRST_UTC + 2000);
        QCOMPARE(points[0].value, 3.0);
        QCOMPARE(points[1].msecs, MAY_FIRST_UTC);
        QCOMPARE(points[1].value, 1.0);
        QCOMPARE(points[2].msecs, MAY_FIRST_UTC + 1000);
        QCOMPARE(points[2].value, 2.0);
    }

    // A series reduced for a plot of 100 columns keeps its first and last points and its
    // extremes, in time order, and so the scaling and both axis ranges of the whole series.
    void reduce_series_data()
    {
        QTest::addColumn<QString>("shape");
        QTest::addColumn<int>("count");
        // 202 is 2 * 100 + 2, the largest count that is handed back unreduced for 100 columns.
        QTest::newRow("small series unchanged") << u"wave"_s << 202;
        QTest::newRow("wave") << u"wave"_s << 100000;
        QTest::newRow("one spike up, one down") << u"spikes"_s << 100000;
        QTest::newRow("all negative") << u"negative"_s << 5000;
        QTest::newRow("answer out of time order") << u"shuffled"_s << 5000;
        QTest::newRow("unusable points between") << u"holes"_s << 5000;
        // All points share one time, so the span to divide among the columns is zero.
        QTest::newRow("one instant") << u"instant"_s << 5000;
    }

    void reduce_series()
    {
        QFETCH(QString, shape);
        QFETCH(int, count);
        constexpr int COLUMNS = 100;
        const LocalZone utc("UTC");
        json points = json::array();
        for (int n = 0; n < count; ++n) {
            // 7919 is a prime that does not divide the 5000 points, so each second occurs exactly
            // once, only out of order: n = 1 lands on second 2919.
            const int at = shape == u"shuffled" ? (n * 7919) % count : shape == u"instant" ? 0 : n;
            const std::time_t when = 1714532645 + at;
            char time[32];
            // gmtime matches the UTC zone pinned above, so the written times parse back to the
            // same instants.
            std::strftime(time, sizeof time, "%Y-%m-%d %H:%M:%S", std::gmtime(&when));
            // Swings between 500 and 1500 with a period of about 314 points. At 100,000 points a
            // column spans about 1000 of them, so it contains whole waves whose peaks must
            // survive.
            double value = 1000 + 500 * std::sin(n / 50.0);
            if (shape == u"spikes") {
                // Each spike is a single point, which keeping one point in every so many, or
                // averaging, would lose.
                value = n == 4321 ? 7e6 : n == 77777 ? -9e6 : value;
            } else if (shape == u"negative") {
                value = -value;
            }
            // Every third point gets a null value; these must not be counted among the first, last
            // or extreme points.
            points.push_back(
                {{"t", time}, {"v", shape == u"holes" && n % 3 == 1 ? json() : json(value)}});
        }
        const json answer = {{"unit", "bps"}, {"points", points}};

        const json reduced = korvel::detail::reduce_series(answer, COLUMNS);
        // The text reader reduces while it reads; its drawn points must equal those of the tree
        // that was parsed in full and then reduced.
        const korvel::test::SeriesRead as_text = series_read_as_text(answer.dump(), COLUMNS);
        QCOMPARE(as_text.drawn, korvel::test::drawn_points(reduced));
        QCOMPARE(as_text.unit, json("bps"));
        // At or under two points a column plus the first and last, the answer comes back whole,
        // without even sorting or dropping points.
        if (count <= 2 * COLUMNS + 2) {
            QVERIFY(reduced == answer);
            return;
        }
        const auto whole = korvel::detail::usable_points(answer);
        const auto kept = korvel::detail::usable_points(reduced);
        QVERIFY2(kept.size() <= 2 * COLUMNS + 2, qPrintable(QString::number(kept.size())));
        QVERIFY(reduced.at("unit") == answer.at("unit"));
        // Holds for the shuffled answer too, so the reduction puts the points in time order. Equal
        // times are allowed, which the single-instant shape needs.
        QVERIFY(std::is_sorted(kept.begin(), kept.end(),
                               [](const auto& a, const auto& b) { return a.msecs < b.msecs; }));

        const auto by_time = [](const auto& a, const auto& b) { return a.msecs < b.msecs; };
        const auto by_value = [](const auto& a, const auto& b) { return a.value < b.value; };
        QCOMPARE(std::min_element(kept.begin(), kept.end(), by_time)->msecs,
                 std::min_element(whole.begin(), whole.end(), by_time)->msecs);
        QCOMPARE(std::max_element(kept.begin(), kept.end(), by_time)->msecs,
                 std::max_element(whole.begin(), whole.end(), by_time)->msecs);
        // The drawn line must reach the same lowest and highest values. The unit step and the axis
        // top depend on these alone, which is why the scaling checks further down hold as well.
        QCOMPARE(std::min_element(kept.begin(), kept.end(), by_value)->value,
                 std::min_element(whole.begin(), whole.end(), by_value)->value);
        QCOMPARE(std::max_element(kept.begin(), kept.end(), by_value)->value,
                 std::max_element(whole.begin(), whole.end(), by_value)->value);

        const auto values_of = [](const auto& list) {
            Values values;
            for (const auto& point : list) {
                values.push_back(point.value);
            }
            return values;
        };
        const auto [divisor, axis_text] = korvel::scale_series(values_of(whole), u"bps"_s);
        QCOMPARE(korvel::scale_series(values_of(kept), u"bps"_s),
                 std::make_pair(divisor, axis_text));
        // The init capture gives the lambda a plain variable, since C++17 does not let a
        // structured binding be captured directly. The values are taken by copy, so the caller's
        // list stays unscaled.
        const auto scaled = [divisor = divisor](Values values) {
            for (double& value : values) {
                value /= divisor;
            }
            return values;
        };
        const auto range = korvel::detail::value_axis_range(scaled(values_of(whole)));
        const auto reduced_range = korvel::detail::value_axis_range(scaled(values_of(kept)));
        QCOMPARE(reduced_range->max, range->max);
        QCOMPARE(reduced_range->label_format, range->label_format);

        // Every point kept is one of the answer's, as the answer wrote it.
        for (const json& point : reduced.at("points")) {
            // Compares whole json points, time text and value together, so an averaged value or a
            // rewritten time would be found out.
            QVERIFY(std::find(points.begin(), points.end(), point) != points.end());
        }
    }

    // The body read as text draws what the answer read as every answer is draws, and fails
    // where that fails, with the same text.
    void series_body_reads_as_every_answer_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("fails");
        const QByteArray point = R"({"t": "2024-05-01 03:04:05", "v": 1})";
        const auto answer_of = [](const QByteArray& members) -> QByteArray {
            return "{" + members + "}";
        };
        // An empty body is not a failure but an answer without points, unlike a body that is valid
        // JSON of the wrong kind, as in the next two rows.
        QTest::newRow("empty body") << QByteArray() << false;
        QTest::newRow("a list") << QByteArray("[" + point + "]") << true;
        QTest::newRow("a text") << QByteArray(R"("points")") << true;
        QTest::newRow("not JSON") << QByteArray("<html>Fel</html>") << true;
        QTest::newRow("cut off") << QByteArray(R"({"points": [)" + point) << true;
        // The NUL is added as a byte array of length one, because a C string would end at it.
        // Inside a JSON string a raw control character is not allowed.
        QTest::newRow("NUL byte") << QByteArray(R"({"unit": "a)" + QByteArray(1, '\0') + R"("})")
                                  << true;
        // 70 nested lists inside the object are well formed, so it is the depth alone that makes
        // the body fail.
        QTest::newRow("too deep") << answer_of(R"("points": )" + QByteArray(70, '[')
                                               + QByteArray(70, ']'))
                                  << true;
        // A wrong kind under "points" only means that there is nothing to draw; the body as a
        // whole still counts as an answer.
        QTest::newRow("points null") << answer_of(R"("points": null)") << false;
        QTest::newRow("points an object") << answer_of(R"("points": )" + point) << false;
        // With a repeated name both readers must settle on the same occurrence, although one of
        // them meets the members one at a time.
        QTest::newRow("points given twice")
            << answer_of(R"("points": [)" + point + R"(], "points": "x")") << false;
        QTest::newRow("v given twice")
            << answer_of(R"("points": [{"t": "2024-05-01 03:04:05", "v": 1, "v": "2"}])") << false;
        QTest::newRow("number beyond 64 bits") << answer_of(
            R"("points": [{"t": "2024-05-01 03:04:05", "v": 123456789012345678901234}])")
                                               << false;
        // The number has no finite double, yet it must not fail the body: the usable point after
        // it still has to be read alike by both.
        QTest::newRow("number beyond a double")
            << answer_of(R"("points": [{"t": "2024-05-01 03:04:05", "v": 1e999}, )" + point + "]")
            << false;
        // The byte 0xff never occurs in UTF-8. An ordinary literal is used here because a raw one
        // would keep the escape as plain characters.
        QTest::newRow("invalid UTF-8 in the unit")
            << answer_of("\"unit\": \"\xff\", \"points\": [" + point + "]") << false;
        QTest::newRow("unit a number")
            << answer_of(R"("unit": 5, "points": [)" + point + "]") << false;
        QTest::newRow("points of every kind")
            << answer_of(R"("unit": "bps", "points": [5, [1], {"t": 1, "v": 1}, {"v": 2}, )"
                         R"({"t": "2024-05-01 03:04:06", "v": "7.5"}, null, )"
                         + point + "]")
            << false;
    }

    void series_body_reads_as_every_answer()
    {
        QFETCH(QByteArray, body);
        QFETCH(bool, fails);
        const LocalZone utc("UTC");
        const korvel::test::SeriesRead as_text = series_read_as_text(body.toStdString(), 100);
        // Compares the full results, points, unit and failure text, so the two readers have to
        // agree on how they fail as well as on what they draw.
        QCOMPARE(as_text, series_read_as_tree(body.toStdString(), 100));
        QCOMPARE(as_text.failure,
                 fails ? std::string("Ogiltigt svar från servern (HTTP 200)") : std::string());
    }

    void usable_points_of_answers_without_a_list()
    {
        // Covers a missing list, a null, an object in its place, and answers that are not objects
        // at all. Each gives an empty result and must not throw, and the text is the message if
        // one fails.
        for (const char* text :
             {R"({})", R"({"points": null})", R"({"points": {"t": 1}})", R"([])", R"("points")"}) {
            QVERIFY2(korvel::detail::usable_points(json::parse(text)).empty(), text);
        }
    }
};

// Supplies main and runs the private slots, each with its _data slot where one exists. The moc
// output below has to be included since the Q_OBJECT class is defined in this .cpp.
QTEST_MAIN(TestScaleSeries)
#include "tst_scale_series.moc"
