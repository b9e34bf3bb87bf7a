/*
 * Puts the saved theme and font on the running application. Each of the two functions takes the
 * desktop's own value on its first call and keeps it for the life of the program, as the base to
 * go back to. That first call must therefore come before anything else changes the application's
 * palette or font. Both can be called again after a setting changes, and do nothing without a
 * widgets application.
 */
#include "ui/theme.h"

#include <optional>

#include <QApplication>
#include <QColor>
#include <QFont>
#include <QStyle>

#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
#include <QGuiApplication>
#include <QStyleHints>
#endif

#include "core/settings.h"

using namespace Qt::StringLiterals;

namespace korvel {
namespace {

// The desktop's palette and font, taken before the program changes either.
std::optional<QPalette> system_palette;
std::optional<QFont> system_font;

QApplication* widgets_application()
{
    // The cast gives null both when no application exists and when it is one without widgets.
    return qobject_cast<QApplication*>(QCoreApplication::instance());
}

} // namespace

void apply_saved_theme()
{
    QApplication* app = widgets_application();
    if (app == nullptr) {
        return;
    }
    // Taken once only: on a later call the palette in use may be the one set below.
    if (!system_palette) {
        system_palette = QApplication::palette();
    }
    const QString theme = get_theme();
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
    // Any value but "dark" and "light" means following the desktop, here and in the choice of
    // palette. The scheme is set first, so that the palette set below has the last word.
    const Qt::ColorScheme scheme = theme == u"dark"_s    ? Qt::ColorScheme::Dark
                                   : theme == u"light"_s ? Qt::ColorScheme::Light
                                                         : Qt::ColorScheme::Unknown;
    QGuiApplication::styleHints()->setColorScheme(scheme);
#endif
    if (theme == u"dark"_s) {
        QApplication::setPalette(detail::dark_palette());
    } else if (theme == u"light"_s) {
        QApplication::setPalette(QApplication::style()->standardPalette());
    } else {
        QApplication::setPalette(*system_palette);
    }
}

void apply_saved_font()
{
    if (widgets_application() == nullptr) {
        return;
    }
    if (!system_font) {
        system_font = QApplication::font();
    }
    const QString family = get_font_family();
    const int size = get_font_size();
    // Built on the desktop's font rather than the one in use, so that going back to the
    // system's family or size takes effect at once instead of at the next start.
    QFont font = *system_font;
    // An empty family or a size of 0 or less keeps the desktop's value. With no family and size
    // 12, the result is the desktop's family at 12 points.
    if (!family.isEmpty()) {
        font.setFamily(family);
    }
    if (size > 0) {
        font.setPointSize(size);
    }
    // The comparison matters when a saved size has just been removed: the font in use still
    // differs from the desktop's, so it must be set once more.
    if (family.isEmpty() && size <= 0 && QApplication::font() == *system_font) {
        return;
    }
    QApplication::setFont(font);
}

namespace detail {

QPalette dark_palette()
{
    struct RoleColor {
        QPalette::ColorRole role;
        const char* color;
    };
    // The colours are text that QColor parses at run time, so a misspelt one compiles and gives an
    // invalid colour. Roles not listed stay as the default palette has them.
    static constexpr RoleColor ROLES[] = {
        {QPalette::Window, "#171e2b"},      {QPalette::WindowText, "#e8ecf4"},
        {QPalette::Base, "#0f1520"},        {QPalette::AlternateBase, "#1e2636"},
        {QPalette::Text, "#e8ecf4"},        {QPalette::PlaceholderText, "#97a2b6"},
        {QPalette::Button, "#28303f"},      {QPalette::ButtonText, "#e8ecf4"},
        {QPalette::ToolTipBase, "#1e2636"}, {QPalette::ToolTipText, "#e8ecf4"},
        {QPalette::Highlight, "#2f6fe4"},   {QPalette::HighlightedText, "#ffffff"},
        {QPalette::Link, "#8ab4f8"},        {QPalette::LinkVisited, "#c4b5fd"},
        {QPalette::BrightText, "#ff8080"},
    };
    static constexpr QPalette::ColorGroup GROUPS[] = {QPalette::Active, QPalette::Inactive,
                                                      QPalette::Disabled};
    QPalette palette;
    for (const QPalette::ColorGroup group : GROUPS) {
        for (const RoleColor& entry : ROLES) {
            palette.setColor(group, entry.role, QColor(QLatin1StringView(entry.color)));
        }
    }
    // This must follow the loop, which gives the disabled group the same colours as the others:
    // disabled text goes from #e8ecf4 to #6b7688.
    const QColor disabled_text(QLatin1StringView("#6b7688"));
    for (const QPalette::ColorRole role :
         {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
        palette.setColor(QPalette::Disabled, role, disabled_text);
    }
    return palette;
}

} // namespace detail
} // namespace korvel
