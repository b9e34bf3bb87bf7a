#include "core/settings.h"

#include <algorithm>
#include <iterator>
#include <utility>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>
#include <QVariant>

#include "api/server_address.h"
#include "api/wipe.h"
#include "core/ini_file.h"
#include "platform/platform.h"

using namespace Qt::StringLiterals;

namespace korvel {
namespace {

const QString KEY_SERVER_URL = u"server_url"_s;
const QString KEY_REFRESH_SECONDS = u"refresh_seconds"_s;
const QString KEY_ALARM_ON_SOFT = u"alarm_on_soft"_s;
const QString KEY_ALARM_SOUND = u"alarm_sound"_s;
const QString KEY_FONT_FAMILY = u"font_family"_s;
const QString KEY_FONT_SIZE = u"font_size"_s;
const QString KEY_THEME = u"theme"_s;
const QString KEY_OVERVIEW_EXPANDED = u"overview/expanded"_s;
const QString KEY_OVERVIEW_HEADER = u"overview/header"_s;
const QString KEY_WINDOW_GEOMETRY = u"window/geometry"_s;
const QString KEY_WINDOW_TAB = u"window/tab"_s;
const QString KEY_PROBLEM_SORT = u"problems/sort"_s;
const QString KEY_PROBLEM_STATUSES = u"problems/statuses"_s;

constexpr int REFRESH_SECONDS_MIN = 5;

// The token file's second line: the server that issued the token.
constexpr char SERVER_LINE[] = "server=";

// The settings file's path, found without opening the file itself: a FIFO in its place must
// not block. Qt keeps the file of an application in a folder named after the organisation,
// beside the organisation's own file.
QString settings_path()
{
    const QString organisation_file =
        QSettings(QSettings::IniFormat, QSettings::UserScope, ORG).fileName();
    return QFileInfo(organisation_file).path() + u'/' + ORG + u'/' + APP + u".ini"_s;
}

using Values = IniValues;

// The user's settings file as it stands; `problem` says why it exists but cannot be read.
struct UserFile {
    bool exists = false;
    QByteArray bytes;
    Values values;
    QString problem;
};

UserFile read_user_file()
{
    const platform::FileContent file = platform::read_file_following_links(settings_path());
    switch (file.state) {
    case platform::FileContent::State::absent:
        return {};
    case platform::FileContent::State::failed:
        return {true, {}, {}, file.error};
    case platform::FileContent::State::read:
        break;
    }
    return {true, file.bytes, parse_ini(file.bytes), {}};
}

// The files below the user's, first the one that decides, as QSettings reads them: the
// organisation's file of the user, then in each system folder of XDG_CONFIG_DIRS (or the
// platform's) the application's file, then in each the organisation's. They are never written.
QStringList fallback_paths()
{
    const QString user_folder = QFileInfo(settings_path()).path();
    QStringList paths{QFileInfo(user_folder).path() + u'/' + ORG + u".ini"_s};
    QStringList system_folders =
        QStandardPaths::standardLocations(QStandardPaths::GenericConfigLocation);
    if (!system_folders.isEmpty()) {
        system_folders.removeFirst(); // the user's own
    }
    for (const QString& folder : system_folders) {
        paths.append(folder + u'/' + ORG + u'/' + APP + u".ini"_s);
    }
    for (const QString& folder : system_folders) {
        paths.append(folder + u'/' + ORG + u".ini"_s);
    }
    return paths;
}

// What the getters read: the user's file over the defaults below it.
Values read_values()
{
    Values values;
    const QStringList fallbacks = fallback_paths();
    for (auto path = fallbacks.crbegin(); path != fallbacks.crend(); ++path) {
        const platform::FileContent file = platform::read_file_following_links(*path);
        if (file.state == platform::FileContent::State::read) {
            values.insert(parse_ini(file.bytes));
        }
    }
    values.insert(read_user_file().values);
    return values;
}

// A value as it reads back from the file: a list of one text is written as that text.
QVariant as_read(const QVariant& value)
{
    if (value.typeId() == QMetaType::QStringList && value.toStringList().size() <= 1) {
        return value.toStringList().value(0, u""_s);
    }
    return value;
}

// Writes `changes` over the user's settings file without ever losing what it held. A file
// that exists but cannot be read is never replaced: it would lose every other setting. An
// unchanged file is not written again.
bool write(const Values& changes)
{
    const QString path = settings_path();
    if (!platform::make_owner_only_folder(QFileInfo(path).path())) {
        return false;
    }
    const UserFile current = read_user_file();
    if (!current.problem.isEmpty()) {
        return false;
    }
    Values expected = current.values;
    for (auto it = changes.cbegin(); it != changes.cend(); ++it) {
        expected.insert(it.key(), as_read(it.value()));
    }
    const QByteArray content = format_ini(expected);
    if (parse_ini(content) != expected) {
        return false;
    }
    if (current.exists && content == current.bytes) {
        return true;
    }
    return platform::replace_file_keeping_mode(path, content);
}

// A stored value as text; empty when absent or when it does not convert to text.
QString stored_text(const QString& key)
{
    const QVariant value = read_values().value(key);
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
    const QVariant value = read_values().value(key);
    return value.typeId() == QMetaType::QByteArray ? value.toByteArray() : QByteArray();
}

struct SoundName {
    AlarmSound sound;
    QStringView name;
};
constexpr SoundName SOUND_NAMES[] = {
    {AlarmSound::off, u"off"}, {AlarmSound::critical, u"critical"}, {AlarmSound::all, u"all"}};

QString sound_name(AlarmSound sound)
{
    for (const SoundName& entry : SOUND_NAMES) {
        if (entry.sound == sound) {
            return entry.name.toString();
        }
    }
    return u"critical"_s;
}

// The theme as it is stored: one of the choices exactly, else the first.
QString stored_theme(const QString& theme)
{
    return THEME_CHOICES.contains(theme) ? theme : THEME_CHOICES.front();
}

} // namespace

std::optional<QString> settings_read_problem()
{
    const UserFile file = read_user_file();
    if (file.problem.isEmpty()) {
        return std::nullopt;
    }
    return file.problem + u" (" + QDir::toNativeSeparators(settings_path()) + u')';
}

void remove_stale_temporaries()
{
    platform::remove_stale_temporaries(settings_path());
    if (const QString token = detail::token_path(); !token.isEmpty()) {
        platform::remove_stale_temporaries(token);
    }
}

QString get_server_url()
{
    // An address that carries a user name or password was never one that the program stored:
    // the password would show in the window title and go to the server.
    const QString url = stored_text(KEY_SERVER_URL);
    return check_server_address(url.toStdString()).fault == AddressFault::credentials ? QString()
                                                                                      : url;
}

bool set_server_url(const QString& url)
{
    if (check_server_address(url.toStdString()).fault == AddressFault::credentials) {
        return false;
    }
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

AlarmSound get_alarm_sound()
{
    // Absent or not understood: the default, a sound for a new critical alarm.
    const QString value = stored_text(KEY_ALARM_SOUND).trimmed().toLower();
    for (const SoundName& entry : SOUND_NAMES) {
        if (value == entry.name) {
            return entry.sound;
        }
    }
    return AlarmSound::critical;
}

bool set_alarm_sound(AlarmSound sound)
{
    return write({{KEY_ALARM_SOUND, sound_name(sound)}});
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

bool set_user_settings(const UserSettings& settings)
{
    return write({
        {KEY_ALARM_ON_SOFT, settings.alarm_on_soft ? u"true"_s : u"false"_s},
        {KEY_THEME, stored_theme(settings.theme)},
        {KEY_FONT_FAMILY, settings.font_family.isNull() ? u""_s : settings.font_family},
        {KEY_FONT_SIZE, QString::number(std::max(settings.font_size, 0))},
        {KEY_REFRESH_SECONDS,
         QString::number(std::max(settings.refresh_seconds, REFRESH_SECONDS_MIN))},
        {KEY_ALARM_SOUND, sound_name(settings.alarm_sound)},
    });
}

QString get_theme()
{
    const QString theme = stored_text(KEY_THEME).toLower();
    return THEME_CHOICES.contains(theme) ? theme : THEME_CHOICES.front();
}

bool set_theme(const QString& theme)
{
    return write({{KEY_THEME, stored_theme(theme)}});
}

QStringList get_overview_expanded()
{
    const QVariant value = read_values().value(KEY_OVERVIEW_EXPANDED);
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

QByteArray get_overview_header()
{
    return stored_bytes(KEY_OVERVIEW_HEADER);
}

QByteArray get_window_geometry()
{
    return stored_bytes(KEY_WINDOW_GEOMETRY);
}

QString get_window_tab()
{
    return stored_text(KEY_WINDOW_TAB);
}

QString get_problem_sort()
{
    return stored_text(KEY_PROBLEM_SORT);
}

std::optional<QStringList> get_problem_statuses()
{
    const QVariant value = read_values().value(KEY_PROBLEM_STATUSES);
    if (!value.isValid() || !value.canConvert<QString>()) {
        return std::nullopt;
    }
    // Written as one text: an empty one means that none is shown.
    return value.toString().split(u',', Qt::SkipEmptyParts);
}

void set_saved_view(const SavedView& view)
{
    Values values{
        {KEY_OVERVIEW_EXPANDED, view.expanded},
        {KEY_WINDOW_GEOMETRY, view.geometry},
        {KEY_WINDOW_TAB, view.tab},
        {KEY_PROBLEM_SORT, view.problem_sort},
        {KEY_PROBLEM_STATUSES, view.problem_statuses.join(u',')},
    };
    if (view.header) {
        values.insert(KEY_OVERVIEW_HEADER, *view.header);
    }
    // The view as it was stays when this cannot be written; nothing depends on it.
    (void)write(values);
}

std::optional<QString> load_token()
{
    const QString path = detail::token_path();
    if (path.isEmpty()) {
        return std::nullopt;
    }
    // Only a regular file: a FIFO or a device at that place must not block start-up.
    std::optional<QByteArray> bytes = platform::read_regular_file(path);
    if (!bytes) {
        return std::nullopt;
    }
    std::optional<detail::SavedToken> saved = detail::parse_token_file(*bytes);
    wipe(bytes->data(), static_cast<std::size_t>(bytes->size()));
    // A token goes only to the server that issued it; one saved without its server (by an
    // earlier version) may belong to another one than the saved address, and is not used.
    if (!saved || saved->server_url.isEmpty() || saved->server_url != get_server_url()) {
        return std::nullopt;
    }
    return saved->token;
}

bool save_token(const QString& token, const QString& server_url)
{
    const QString path = detail::token_path();
    if (path.isEmpty() || !platform::make_owner_only_folder(QFileInfo(path).path())) {
        return false;
    }
    QByteArray content = detail::token_file(token, server_url);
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

QByteArray token_file(const QString& token, const QString& server_url)
{
    return token.toUtf8() + '\n' + SERVER_LINE + without_trailing_slashes(server_url).toUtf8()
           + '\n';
}

std::optional<SavedToken> parse_token_file(QByteArrayView content)
{
    // Invalid UTF-8 becomes replacement characters: the server then rejects the token.
    QStringList lines;
    for (const QByteArrayView line :
         QByteArray::fromRawData(content.data(), content.size()).split('\n')) {
        if (const QString text = QString::fromUtf8(line).trimmed(); !text.isEmpty()) {
            lines.append(text);
        }
    }
    const QString server_line = QString::fromLatin1(SERVER_LINE);
    if (lines.size() == 1 && !lines.front().startsWith(server_line)) {
        return SavedToken{lines.front(), {}};
    }
    if (lines.size() == 2 && !lines.front().startsWith(server_line)
        && lines.back().startsWith(server_line)) {
        return SavedToken{lines.front(), lines.back().sliced(server_line.size())};
    }
    return std::nullopt;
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
