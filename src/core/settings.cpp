#include "core/settings.h"

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>
#include <QVariant>

#include "api/wipe.h"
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

// The settings file's path, found without opening the file itself: a FIFO in its place must
// not block. Qt keeps the file of an application in a folder named after the organisation,
// beside the organisation's own file.
QString settings_path()
{
    const QString organisation_file =
        QSettings(QSettings::IniFormat, QSettings::UserScope, ORG).fileName();
    return QFileInfo(organisation_file).path() + u'/' + ORG + u'/' + APP + u".ini"_s;
}

// A fresh object on every use: nothing is cached, so every reader sees the last write. Null
// when something other than a file stands at the settings file's place.
std::unique_ptr<QSettings> settings_for_reading()
{
    const QString path = settings_path();
    const QFileInfo info(path);
    if (info.exists() && !info.isFile()) {
        return nullptr;
    }
    return std::make_unique<QSettings>(path, QSettings::IniFormat);
}

using Values = std::vector<std::pair<QString, QVariant>>;

// Writes `values` over the settings file without ever losing what it held. Qt writes a full
// disk's empty file over the old one and reports no error, so the new file is made beside the
// old one, read back, flushed to the disk and only then renamed over it.
bool write(const Values& values)
{
    const QString path = settings_path();
    if (!platform::make_owner_only_folder(QFileInfo(path).path())) {
        return false;
    }
    const QString fresh = path + u".new-"_s + QString::number(QCoreApplication::applicationPid());
    QFile::remove(fresh);
    QMap<QString, QVariant> expected;
    {
        if (const auto old = settings_for_reading()) {
            for (const QString& key : old->allKeys()) {
                expected.insert(key, old->value(key));
            }
        }
        for (const auto& [key, value] : values) {
            expected.insert(key, value);
        }
        QSettings next(fresh, QSettings::IniFormat);
        for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
            next.setValue(it.key(), it.value());
        }
        next.sync();
        if (next.status() != QSettings::NoError) {
            QFile::remove(fresh);
            return false;
        }
    }
    bool same = false;
    {
        const QSettings check(fresh, QSettings::IniFormat);
        same = check.status() == QSettings::NoError && check.allKeys().size() == expected.size();
        for (auto it = expected.cbegin(); same && it != expected.cend(); ++it) {
            // A list of one text comes back as that text.
            const QVariant back = check.value(it.key());
            same = back == it.value()
                   || (back.typeId() == QMetaType::QString
                       && it.value().typeId() == QMetaType::QStringList
                       && back.toStringList() == it.value().toStringList());
        }
    }
    if (!same || !platform::replace_file(fresh, path)) {
        QFile::remove(fresh);
        return false;
    }
    return true;
}

// A stored value as text; empty when absent or when it does not convert to text.
QString stored_text(const QString& key)
{
    const auto settings = settings_for_reading();
    const QVariant value = settings ? settings->value(key) : QVariant();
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
    const auto settings = settings_for_reading();
    const QVariant value = settings ? settings->value(key) : QVariant();
    return value.typeId() == QMetaType::QByteArray ? value.toByteArray() : QByteArray();
}

} // namespace

QString get_server_url()
{
    // An address that carries a user name or password was never one that the program stored.
    const QString url = stored_text(KEY_SERVER_URL);
    return detail::has_user_info(url) ? QString() : url;
}

bool set_server_url(const QString& url)
{
    return write({{KEY_SERVER_URL, detail::without_trailing_slashes(url.isNull() ? u""_s : url)}});
}

int get_refresh_seconds()
{
    return std::max(stored_integer(KEY_REFRESH_SECONDS).value_or(REFRESH_SECONDS_DEFAULT),
                    REFRESH_SECONDS_MIN);
}

bool set_refresh_seconds(int seconds)
{
    return write({{KEY_REFRESH_SECONDS, QString::number(std::max(seconds, REFRESH_SECONDS_MIN))}});
}

