#pragma once
// The files the program keeps between runs, the settings file and the token file, as tests
// prepare and read them.

#include <QByteArray>
#include <QSettings>
#include <QString>

namespace korvel::test {

// Names the application as start-up does: the token file's folder follows these names, so
// that the test and the program share it.
void name_as_program();

// The settings store that the program reads and writes.
QSettings settings_store();
QString settings_path();

// Removes the settings file and the token file's folder, as before a first start.
void forget_saved_files();

// Writes `content` at `path`, making its folder first; false when any step fails.
[[nodiscard]] bool write_file(const QString& path, const QByteArray& content);

// The file's bytes; "<unreadable>" when it cannot be read.
QByteArray read_file(const QString& path);

} // namespace korvel::test
