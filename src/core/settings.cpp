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
#include <QStringDecoder>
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

using Values = QMap<QString, QVariant>;

// The settings file in Qt's INI format, read and written here rather than by QSettings: Qt
// reads a value that starts with "@Variant(" (also when escapes spell it) from a binary
// stream, and a count in that stream makes it reserve gigabytes. What Qt writes for texts,
// lists of texts and byte arrays reads here as Qt reads it, and what is written here Qt
// reads back the same.

// C escapes of one letter. Qt writes the first nine and reads all.
constexpr std::pair<char, char16_t> SIMPLE_ESCAPES[] = {
    {'a', u'\a'}, {'b', u'\b'}, {'f', u'\f'},  {'n', u'\n'}, {'r', u'\r'}, {'t', u'\t'},
    {'v', u'\v'}, {'"', u'"'},  {'\\', u'\\'}, {'?', u'?'},  {'\'', u'\''}};
constexpr std::size_t WRITTEN_ESCAPES = 9;

bool is_blank(char c)
{
    return c == ' ' || c == '\t';
}

int digit_value(char c, int base)
{
    int value = base;
    if (c >= '0' && c <= '9') {
        value = c - '0';
    } else if (c >= 'a' && c <= 'f') {
        value = c - 'a' + 10;
    } else if (c >= 'A' && c <= 'F') {
        value = c - 'A' + 10;
    }
    return value < base ? value : -1;
}

// The next line that holds something, from `pos`, without the line break. A line ends at a
// line break outside double quotes or at an unquoted ";", which starts a comment to the end
// of its line; a backslash keeps the byte after it (a line break too) in the line. `equals`
// becomes the place of the first unquoted "=" in the line, or -1.
bool next_line(QByteArrayView data, qsizetype& pos, QByteArrayView& line, qsizetype& equals)
{
    const auto is_space = [](char c) { return is_blank(c) || c == '\n' || c == '\r'; };
    qsizetype start = pos;
    while (start < data.size() && is_space(data[start])) {
        ++start;
    }
    equals = -1;
    bool quoted = false;
    qsizetype i = start;
    while (i < data.size()) {
        const char c = data[i++];
        if (c == '=') {
            if (!quoted && equals < 0) {
                equals = i - 1 - start;
            }
        } else if (c == '\n' || c == '\r') {
            if (!quoted) {
                --i;
                break;
            }
        } else if (c == '\\') {
            if (i < data.size()) {
                const char escaped = data[i++];
                if (i < data.size()
                    && ((escaped == '\n' && data[i] == '\r')
                        || (escaped == '\r' && data[i] == '\n'))) {
                    ++i;
                }
            }
        } else if (c == '"') {
            quoted = !quoted;
        } else if (c == ';') {
            if (i == start + 1) {
                while (i < data.size() && data[i] != '\n' && data[i] != '\r') {
                    ++i;
                }
                while (i < data.size() && is_space(data[i])) {
                    ++i;
                }
                start = i;
            } else if (!quoted) {
                --i;
                break;
            }
        }
    }
    pos = i;
    line = data.sliced(start, i - start);
    return !line.isEmpty();
}

// A key or section name: "\" stands for "/", "%XX" and "%UXXXX" for the character of that
// code; the rest is UTF-8.
QString unescaped_key(QByteArrayView bytes)
{
    const QString text = QString::fromUtf8(bytes);
    QString key;
    key.reserve(text.size());
    for (qsizetype i = 0; i < text.size();) {
        const QChar c = text.at(i);
        if (c == u'\\') {
            key += u'/';
            ++i;
            continue;
        }
        if (c == u'%' && i + 1 < text.size()) {
            const bool wide = text.at(i + 1) == u'U';
            const qsizetype first = i + (wide ? 2 : 1);
            const qsizetype digits = wide ? 4 : 2;
            bool ok = false;
            const ushort code = first + digits <= text.size()
                                    ? QStringView(text).sliced(first, digits).toUShort(&ok, 16)
                                    : ushort(0);
            if (ok) {
                key += QChar(code);
                i = first + digits;
                continue;
            }
        }
        key += c;
        ++i;
    }
    return key;
}

