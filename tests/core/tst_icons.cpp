/*
 * Checks the colours that stand for a status and the icons painted from them, pixel by pixel. The
 * tests share one piece of state, the application palette: its window colour decides between the
 * light and the dark look, and init() puts it back to white before each run. Tests that need the
 * dark look switch the palette midway and ask again. Icons are first reduced to a single image of
 * a known size, so that an icon with other sizes fails before its pixels are compared.
 */
#include <QGuiApplication>
#include <QIcon>
#include <QImage>
#include <QPalette>
#include <QtTest>

#include "core/icons.h"

using namespace Qt::StringLiterals;
using korvel::dot_icon;
using korvel::korvel_icon;
using korvel::status_color;

namespace {

// Changes the palette of the whole application, which outlives the calling test; init() undoes it.
// The other palette roles are kept.
void use_window_color(const QColor& window)
{
    QPalette palette = QGuiApplication::palette();
    palette.setColor(QPalette::Window, window);
    QGuiApplication::setPalette(palette);
}

const QColor LIGHT_WINDOW(0xff, 0xff, 0xff);
const QColor DARK_WINDOW = QColor::fromString("#171e2b");

// Gives a null image unless the icon offers exactly the one size asked for. A null image measures
// 0 x 0, so the callers' size checks fail on it.
QImage only_pixmap(const QIcon& icon, int size)
{
    if (icon.availableSizes() != QList<QSize>{QSize(size, size)}) {
        return {};
    }
    return icon.pixmap(size, size).toImage().convertToFormat(QImage::Format_ARGB32);
}

} // namespace

