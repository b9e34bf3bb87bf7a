#include "core/settings.h"

#include <algorithm>
#include <memory>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>
#include <QVariant>

#include "platform.h"

using namespace Qt::StringLiterals;

namespace korvel {
namespace {

const QString KEY_SERVER_URL = u"server_url"_s;
const QString KEY_REFRESH_SECONDS = u"refresh_seconds"_s;
const QString KEY_ALARM_ON_SOFT = u"alarm_on_soft"_s;
const QString KEY_FONT_FAMILY = u"font_family"_s;
const QString KEY_FONT_SIZE = u"font_size"_s;
const QString KEY_THEME = u"theme"_s;
const QString KEY_OVERVIEW_EXPANDED = u"overview/expanded"_s;
const QString KEY_OVERVIEW_HEADER = u"overview/header"_s;
const QString KEY_WINDOW_GEOMETRY = u"window/geometry"_s;
const QString KEY_WINDOW_TAB = u"window/tab"_s;

constexpr int REFRESH_SECONDS_MIN = 5;

// A fresh object on every use: nothing is cached, so every reader sees the last write.
std::unique_ptr<QSettings> qsettings()
{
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
    static const QRegularExpression INTEGER(u"\\A[+-]?[0-9]+\\z"_s);
    const QString text = stored_text(key);
    if (!INTEGER.match(text).hasMatch()) {
        return std::nullopt;
    }
    bool ok = false;
    const int value = text.toInt(&ok);
    return ok ? std::optional<int>(value) : std::nullopt;
}

// Bytes as Qt writes them ("@ByteArray(...)"); anything else is empty.
QByteArray stored_bytes(const QString& key)
{
    const QVariant value = qsettings()->value(key);
    return value.typeId() == QMetaType::QByteArray ? value.toByteArray() : QByteArray();
}

} // namespace

QString get_server_url()
{
    return stored_text(KEY_SERVER_URL);
}

void set_server_url(const QString& url)
{
    write(KEY_SERVER_URL, detail::without_trailing_slashes(url.isNull() ? u""_s : url));
}

int get_refresh_seconds()
{
    return std::max(stored_integer(KEY_REFRESH_SECONDS).value_or(REFRESH_SECONDS_DEFAULT),
                    REFRESH_SECONDS_MIN);
}

void set_refresh_seconds(int seconds)
{
    write(KEY_REFRESH_SECONDS, std::max(seconds, REFRESH_SECONDS_MIN));
}

bool get_alarm_on_soft()
{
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
    return stored_integer(KEY_FONT_SIZE).value_or(0);
}

void set_font(const QString& family, int size)
{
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

QStringList get_overview_expanded()
{
    const QVariant value = qsettings()->value(KEY_OVERVIEW_EXPANDED);
    QStringList keys;
    // A list of one is written as its only text, and read back as a text.
    if (value.typeId() == QMetaType::QStringList) {
        keys = value.toStringList();
    } else if (value.typeId() == QMetaType::QString) {
        keys = QStringList{value.toString()};
    }
    keys.removeAll(QString());
    return keys;
}

void set_overview_expanded(const QStringList& row_keys)
{
    // Qt writes an empty list as "@Invalid()"; an empty text reads back as no keys as well.
    write(KEY_OVERVIEW_EXPANDED, row_keys.isEmpty() ? QVariant(QString()) : QVariant(row_keys));
}

QByteArray get_overview_header()
{
    return stored_bytes(KEY_OVERVIEW_HEADER);
}

void set_overview_header(const QByteArray& state)
{
    write(KEY_OVERVIEW_HEADER, state);
}

QByteArray get_window_geometry()
{
    return stored_bytes(KEY_WINDOW_GEOMETRY);
}

void set_window_geometry(const QByteArray& geometry)
{
    write(KEY_WINDOW_GEOMETRY, geometry);
}

QString get_window_tab()
{
    return stored_text(KEY_WINDOW_TAB);
}

void set_window_tab(const QString& title)
{
    write(KEY_WINDOW_TAB, title);
}

std::optional<QString> load_token()
{
    const QString path = detail::token_path();
    if (path.isEmpty()) {
        return std::nullopt;
    }
    // Only a regular file: a FIFO or a device at that place must not block start-up.
    const std::optional<QByteArray> bytes = platform::read_regular_file(path);
    if (!bytes) {
        return std::nullopt;
    }
    // Invalid UTF-8 becomes replacement characters: the server then rejects the token.
    const QString token = QString::fromUtf8(*bytes).trimmed();
    if (token.isEmpty()) {
        return std::nullopt;
    }
    return token;
}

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
        QFile::remove(path);
    }
}

namespace detail {

QString without_trailing_slashes(QString url)
{
    while (url.endsWith(u'/')) {
        url.chop(1);
    }
    return url;
}

QString token_path()
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
    // Without a folder the path would be "/token" at the file system's root.
    return folder.isEmpty() ? QString() : folder + u"/token"_s;
}

} // namespace detail
} // namespace korvel
