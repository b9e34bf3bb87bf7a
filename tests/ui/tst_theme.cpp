// Theme and font: the palette each theme installs and the font built from the saved values.

#include <QApplication>
#include <QFile>
#include <QFont>
#include <QLabel>
#include <QPalette>
#include <QSettings>
#include <QStyle>
#include <QTest>

#include "core/icons.h"
#include "core/settings.h"
#include "support/saved_files.h"
#include "ui/theme.h"

using namespace Qt::StringLiterals;

namespace {

// Writes the value straight into the settings store instead of through set_theme, so
// apply_saved_theme meets spellings such as "DARK" and "blue" exactly as the table gives them. The
// store object is destroyed on return, which writes the change out.
void store_theme_raw(const QString& theme)
{
    QSettings settings = korvel::test::settings_store();
    settings.setValue(u"theme"_s, theme);
}

// A palette no theme installs, to see that each application replaces it.
QPalette sentinel_palette()
{
    // The one-colour constructor derives the other roles from this brown.
    return QPalette(QColor(u"#804020"_s));
}

// The first colour that `expected` sets and the application's palette shows otherwise, as
// text; empty when there is none. Qt fills the roles a palette leaves unset from its own,
// so only the set ones can be compared.
QString palette_difference(const QPalette& expected)
{
    const QPalette actual = QApplication::palette();
    for (const QPalette::ColorGroup group :
         {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        for (int role = 0; role < QPalette::NColorRoles; ++role) {
            const auto color_role = static_cast<QPalette::ColorRole>(role);
            // A role that `expected` leaves unset is skipped: color() would still return a value
            // for it, but one that Qt filled in, and a difference there says nothing about the
            // theme.
            if (expected.isBrushSet(group, color_role)
                && actual.color(group, color_role) != expected.color(group, color_role)) {
                // Group and role are printed as enum numbers: "group 0 role 10" is Window in the
                // active group.
                return u"group %1 role %2: %3, expected %4"_s.arg(group).arg(role).arg(
                    actual.color(group, color_role).name(),
                    expected.color(group, color_role).name());
            }
        }
    }
    return {};
}

} // namespace

// Runs the theme and font code against the application's real palette and font, which the tests
// share and leave changed. initTestCase has to come first, as Qt Test arranges, because the first
// apply calls fix what "system" and an unset font mean for the rest of the run. Later tests
// therefore set the theme or font they start from and compare with the two copies kept in the
// members.
class TestTheme : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // A theme or font saved by an earlier run would be applied below in place of the desktop's
        // own look.
        QFile::remove(korvel::test::settings_path());
        // The desktop's palette, made different from the style's standard one so that
        // "system" and "light" can be told apart.
        QApplication::setPalette(QPalette(QColor(u"#c0d0e0"_s), QColor(u"#f0f0f0"_s)));
        // Read back from the application, so the copy holds what a later palette() call reports.
        desktop_palette_ = QApplication::palette();
        // Guards the tests that follow: were the two palettes equal, the "system" and "light" rows
        // would pass with either one installed.
        QVERIFY(!palette_difference(QApplication::style()->standardPalette()).isEmpty());
        desktop_font_ = QApplication::font();