class TestIcons : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this before each test function and again before each data row, so a row that
    // ended in the dark look does not affect the next.
    void init() { use_window_color(LIGHT_WINDOW); }

    // Each row holds one status word with its colour in the light and in the dark look. The
    // expected names are lower-case because QColor::name() writes them so.
    void status_color_follows_look_data()
    {
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("handled");
        QTest::addColumn<QString>("light");
        QTest::addColumn<QString>("dark");

        QTest::newRow("ok") << u"ok"_s << false << u"#15803d"_s << u"#22c55e"_s;
        QTest::newRow("warning") << u"warning"_s << false << u"#b45309"_s << u"#f59e0b"_s;
        QTest::newRow("critical") << u"critical"_s << false << u"#b91c1c"_s << u"#ff8080"_s;
        QTest::newRow("unknown") << u"unknown"_s << false << u"#6d28d9"_s << u"#c4b5fd"_s;
        QTest::newRow("pending") << u"pending"_s << false << u"#6b7280"_s << u"#97a2b6"_s;
        QTest::newRow("stale") << u"stale"_s << false << u"#92400e"_s << u"#fb923c"_s;
        QTest::newRow("ignored") << u"ignored"_s << false << u"#6b7280"_s << u"#97a2b6"_s;
        QTest::newRow("none") << u"none"_s << false << u"#9ca3af"_s << u"#949daf"_s;
        QTest::newRow("handled warning") << u"warning"_s << true << u"#8f6a2f"_s << u"#c8a96e"_s;
        QTest::newRow("handled critical") << u"critical"_s << true << u"#a65353"_s << u"#cf9292"_s;
        QTest::newRow("handled unknown") << u"unknown"_s << true << u"#7a63a8"_s << u"#a79ac7"_s;
        QTest::newRow("handled stale") << u"stale"_s << true << u"#8a6a4f"_s << u"#cb9a7e"_s;
        // Words without a muted tone keep their ordinary colour.
        QTest::newRow("handled ok") << u"ok"_s << true << u"#15803d"_s << u"#22c55e"_s;
        QTest::newRow("handled none") << u"none"_s << true << u"#9ca3af"_s << u"#949daf"_s;
        // Anything that is not a status word takes the "pending" colour.
        QTest::newRow("empty") << QString() << false << u"#6b7280"_s << u"#97a2b6"_s;
        // The match is case-sensitive: "CRITICAL" is not a status word and falls back to the
        // "pending" grey.
        QTest::newRow("other text") << u"CRITICAL"_s << false << u"#6b7280"_s << u"#97a2b6"_s;
        QTest::newRow("handled other") << u"bogus"_s << true << u"#6b7280"_s << u"#97a2b6"_s;
    }

    void status_color_follows_look()
    {
        QFETCH(QString, status);
        QFETCH(bool, handled);
        QFETCH(QString, light);
        QFETCH(QString, dark);

        QCOMPARE(status_color(status, handled).name(), light);
        // The second call must see the new palette, so a colour remembered from the first call
        // would fail here.
        use_window_color(DARK_WINDOW);
        QCOMPARE(status_color(status, handled).name(), dark);
    }

    void dark_test_is_exact_data()
    {
        QTest::addColumn<QColor>("window");
        QTest::addColumn<bool>("dark");

        // The luminance weights are 0.299 red, 0.587 green and 0.114 blue, and dark means strictly
        // below 128. Grey has its own level as luminance, so 128 is light and 127 dark.
        QTest::newRow("grey 128 is light") << QColor(128, 128, 128) << false;
        QTest::newRow("grey 127 is dark") << QColor(127, 127, 127) << true;
        // Luminance 127.587: rounding would call it light.
        QTest::newRow("just below 128") << QColor(127, 128, 127) << true;
        QTest::newRow("dark theme window") << DARK_WINDOW << true;
        QTest::newRow("white") << LIGHT_WINDOW << false;
        QTest::newRow("pure green 255") << QColor(0, 255, 0) << false; // 149.685
        QTest::newRow("pure red 255") << QColor(255, 0, 0) << true;    // 76.245
    }

    void dark_test_is_exact()
    {
        QFETCH(QColor, window);
        QFETCH(bool, dark);

        // Tests the rule in three steps: on a colour passed in, on the palette's window colour,
        // and through the status colour that depends on it.
        QCOMPARE(korvel::detail::is_dark_color(window), dark);
        use_window_color(window);
        QCOMPARE(korvel::detail::dark_mode(), dark);
        QCOMPARE(status_color(u"ok"_s).name(), dark ? u"#22c55e"_s : u"#15803d"_s);
    }

    // Only light colours are listed, since init() has set the white window.
    void dot_is_a_circle_with_a_transparent_margin_data()
    {
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("handled");
        QTest::addColumn<QString>("color");

        QTest::newRow("warning") << u"warning"_s << false << u"#b45309"_s;
        QTest::newRow("handled critical") << u"critical"_s << true << u"#a65353"_s;
        QTest::newRow("handled ok") << u"ok"_s << true << u"#15803d"_s;
    }

    void dot_is_a_circle_with_a_transparent_margin()
    {
        QFETCH(QString, status);
        QFETCH(bool, handled);
        QFETCH(QString, color);

        const QImage image = only_pixmap(dot_icon(status, 12, handled), 12);
        QCOMPARE(image.size(), QSize(12, 12));
        // With 12 pixels the middle falls between pixels 5 and 6, so both must carry the full
        // colour, with no blending.
        QCOMPARE(image.pixelColor(6, 6), QColor::fromString(color));
        QCOMPARE(image.pixelColor(5, 5), QColor::fromString(color));
        // The corners lie outside the circle, and the margin row and column stay clear.
        for (const QPoint point :
             {QPoint(0, 0), QPoint(11, 0), QPoint(0, 11), QPoint(11, 11), QPoint(0, 6),
              QPoint(6, 0), QPoint(11, 6), QPoint(6, 11), QPoint(1, 1), QPoint(10, 10)}) {
            // (1, 1) and (10, 10) are inside the margin yet still clear: their centres lie 4.5·√2
            // ≈ 6.4 px from the middle, and a one-pixel margin leaves a radius of at most 5.
            QCOMPARE(image.pixelColor(point).alpha(), 0);
        }
    }

    void program_icon_is_a_rounded_square_with_a_white_letter()
    {
        // Called without a size, the icon is 64 pixels wide.
        const QImage image = only_pixmap(korvel_icon(u"none"_s), 64);
        QCOMPARE(image.size(), QSize(64, 64));
        // Radius 11.52 px: the corner pixel is clear, the edges between the corners are filled.
        for (const QPoint corner : {QPoint(0, 0), QPoint(63, 0), QPoint(0, 63), QPoint(63, 63)}) {
            QCOMPARE(image.pixelColor(corner).alpha(), 0);
        }
        // (5, 5) is filled although it is near a corner: its centre is about 8.5 px from the
        // centre of the rounding, within the radius of 11.52.
        for (const QPoint edge :
             {QPoint(0, 32), QPoint(32, 0), QPoint(63, 32), QPoint(32, 63), QPoint(5, 5)}) {
            QCOMPARE(image.pixelColor(edge), QColor::fromString("#9ca3af"));
        }
        // The letter's shape depends on the font, so one pure white pixel anywhere is enough;
        // blended edge pixels do not count.
        bool white_found = false;
        for (int y = 0; y < image.height() && !white_found; ++y) {
            for (int x = 0; x < image.width() && !white_found; ++x) {
                white_found = image.pixelColor(x, y) == QColor(0xff, 0xff, 0xff);
            }
        }
        QVERIFY(white_found);

        // The badge keeps the saturated light colours in the dark look, where the tree's
        // colours turn pale.
        use_window_color(DARK_WINDOW);
        QCOMPARE(only_pixmap(korvel_icon(u"none"_s), 64).pixelColor(0, 32),
                 QColor::fromString("#9ca3af"));
        QCOMPARE(only_pixmap(korvel_icon(u"critical"_s), 64).pixelColor(0, 32),
                 QColor::fromString("#b91c1c"));
        // Shows that the dark look really was on while the badge kept its light red.
        QCOMPARE(status_color(u"critical"_s).name(), u"#ff8080"_s);
        QCOMPARE(only_pixmap(korvel_icon(u"ok"_s, 16), 16).size(), QSize(16, 16));
    }

    void degenerate_sizes_give_empty_icons()
    {
        // Zero and negative sizes give a null icon instead of a pixmap; one pixel is the smallest
        // size that paints.
        QVERIFY(korvel_icon(u"ok"_s, 0).isNull());
        QVERIFY(dot_icon(u"ok"_s, -3).isNull());
        QCOMPARE(only_pixmap(korvel_icon(u"ok"_s, 1), 1).size(), QSize(1, 1));
    }
};

// Pixmaps and palettes need a GUI application, so the variant without one, QTEST_GUILESS_MAIN,
// would not do here.
QTEST_MAIN(TestIcons)
#include "tst_icons.moc"
