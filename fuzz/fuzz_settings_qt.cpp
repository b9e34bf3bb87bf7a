// The store's INI reader and writer against QSettings, for files without "@" (whose values Qt
// may read from a binary stream, which the store never does): both read the same keys and
// values from the input, what the store writes Qt reads as the same values, and what Qt
// writes the store reads as the same values.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include <QFile>
#include <QSettings>
#include <QString>
#include <QUtf8StringView>

#include "core/ini_file.h"
#include "fuzz/harness.h"

namespace {

QString input_path;
QString written_path;

void write_file(const QString& path, QByteArrayView bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)
        || file.write(bytes.data(), bytes.size()) != bytes.size()) {
        std::abort();
    }
}

QByteArray read_file(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        std::abort();
    }
    return file.readAll();
}

korvel::IniValues read_by_qt(const QString& path)
{
    QSettings qt(path, QSettings::IniFormat);
    korvel::IniValues values;
    for (const QString& key : qt.allKeys()) {
        values.insert(key, qt.value(key));
    }
    return values;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    korvel::fuzz::make_application();
    const QString folder = QString::fromStdString(korvel::fuzz::user_root());
    input_path = folder + QStringLiteral("/input.ini");
    written_path = folder + QStringLiteral("/written.ini");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArrayView input(korvel::fuzz::as_text(data, size));
    // Text that is not UTF-8 the store keeps as it stands, where Qt reads replacement
    // characters.
    if (input.contains('@') || !QUtf8StringView(input).isValidUtf8()) {
        return 0;
    }
    write_file(input_path, input);
    const korvel::IniValues by_store = korvel::parse_ini(input);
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
    QFile::remove(written_path);
    {
        QSettings qt(written_path, QSettings::IniFormat);
        for (auto it = by_qt.cbegin(); it != by_qt.cend(); ++it) {
            qt.setValue(it.key(), it.value());
        }
    }
    if (korvel::parse_ini(read_file(written_path)) != by_qt) {
        std::abort();
    }
    return 0;
}