        // Start-up's first calls capture the desktop's palette and font.
        korvel::apply_saved_theme();
        korvel::apply_saved_font();
        // With nothing saved, the first calls must leave the look as it was.
        QCOMPARE(palette_difference(desktop_palette_), QString());
        QCOMPARE(QApplication::font(), desktop_font_);
    }

    void dark_palette_roles_data()
    {
        QTest::addColumn<int>("role");
        // QColor::name() gives lower-case "#rrggbb", so the table has to use that form.
        QTest::addColumn<QString>("color");
        QTest::newRow("Window") << int(QPalette::Window) << u"#171e2b"_s;
        QTest::newRow("WindowText") << int(QPalette::WindowText) << u"#e8ecf4"_s;
        QTest::newRow("Base") << int(QPalette::Base) << u"#0f1520"_s;
        QTest::newRow("AlternateBase") << int(QPalette::AlternateBase) << u"#1e2636"_s;
        QTest::newRow("Text") << int(QPalette::Text) << u"#e8ecf4"_s;
        QTest::newRow("PlaceholderText") << int(QPalette::PlaceholderText) << u"#97a2b6"_s;
        QTest::newRow("Button") << int(QPalette::Button) << u"#28303f"_s;
        QTest::newRow("ButtonText") << int(QPalette::ButtonText) << u"#e8ecf4"_s;
        QTest::newRow("ToolTipBase") << int(QPalette::ToolTipBase) << u"#1e2636"_s;
        QTest::newRow("ToolTipText") << int(QPalette::ToolTipText) << u"#e8ecf4"_s;
        QTest::newRow("Highlight") << int(QPalette::Highlight) << u"#2f6fe4"_s;
        QTest::newRow("HighlightedText") << int(QPalette::HighlightedText) << u"#ffffff"_s;
        QTest::newRow("Link") << int(QPalette::Link) << u"#8ab4f8"_s;
        QTest::newRow("LinkVisited") << int(QPalette::LinkVisited) << u"#c4b5fd"_s;
        QTest::newRow("BrightText") << int(QPalette::BrightText) << u"#ff8080"_s;
    }

    void dark_palette_roles()
    {
        QFETCH(int, role);
        QFETCH(QString, color);
        const auto color_role = static_cast<QPalette::ColorRole>(role);
        const QPalette palette = korvel::detail::dark_palette();
        // These three roles have a dimmer colour when disabled; the table's other roles keep one
        // colour in all groups. Text goes from #e8ecf4 to #6b7688, while ToolTipText stays
        // #e8ecf4.
        const bool disabled_text = color_role == QPalette::WindowText
                                   || color_role == QPalette::Text
                                   || color_role == QPalette::ButtonText;
        QCOMPARE(palette.color(QPalette::Active, color_role).name(), color);
        QCOMPARE(palette.color(QPalette::Inactive, color_role).name(), color);
        QCOMPARE(palette.color(QPalette::Disabled, color_role).name(),
                 disabled_text ? u"#6b7688"_s : color);
    }

    void dark_palette_leaves_shades_unset()
    {
        const QPalette palette = korvel::detail::dark_palette();
        for (const QPalette::ColorRole role : {QPalette::Light, QPalette::Midlight, QPalette::Mid,
                                               QPalette::Dark, QPalette::Shadow}) {
            // isBrushSet tells a role that was set from one left to Qt; color() returns a colour
            // in both cases.
            QVERIFY(!palette.isBrushSet(QPalette::Active, role));
            QVERIFY(!palette.isBrushSet(QPalette::Disabled, role));
        }
    }

    void dark_theme_makes_the_look_dark()
    {
        QVERIFY(korvel::set_theme(u"dark"_s));
        korvel::apply_saved_theme();
        QCOMPARE(QApplication::palette().color(QPalette::Window).name(), u"#171e2b"_s);
        QVERIFY(korvel::detail::dark_mode());

        QLabel label(u"Av"_s);
        label.setEnabled(false);
        // Names the disabled group outright; the check below leaves the group out and so depends
        // on the label's palette having switched to it when the label was disabled.
        QCOMPARE(label.palette().color(QPalette::Disabled, label.foregroundRole()).name(),
                 u"#6b7688"_s);
        QCOMPARE(label.palette().color(label.foregroundRole()).name(), u"#6b7688"_s);
    }

    void theme_installs_palette_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("look");
        QTest::newRow("dark") << u"dark"_s << u"dark"_s;
        // Case does not matter in a stored name, and one that is not known, as "blue" below, falls
        // back to "system".
        QTest::newRow("DARK") << u"DARK"_s << u"dark"_s;
        QTest::newRow("light") << u"light"_s << u"light"_s;
        QTest::newRow("system") << u"system"_s << u"system"_s;
        QTest::newRow("unknown") << u"blue"_s << u"system"_s;
    }

    void theme_installs_palette()
    {
        QFETCH(QString, stored);
        QFETCH(QString, look);
        const QPalette expected = look == u"dark"_s    ? korvel::detail::dark_palette()
                                  : look == u"light"_s ? QApplication::style()->standardPalette()
                                                       : desktop_palette_;
        // Coming from the dark look, so that "system" must bring back the captured palette
        // rather than keep or re-read the one in use.
        QVERIFY(korvel::set_theme(u"dark"_s));
        korvel::apply_saved_theme();
        // If apply_saved_theme installed nothing, the brown would remain and the comparison below
        // would fail, also in the rows that expect the dark palette already applied above.
        QApplication::setPalette(sentinel_palette());

        store_theme_raw(stored);
        korvel::apply_saved_theme();
        QCOMPARE(palette_difference(expected), QString());
    }

    void system_palette_is_captured_once()
    {
        // A palette set after start-up is not the desktop's: "system" ignores it.
        QApplication::setPalette(sentinel_palette());
        QVERIFY(korvel::set_theme(u"system"_s));
        korvel::apply_saved_theme();
        QCOMPARE(palette_difference(desktop_palette_), QString());
    }

    void font_data()
    {
        // An empty family and a size of 0 both stand for "not chosen" and leave that part of the
        // desktop's font alone.
        QTest::addColumn<QString>("family");
        QTest::addColumn<int>("size");
        QTest::newRow("neither") << QString() << 0;
        QTest::newRow("family only") << u"Korvel Test Sans"_s << 0;
        QTest::newRow("size only") << QString() << 12;
        QTest::newRow("both") << u"Korvel Test Sans"_s << 17;
    }

    void font()
    {
        QFETCH(QString, family);
        QFETCH(int, size);
        // A font chosen earlier in the run; the saved values build on the desktop's font.
        QVERIFY(korvel::set_font(u"Earlier Choice"_s, 21));
        korvel::apply_saved_font();
        QCOMPARE(QApplication::font().family(), u"Earlier Choice"_s);

        QVERIFY(korvel::set_font(family, size));
        korvel::apply_saved_font();
        // Built from the desktop's font, not from the one in use: the "size only" row must give
        // the desktop's family at 12 points, with no trace of "Earlier Choice" or 21.
        QFont expected = desktop_font_;
        if (!family.isEmpty()) {
            expected.setFamily(family);
        }
        if (size > 0) {
            expected.setPointSize(size);
        }
        QCOMPARE(QApplication::font(), expected);
        // Family and size are compared once more by themselves, so that a failure shows which of
        // them is wrong.
        QCOMPARE(QApplication::font().family(), family.isEmpty() ? desktop_font_.family() : family);
        QCOMPARE(QApplication::font().pointSize(), size > 0 ? size : desktop_font_.pointSize());
    }

private:
    // What the application reported before the first apply calls; not changed after initTestCase.
    QPalette desktop_palette_;
    QFont desktop_font_;
};

// Palettes, fonts and the label need a full QApplication, which this macro creates.
QTEST_MAIN(TestTheme)
#include "tst_theme.moc"