// A value's texts: C escapes, double quotes, and unquoted commas, which make it a list.
// Blanks at the ends of an unquoted text are not part of it.
QStringList unescaped_texts(QByteArrayView bytes, bool& is_list)
{
    QStringDecoder utf8(QStringDecoder::Utf8);
    QStringList texts;
    QString text;
    is_list = false;
    bool in_quotes = false;
    bool quoted = false;
    bool chop_at_end = true;
    // Blanks before this place came from escapes or quotes: they stay.
    qsizetype kept = 0;
    qsizetype i = 0;
    const auto skip_blanks = [&] {
        while (i < bytes.size() && is_blank(bytes[i])) {
            ++i;
        }
        kept = text.size();
    };
    const auto chop_blanks = [&] {
        while (text.size() > kept && (text.back() == u' ' || text.back() == u'\t')) {
            text.chop(1);
        }
    };
    skip_blanks();
    while (i < bytes.size()) {
        const char c = bytes[i];
        if (c == '\\') {
            if (++i == bytes.size()) {
                chop_at_end = false;
                break;
            }
            const char escaped = bytes[i++];
            const auto* simple = std::find_if(std::begin(SIMPLE_ESCAPES), std::end(SIMPLE_ESCAPES),
                                              [&](const auto& e) { return e.first == escaped; });
            const int base = escaped == 'x' ? 16 : (digit_value(escaped, 8) >= 0 ? 8 : 0);
            if (simple != std::end(SIMPLE_ESCAPES)) {
                text += QChar(simple->second);
            } else if (base != 0) {
                // A code of up to 16 bits: longer runs of digits wrap, as in Qt. A "\x"
                // without a digit stands for nothing.
                int code = base == 8 ? digit_value(escaped, 8) : -1;
                while (i < bytes.size() && digit_value(bytes[i], base) >= 0) {
                    code = (std::max(code, 0) * base + digit_value(bytes[i], base)) & 0xffff;
                    ++i;
                }
                if (code >= 0) {
                    text += QChar(static_cast<char16_t>(code));
                }
                if (i == bytes.size()) {
                    chop_at_end = false;
                    break;
                }
            } else if ((escaped == '\n' || escaped == '\r') && i < bytes.size()
                       && (bytes[i] == '\n' || bytes[i] == '\r') && bytes[i] != escaped) {
                ++i;
            }
            // Any other escaped byte is dropped, and so is an escaped line break.
            kept = text.size();
        } else if (c == '"') {
            ++i;
            quoted = true;
            in_quotes = !in_quotes;
            if (!in_quotes) {
                skip_blanks();
            }
        } else if (c == ',' && !in_quotes) {
            if (!quoted) {
                chop_blanks();
            }
            is_list = true;
            texts.append(std::exchange(text, QString()));
            quoted = false;
            ++i;
            skip_blanks();
        } else {
            qsizetype end = i + 1;
            while (end < bytes.size() && bytes[end] != '\\' && bytes[end] != '"'
                   && bytes[end] != ',') {
                ++end;
            }
            text += utf8(bytes.sliced(i, end - i));
            i = end;
        }
    }
    if (chop_at_end && !quoted) {
        chop_blanks();
    }
    texts.append(text);
    return texts;
}

// One text as a value: "@ByteArray(...)" is bytes, "@String(...)" and "@@..." are texts
// (Qt writes a text with a NUL or a leading "@" so), and every other "@" form, Qt's
// "@Variant(...)" among them, is no value.
QVariant text_value(const QString& text)
{
    if (!text.startsWith(u'@')) {
        return text;
    }
    if (text.startsWith(u"@@"_s)) {
        return text.sliced(1);
    }
    if (text.endsWith(u')')) {
        if (text.startsWith(u"@ByteArray("_s)) {
            return QStringView(text).sliced(11).chopped(1).toLatin1();
        }
        if (text.startsWith(u"@String("_s)) {
            return text.sliced(8).chopped(1);
        }
    }
    return {};
}

// A list is a value when each of its items is a text.
QVariant texts_value(const QStringList& texts)
{
    QStringList items;
    for (const QString& text : texts) {
        const QVariant item = text_value(text);
        if (item.typeId() != QMetaType::QString) {
            return {};
        }
        items.append(item.toString());
    }
    return items;
}

