#pragma once
// Qt's INI format, read and written here rather than by QSettings: Qt reads a value that
// starts with "@Variant(" (also when escapes spell it) from a binary stream, and a count in
// that stream makes it reserve gigabytes; and Qt's writer truncates the file on a full disk.

#include <QByteArray>
#include <QByteArrayView>
#include <QMap>
#include <QMetaType>
#include <QString>
#include <QVariant>

namespace korvel {

// A value that is not read here, as its bytes after "=": written back byte for byte.
struct RawIniValue {
    QByteArray text;
    friend bool operator==(const RawIniValue&, const RawIniValue&) = default;
};

// Values under keys such as "window/geometry": texts, lists of two or more texts, byte arrays
// and RawIniValue. What Qt writes for texts, lists of texts and byte arrays reads here as Qt
// reads it, and what is written here Qt reads back the same. A list of one is written as its
// text.
using IniValues = QMap<QString, QVariant>;

IniValues parse_ini(QByteArrayView content);
QByteArray format_ini(const IniValues& values);

} // namespace korvel

Q_DECLARE_METATYPE(korvel::RawIniValue)
