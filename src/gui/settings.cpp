/*
 * Keeps the user's preferences in an INI file and the login token in a file of its own, and puts
 * the saved theme and font into effect. Getters turn absent or malformed values into usable
 * defaults, so callers need no checks for a hand-edited file. The setters only store; a new theme
 * or font shows once apply_saved_theme or apply_saved_font runs, and both need a QApplication to
 * exist. Their first run also records the desktop's own look, which later runs return to when a
 * choice is cleared.
 */
#include "gui/settings.h"

#include <algorithm>
#include <memory>

#include <QApplication>
#include <QColor>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>
#include <QStyle>
#include <QVariant>

#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
#include <QGuiApplication>
#include <QStyleHints>
#endif

#include "gui/platform.h"

using namespace Qt::StringLiterals;

namespace korvel {
namespace {

// These names are what the file on disk holds: after renaming one, the value saved under the old
// name reads as absent.
const QString KEY_SERVER_URL = u"server_url"_s;
const QString KEY_REFRESH_SECONDS = u"refresh_seconds"_s;
const QString KEY_ALARM_ON_SOFT = u"alarm_on_soft"_s;
const QString KEY_FONT_FAMILY = u"font_family"_s;
const QString KEY_FONT_SIZE = u"font_size"_s;
const QString KEY_THEME = u"theme"_s;

// Applied both on writing and on reading, so a smaller number typed into the file is raised too.
constexpr int REFRESH_SECONDS_MIN = 5;

// A fresh object on every use: nothing is cached, so every reader sees the last write.
std::unique_ptr<QSettings> qsettings()
{
    // IniFormat keeps the settings in a per-user text file on every platform, also on Windows,
    // where the native format is the registry.
    return std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope, ORG, APP);
}

void write(const QString& key, const QVariant& value)
{
    const auto settings = qsettings();
    settings->setValue(key, value);
    settings->sync();
}

// A stored value as text; empty when absent or when it does not convert to text.
QString stored_text(const QString& key)
{
    const QVariant value = qsettings()->value(key);
    return value.canConvert<QString>() ? value.toString() : QString();
}

// A decimal integer with an optional sign and nothing else; nullopt otherwise (also when
// it does not fit an int).
std::optional<int> stored_integer(const QString& key)
{
    // toInt alone would accept surrounding white space. "+30" gives 30 and "30s" gives nullopt;
    // "3000000000" passes the pattern but overflows int, which toInt reports through ok.
    static const QRegularExpression INTEGER(u"\\A[+-]?[0-9]+\\z"_s);
    const QString text = stored_text(key);
    if (!INTEGER.match(text).hasMatch()) {
        return std::nullopt;
    }
    bool ok = false;
    const int value = text.toInt(&ok);
    return ok ? std::optional<int>(value) : std::nullopt;
}

// The desktop's palette and font, taken before the program changes either.
std::optional<QPalette> system_palette;
// Filled once, by the first apply call that finds it empty; a later reading would return the
// program's own choice instead of the desktop's.
std::optional<QFont> system_font;

// Null when there is no application object and also when it is not a QApplication, as in a program
// without widgets.
QApplication* widgets_application()
{
    return qobject_cast<QApplication*>(QCoreApplication::instance());
}

} // namespace

QString get_server_url()
{
    return stored_text(KEY_SERVER_URL);
}

void set_server_url(const QString& url)
{
    // Slashes are cut only here; get_server_url returns the stored text as it stands.
    write(KEY_SERVER_URL, detail::without_trailing_slashes(url.isNull() ? u""_s : url));
}

int get_refresh_seconds()
{
    // An absent or malformed value gives the default, and a stored 2 gives 5.
    return std::max(stored_integer(KEY_REFRESH_SECONDS).value_or(REFRESH_SECONDS_DEFAULT),
                    REFRESH_SECONDS_MIN);
}

void set_refresh_seconds(int seconds)
{
    write(KEY_REFRESH_SECONDS, std::max(seconds, REFRESH_SECONDS_MIN));
}

bool get_alarm_on_soft()
{
    // Any other text, and an absent value, means off.
    const QString value = stored_text(KEY_ALARM_ON_SOFT).toLower();
    return value == u"true"_s || value == u"1"_s || value == u"yes"_s;
}

void set_alarm_on_soft(bool enabled)
{
    write(KEY_ALARM_ON_SOFT, enabled ? u"true"_s : u"false"_s);
}

QString get_font_family()
{
    return stored_text(KEY_FONT_FAMILY);
}

int get_font_size()
{
    // 0 stands for the desktop's size. A negative number in the file comes through unchanged, and
    // apply_saved_font treats it like 0.
    return stored_integer(KEY_FONT_SIZE).value_or(0);
}

void set_font(const QString& family, int size)
{
    // One object for both keys, so family and size reach the file with a single sync.
    const auto settings = qsettings();
    settings->setValue(KEY_FONT_FAMILY, family.isNull() ? u""_s : family);
    settings->setValue(KEY_FONT_SIZE, std::max(size, 0));
    settings->sync();
}