void append_escaped_key(QByteArray& out, QStringView key)
{
    for (const QChar c : key) {
        const char16_t code = c.unicode();
        if (c == u'/') {
            out += '\\';
        } else if (c.isLetterOrNumber() && code < 0x80) {
            out += static_cast<char>(code);
        } else if (c == u'_' || c == u'-' || c == u'.') {
            out += static_cast<char>(code);
        } else if (code <= 0xff) {
            out += '%' + QByteArray::number(code, 16).toUpper().rightJustified(2, '0');
        } else {
            out += "%U" + QByteArray::number(code, 16).toUpper().rightJustified(4, '0');
        }
    }
}

// A text with C escapes, in double quotes when it holds ";", "," or "=" or begins or ends with
// a blank. `as_bytes`: a byte array's characters above 0x7e are escapes, not UTF-8.
void append_escaped_text(QByteArray& out, const QString& text, bool as_bytes)
{
    const qsizetype start = out.size();
    bool needs_quotes = false;
    // After a "\0" or "\x" escape a hex digit would extend it: it is escaped too.
    bool escape_hex_digit = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t code = text.at(i).unicode();
        needs_quotes = needs_quotes || code == u';' || code == u',' || code == u'=';
        const bool hex_digit = code < 0x80 && digit_value(static_cast<char>(code), 16) >= 0;
        if (escape_hex_digit && hex_digit) {
            out += "\\x" + QByteArray::number(code, 16);
            continue;
        }
        escape_hex_digit = false;
        const auto* simple =
            std::find_if(std::begin(SIMPLE_ESCAPES), std::begin(SIMPLE_ESCAPES) + WRITTEN_ESCAPES,
                         [&](const auto& escape) { return escape.second == code; });
        const bool pair = QChar::isHighSurrogate(code) && i + 1 < text.size()
                          && QChar::isLowSurrogate(text.at(i + 1).unicode());
        if (code == u'\0') {
            out += "\\0";
            escape_hex_digit = true;
        } else if (simple != std::begin(SIMPLE_ESCAPES) + WRITTEN_ESCAPES) {
            out += '\\';
            out += simple->first;
        } else if (code <= 0x1f || (code >= 0x7f && as_bytes) || (QChar::isSurrogate(code) && !pair)
                   || code == QChar::ByteOrderMark) {
            // A lone surrogate has no UTF-8 form, and UTF-8 decoding drops a byte order mark
            // that opens a text.
            out += "\\x" + QByteArray::number(code, 16);
            escape_hex_digit = true;
        } else {
            out += QStringView(text).sliced(i, pair ? 2 : 1).toUtf8();
            i += pair ? 1 : 0;
        }
    }
    if (needs_quotes || (out.size() > start && (out[start] == ' ' || out.back() == ' '))) {
        out.insert(start, '"');
        out += '"';
    }
}

// A text as Qt writes it in a value: a NUL inside or a leading "@" keeps it a text.
QString text_form(const QString& text)
{
    if (text.contains(QChar(u'\0'))) {
        return u"@String("_s + text + u')';
    }
    return text.startsWith(u'@') ? u'@' + text : text;
}

void append_value(QByteArray& out, const QVariant& value)
{
    if (value.typeId() == QMetaType::QByteArray) {
        append_escaped_text(out, u"@ByteArray("_s + QString::fromLatin1(value.toByteArray()) + u')',
                            true);
    } else if (value.typeId() == QMetaType::QStringList) {
        const QStringList texts = value.toStringList();
        for (qsizetype i = 0; i < texts.size(); ++i) {
            if (i > 0) {
                out += ", ";
            }
            append_escaped_text(out, text_form(texts.at(i)), false);
        }
    } else {
        append_escaped_text(out, text_form(value.toString()), false);
    }
}

// The settings file's values; none when it is absent or something other than a file stands
// at its place.
Values read_values()
{
    const QString path = settings_path();
    if (!QFileInfo(path).isFile()) {
        return {};
    }
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? detail::parse_settings(file.readAll()) : Values();
}

