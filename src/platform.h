#pragma once
// What the program asks of the operating system, kept in one place so that a port to
// another platform replaces this module and little else.

#include <optional>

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

// The whole content of `path` when it is a regular file: a folder, a link, a FIFO or a device
// at that place gives nothing (without waiting on it), and so does any failure to read.
std::optional<QByteArray> read_regular_file(const QString& path);

// Where the single-instance endpoint `name` lives. Linux: in the user's own runtime folder
// (owner-only) when there is one, so that another user cannot take the name first in a
// shared temporary folder; otherwise the plain name, which Qt puts in the temporary folder.
// Windows: the plain name, which Qt makes the named pipe \\.\pipe\<name>; the guard's
// user-only access option gives that pipe an access list naming only this user.
QString local_endpoint(const QString& name);

// The running executable's path with every link resolved; empty when unknown.
QString executable_path();

} // namespace korvel::platform
