#pragma once
// What the program asks of the operating system, kept in one place so that a port to
// another platform replaces this module and little else.

#include <QByteArray>
#include <QString>

namespace korvel::platform {

// The name of the user running the program, as the operating system reports it.
QString user_name();

// The machine's host name.
QString host_name();

// Creates or truncates `path` readable and writable by its owner only, before any byte of
// `content` is written, and writes `content`. False when the file could not be written.
[[nodiscard]] bool write_owner_only_file(const QString& path, const QByteArray& content);

// Where the single-instance endpoint `name` lives: in the user's own runtime folder
// (owner-only) when there is one, so that another user cannot take the name first in a
// shared temporary folder; otherwise the plain name, which Qt puts in the temporary folder.
QString local_endpoint(const QString& name);

// The running executable's path with every link resolved; empty when unknown.
QString executable_path();

} // namespace korvel::platform