QString get_theme()
{
    const QString theme = stored_text(KEY_THEME).toLower();
    return THEME_CHOICES.contains(theme) ? theme : THEME_CHOICES.front();
}

void set_theme(const QString& theme)
{
    write(KEY_THEME, THEME_CHOICES.contains(theme) ? theme : THEME_CHOICES.front());
}

std::optional<QString> load_token()
{
    const QString path = detail::token_path();
    if (path.isEmpty()) {
        return std::nullopt;
    }
    // Only a regular file: a FIFO or a device at that place must not block start-up.
    QFile file(path);
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    // Invalid UTF-8 becomes replacement characters: the server then rejects the token.
    const QString token = QString::fromUtf8(file.readAll()).trimmed();
    // A blank file means the same as no file: there is no token.
    if (token.isEmpty()) {
        return std::nullopt;
    }
    return token;
}

// False when there is no settings folder, when it cannot be created or when the write fails. The
// newline added at the end is trimmed off again by load_token.
bool save_token(const QString& token)
{
    const QString path = detail::token_path();
    if (path.isEmpty() || !QDir().mkpath(QFileInfo(path).path())) {
        return false;
    }
    return platform::write_owner_only_file(path, token.toUtf8() + '\n');
}

void clear_token()
{
    const QString path = detail::token_path();
    if (!path.isEmpty()) {
        // The result is ignored, as a file that does not exist is already the wanted state.
        QFile::remove(path);
    }
}

void apply_saved_theme()
{
    QApplication* app = widgets_application();
    if (app == nullptr) {
        return;
    }
    // Must come before the colour scheme and palette are changed below, or the program's own
    // colours would be recorded as the desktop's.
    if (!system_palette) {
        system_palette = QApplication::palette();
    }
    const QString theme = get_theme();
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
    // Unknown hands the choice of scheme back to the platform.
    const Qt::ColorScheme scheme = theme == u"dark"_s    ? Qt::ColorScheme::Dark
                                   : theme == u"light"_s ? Qt::ColorScheme::Light
                                                         : Qt::ColorScheme::Unknown;
    QGuiApplication::styleHints()->setColorScheme(scheme);
#endif
    if (theme == u"dark"_s) {
        QApplication::setPalette(detail::dark_palette());
    } else if (theme == u"light"_s) {
        // The light colours come from the widget style in use, so they can differ from one style
        // to another.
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
    // Family and size are independent: choosing only a size keeps the desktop's family, and the
    // other way round.
    if (!family.isEmpty()) {
        font.setFamily(family);
    }
    if (size > 0) {
        font.setPointSize(size);
    }
    // With nothing chosen and the desktop's font in use there is nothing to change, so widgets are
    // spared a font change. After a choice is cleared the fonts still differ, and setFont below
    // restores the desktop's.
    if (family.isEmpty() && size <= 0 && QApplication::font() == *system_font) {
        return;
    }
    QApplication::setFont(font);
}

namespace detail {

// Each listed role gets the same colour in all three groups; roles not listed keep what a
// default-constructed QPalette holds.
QPalette dark_palette()
{
    struct RoleColor {
        QPalette::ColorRole role;
        const char* color;
    };
    static constexpr RoleColor ROLES[] = {
        {QPalette::Window, "#171e2b"},        {QPalette::WindowText, "#e8ecf4"},
        {QPalette::Base, "#0f1520"},          {QPalette::AlternateBase, "#1e2636"},
        {QPalette::Text, "#e8ecf4"},          {QPalette::PlaceholderText, "#97a2b6"},
        {QPalette::Button, "#28303f"},        {QPalette::ButtonText, "#e8ecf4"},
        {QPalette::ToolTipBase, "#1e2636"},   {QPalette::ToolTipText, "#e8ecf4"},
        {QPalette::Highlight, "#2f6fe4"},     {QPalette::HighlightedText, "#ffffff"},
        {QPalette::Link, "#8ab4f8"},          {QPalette::LinkVisited, "#c4b5fd"},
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
    const QColor disabled_text(QLatin1StringView("#6b7688"));
    // Has to follow the loop above, which gives disabled text the same colour as active text.
    for (const QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
        palette.setColor(QPalette::Disabled, role, disabled_text);
    }
    return palette;
}

QString without_trailing_slashes(QString url)
{
    // "host/api//" becomes "host/api", and a text of slashes alone becomes empty.
    while (url.endsWith(u'/')) {
        url.chop(1);
    }
    return url;
}

QString token_path()
{
    // Qt derives this folder from the organisation and application names, so a token is found
    // again only while those stay the same. The folder need not exist yet: save_token creates it.
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
    // Without a folder the path would be "/token" at the file system's root.
    return folder.isEmpty() ? QString() : folder + u"/token"_s;
}

} // namespace detail
} // namespace korvel