bool get_alarm_on_soft()
{
    const QString value = stored_text(KEY_ALARM_ON_SOFT).toLower();
    return value == u"true"_s || value == u"1"_s || value == u"yes"_s;
}

bool set_alarm_on_soft(bool enabled)
{
    return write({{KEY_ALARM_ON_SOFT, enabled ? u"true"_s : u"false"_s}});
}

QString get_font_family()
{
    return stored_text(KEY_FONT_FAMILY);
}

int get_font_size()
{
    return stored_integer(KEY_FONT_SIZE).value_or(0);
}

bool set_font(const QString& family, int size)
{
    return write({{KEY_FONT_FAMILY, family.isNull() ? u""_s : family},
                  {KEY_FONT_SIZE, QString::number(std::max(size, 0))}});
}

QString get_theme()
{
    const QString theme = stored_text(KEY_THEME).toLower();
    return THEME_CHOICES.contains(theme) ? theme : THEME_CHOICES.front();
}

bool set_theme(const QString& theme)
{
    return write({{KEY_THEME, THEME_CHOICES.contains(theme) ? theme : THEME_CHOICES.front()}});
}

QStringList get_overview_expanded()
{
    const auto settings = settings_for_reading();
    const QVariant value = settings ? settings->value(KEY_OVERVIEW_EXPANDED) : QVariant();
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
    // The view as it was stays when this cannot be written; nothing depends on it.
    (void)write(
        {{KEY_OVERVIEW_EXPANDED, row_keys.isEmpty() ? QVariant(QString()) : QVariant(row_keys)}});
}

QByteArray get_overview_header()
{
    return stored_bytes(KEY_OVERVIEW_HEADER);
}

void set_overview_header(const QByteArray& state)
{
    // The view as it was stays when this cannot be written; nothing depends on it.
    (void)write({{KEY_OVERVIEW_HEADER, state}});
}

QByteArray get_window_geometry()
{
    return stored_bytes(KEY_WINDOW_GEOMETRY);
}

void set_window_geometry(const QByteArray& geometry)
{
    // The view as it was stays when this cannot be written; nothing depends on it.
    (void)write({{KEY_WINDOW_GEOMETRY, geometry}});
}

QString get_window_tab()
{
    return stored_text(KEY_WINDOW_TAB);
}

void set_window_tab(const QString& title)
{
    // The view as it was stays when this cannot be written; nothing depends on it.
    (void)write({{KEY_WINDOW_TAB, title}});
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
    QByteArray content = *bytes;
    const QString token = QString::fromUtf8(content).trimmed();
    wipe(content.data(), static_cast<std::size_t>(content.size()));
    if (token.isEmpty()) {
        return std::nullopt;
    }
    return token;
}

bool save_token(const QString& token)
{
    const QString path = detail::token_path();
    if (path.isEmpty() || !platform::make_owner_only_folder(QFileInfo(path).path())) {
        return false;
    }
    QByteArray content = token.toUtf8() + '\n';
    const bool ok = platform::write_owner_only_file(path, content);
    wipe(content.data(), static_cast<std::size_t>(content.size()));
    return ok;
}

void clear_token()
{
    const QString path = detail::token_path();
    if (!path.isEmpty()) {
        QFile::remove(path);
    }
}

namespace detail {

bool has_user_info(const QString& url)
{
    // The authority runs from after "://" to the first "/", "?" or "#"; an "@" in it ends a
    // user name and password, as every URL parser reads it.
    const qsizetype scheme_end = url.indexOf(u"://"_s);
    const qsizetype start = scheme_end < 0 ? 0 : scheme_end + 3;
    for (qsizetype i = start; i < url.size(); ++i) {
        const QChar c = url.at(i);
        if (c == u'/' || c == u'?' || c == u'#') {
            return false;
        }
        if (c == u'@') {
            return true;
        }
    }
    return false;
}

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
