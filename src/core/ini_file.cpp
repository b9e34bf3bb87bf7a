#include "core/ini_file.h"

#include <algorithm>
#include <iterator>
#include <utility>

#include <QStringDecoder>
#include <QUtf8StringView>

using namespace Qt::StringLiterals;

namespace korvel {
namespace {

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
    if (value.userType() == qMetaTypeId<RawIniValue>()) {
        out += value.value<RawIniValue>().text;
    } else if (value.typeId() == QMetaType::QByteArray) {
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

// Whether a value's bytes, written after a key and followed by a line break, read back as
// one line that ends where they end: not so for a last line of a file that ends inside
// quotes or after a lone backslash.
bool stands_alone(QByteArrayView bytes)
{
    const QByteArray line = "k=" + bytes.toByteArray() + "\nk=";
    qsizetype pos = 0;
    QByteArrayView first;
    qsizetype equals = -1;
    return next_line(line, pos, first, equals) && first.size() == bytes.size() + 2;
}

} // namespace

IniValues parse_ini(QByteArrayView content)
{
    if (content.startsWith("\xef\xbb\xbf")) {
        content = content.sliced(3);
    }
    IniValues values;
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
        const QByteArrayView bytes = line.sliced(equals + 1);
        QVariant value;
        // Text that is not UTF-8 would come back as replacement characters.
        if (QUtf8StringView(bytes).isValidUtf8()) {
            bool is_list = false;
            const QStringList texts = unescaped_texts(bytes, is_list);
            value = is_list ? texts_value(texts) : text_value(texts.front());
        }
        if (!value.isValid() && stands_alone(bytes)) {
            // Never parsed: Qt's own forms of other kinds ("@Rect(...)", "@Variant(...)") and
            // text that is not UTF-8 go back into the file as they came.
            value = QVariant::fromValue(RawIniValue{bytes.toByteArray()});
        }
        if (value.isValid()) {
            values.insert(key, value);
        } else {
            // A later line of the same key replaces an earlier one, also when it is no value.
            values.remove(key);
        }
    }
    return values;
}

QByteArray format_ini(const IniValues& values)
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

} // namespace korvel