// A value as it reads back from the file: a list of one text is written as that text.
QVariant as_read(const QVariant& value)
{
    if (value.typeId() == QMetaType::QStringList && value.toStringList().size() <= 1) {
        return value.toStringList().value(0, u""_s);
    }
    return value;
}

// Writes `changes` over the settings file without ever losing what it held: the new file is
// made beside the old one, read back, flushed to the disk and only then renamed over it. (On a
// full disk Qt's own writer put an empty file in the old one's place and reported success.)
bool write(const Values& changes)
{
    const QString path = settings_path();
    if (!platform::make_owner_only_folder(QFileInfo(path).path())) {
        return false;
    }
    Values expected = read_values();
    for (auto it = changes.cbegin(); it != changes.cend(); ++it) {
        expected.insert(it.key(), as_read(it.value()));
    }
    const QByteArray content = detail::format_settings(expected);
    const QString fresh = path + u".new-"_s + QString::number(QCoreApplication::applicationPid());
    QFile::remove(fresh);
    QFile file(fresh);
    const bool written = file.open(QIODevice::WriteOnly | QIODevice::Truncate)
                         && file.write(content) == content.size() && file.flush();
    file.close();
    const std::optional<QByteArray> back = platform::read_regular_file(fresh);
    if (!written || !back || detail::parse_settings(*back) != expected
        || !platform::replace_file(fresh, path)) {
        QFile::remove(fresh);
        return false;
    }
    return true;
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

void set_saved_view(const SavedView& view)
{
    Values values{
        {KEY_OVERVIEW_EXPANDED, view.expanded},
        {KEY_WINDOW_GEOMETRY, view.geometry},
        {KEY_WINDOW_TAB, view.tab},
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

QMap<QString, QVariant> parse_settings(QByteArrayView content)
{
    if (content.startsWith("\xef\xbb\xbf")) {
        content = content.sliced(3);
    }
    QMap<QString, QVariant> values;
    QString section; // "" for the general section, else the group's name and "/"
    qsizetype pos = 0;
    QByteArrayView line;
    qsizetype equals = -1;
    while (next_line(content, pos, line, equals)) {
        if (line.startsWith('[')) {
            const qsizetype end = line.indexOf(']');
            const QByteArrayView name = line.first(end < 0 ? line.size() : end).sliced(1).trimmed();
            if (name.compare("general", Qt::CaseInsensitive) == 0) {
                section.clear();
            } else if (name.compare("%general", Qt::CaseInsensitive) == 0) {
                section = QString::fromLatin1(name.sliced(1)) + u'/';
            } else {
                section = unescaped_key(name) + u'/';
            }
            continue;
        }
        if (equals < 0) {
            continue;
        }
        const QString key = section + unescaped_key(line.first(equals).trimmed());
        // A key with an empty part is none that QSettings could ask for.
        if (key.split(u'/').contains(QString())) {
            continue;
        }
        bool is_list = false;
        const QStringList texts = unescaped_texts(line.sliced(equals + 1), is_list);
        const QVariant value = is_list ? texts_value(texts) : text_value(texts.front());
        if (value.isValid()) {
            values.insert(key, value);
        } else {
            // A later line of the same key replaces an earlier one, also when it is no value.
            values.remove(key);
        }
    }
    return values;
}

QByteArray format_settings(const QMap<QString, QVariant>& values)
{
    // The general section first, then the groups in order.
    QMap<QString, QByteArray> sections;
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        const qsizetype slash = it.key().indexOf(u'/');
        QByteArray& lines = sections[slash < 0 ? QString() : it.key().first(slash)];
        append_escaped_key(lines, QStringView(it.key()).sliced(slash + 1));
        lines += '=';
        append_value(lines, it.value());
        lines += '\n';
    }
    QByteArray content;
    for (auto it = sections.cbegin(); it != sections.cend(); ++it) {
        QByteArray name;
        append_escaped_key(name, it.key());
        if (!content.isEmpty()) {
            content += '\n';
        }
        if (name.isEmpty()) {
            content += "[General]\n";
        } else {
            // A group named "General" in any case is written so as not to be the general section.
            const bool general = name.compare("general", Qt::CaseInsensitive) == 0;
            content += (general ? "[%" : "[") + name + "]\n";
        }
        content += it.value();
    }
    return content;
}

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
