// The store's INI reader and writer against QSettings, for files without "@" (whose values Qt
// may read from a binary stream, which the store never does): both read the same keys and
// values from the input, what the store writes Qt reads as the same values, and what Qt
// writes the store reads as the same values.

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include <QFile>
#include <QScopeGuard>
#include <QSettings>
#include <QString>
#include <QUtf8StringView>

#include "core/ini_file.h"
#include "fuzz/harness.h"

namespace {

QString folder;

void write_file(const QString& path, QByteArrayView bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)
        || file.write(bytes.data(), bytes.size()) != bytes.size()) {
        std::abort();
    }
}

// Qt writes no file when it holds no value.
QByteArray read_file(const QString& path)
{
    QFile file(path);
    if (!file.exists()) {
        return {};
    }
    if (!file.open(QIODevice::ReadOnly)) {
        std::abort();
    }
    return file.readAll();
}

// Whether a C escape in the input may spell "@" ("\x40", "\100"; longer runs of digits wrap
// at 16 bits, as Qt reads them): every prefix of a run counts, which errs on the safe side.
bool escapes_an_at(QByteArrayView input)
{
    for (qsizetype i = 0; i + 1 < input.size(); ++i) {
        if (input[i] != '\\') {
            continue;
        }
        const bool hex = input[i + 1] == 'x';
        const int base = hex ? 16 : 8;
        qsizetype j = hex ? i + 2 : i + 1;
        unsigned code = 0;
        for (; j < input.size(); ++j) {
            const char c = input[j];
            const int digit = c >= '0' && c <= '9'          ? c - '0'
                              : hex && c >= 'a' && c <= 'f' ? c - 'a' + 10
                              : hex && c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                            : base;
            if (digit >= base) {
                break;
            }
            code = (code * static_cast<unsigned>(base) + static_cast<unsigned>(digit)) & 0xffff;
            if (code == '@') {
                return true;
            }
        }
        i = std::max(i, j - 1);
    }
    return false;
}

korvel::IniValues read_by_qt(const QString& path)
{
    QSettings qt(path, QSettings::IniFormat);
    korvel::IniValues values;
    for (const QString& key : qt.allKeys()) {
        // A key with an empty part is listed but cannot be asked for: Qt looks up the key
        // without its empty parts.
        if (key.split(u'/').contains(QString())) {
            continue;
        }
        QVariant value = qt.value(key);
        // A list with an item that Qt writes in an "@" form reads as a list of variants.
        if (value.typeId() == QMetaType::QVariantList) {
            value = value.toStringList();
        }
        values.insert(key, value);
    }
    return values;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    korvel::fuzz::make_application();
    folder = QString::fromStdString(korvel::fuzz::user_root());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArrayView input(korvel::fuzz::as_text(data, size));
    // Text that is not UTF-8 the store keeps as it stands, where Qt reads replacement
    // characters.
    if (input.contains('@') || escapes_an_at(input) || !QUtf8StringView(input).isValidUtf8()) {
        return 0;
    }
    // Qt reads the file's byte-order mark as part of the first line: blanks after it, or a
    // second mark, stay in the first key, which the store trims as every other key.
    if (const QByteArrayView mark("\xef\xbb\xbf"); input.startsWith(mark)) {
        const QByteArrayView rest = input.sliced(mark.size());
        if (rest.startsWith(mark)
            || (!rest.isEmpty() && rest.front() != '\n' && std::isspace(uchar(rest.front())))) {
            return 0;
        }
    }
    // Names of their own in each run: Qt keeps the files it read, and takes a file rewritten
    // within the same second with the same size as unchanged.
    static qint64 run = 0;
    ++run;
    const QString input_path = folder + QStringLiteral("/input-%1.ini").arg(run);
    const QString written_path = folder + QStringLiteral("/written-%1.ini").arg(run);
    const QString qt_path = folder + QStringLiteral("/qt-%1.ini").arg(run);
    const QString reread_path = folder + QStringLiteral("/reread-%1.ini").arg(run);
    const auto remove = qScopeGuard([&] {
        for (const QString& path : {input_path, written_path, qt_path, reread_path}) {
            QFile::remove(path);
        }
    });
    // An "@" spelled with escapes: a value that the store keeps unread, Qt may read from a
    // binary stream.
    const korvel::IniValues by_store = korvel::parse_ini(input);
    for (const QVariant& value : by_store) {
        if (value.canConvert<korvel::RawIniValue>()) {
            return 0;
        }
    }
    write_file(input_path, input);
    const korvel::IniValues by_qt = read_by_qt(input_path);
    if (by_store != by_qt) {
        std::abort();
    }

    // Store -> Qt.
    write_file(written_path, korvel::format_ini(by_store));
    if (read_by_qt(written_path) != by_store) {
        std::abort();
    }

    // Qt -> store.
    {
        QSettings qt(qt_path, QSettings::IniFormat);
        for (auto it = by_qt.cbegin(); it != by_qt.cend(); ++it) {
            qt.setValue(it.key(), it.value());
        }
    }
    // Compared with what Qt reads of it, from a file of its own that Qt has not seen: Qt writes
    // a group "general" as "[%General]", which it reads back as "General".
    const QByteArray by_qt_written = read_file(qt_path);
    write_file(reread_path, by_qt_written);
    if (korvel::parse_ini(by_qt_written) != read_by_qt(reread_path)) {
        std::abort();
    }
    return 0;
}
