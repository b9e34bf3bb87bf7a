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

// Replaces `path` with a file that is readable and writable by its owner only from its first
// byte and holds exactly `content`: written to a new file beside it, flushed to the disk, then
// renamed over it, so that a failed write (a full disk) leaves the old file as it was. False
// when the file could not be written.
[[nodiscard]] bool write_owner_only_file(const QString& path, const QByteArray& content);

// Makes the folder `path` with every missing parent; the folders it makes are owner-only
// whatever the process's umask. False when the folder does not exist afterwards.
[[nodiscard]] bool make_owner_only_folder(const QString& path);

// Where the single-instance endpoint `name` lives: the same place for every start of this user
// on this machine, whatever its environment, in a folder that only this user can enter, so
// that another user cannot take the name first. Empty when there is no such folder.
QString local_endpoint(const QString& name);

// The running executable's path with every link resolved; empty when unknown.
QString executable_path();

// Process settings before anything else runs: no core dumps (they would hold the token), the
// runtime folder of local_endpoint as XDG_RUNTIME_DIR when that is unset or unusable, and a
// home folder from the user database when HOME is unset. False, after a message on standard
// error, when the program cannot run (no home folder).
[[nodiscard]] bool prepare_process();

} // namespace korvel::platform
