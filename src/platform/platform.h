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

// Replaces `path` with a file that is readable and writable by its owner only from its first
// byte and holds exactly `content`: written to a new file beside it, flushed to the disk, then
// renamed over it, so that a failed write (a full disk) leaves the old file as it was. False
// when the file could not be written.
[[nodiscard]] bool write_owner_only_file(const QString& path, const QByteArray& content);

// Replaces the file that `path` names with one that holds exactly `content`: a symbolic link
// is followed to its target and stays a link; the bytes go to a new file beside the target
// (made with O_EXCL, so that nothing placed there redirects them), are read back, flushed to
// the disk and renamed over the target, so that the target is at every moment the old file or
// the new one. An existing file keeps its mode; a new one is readable and writable by its
// owner only, whatever the umask. False when any step fails, or when something other than a
// regular file stands at the target.
[[nodiscard]] bool replace_file_keeping_mode(const QString& path, const QByteArray& content);

// Removes what replace_file_keeping_mode and write_owner_only_file left beside `path` (its
// target when it is a link) when a process ended halfway: files named "<name>.new-<pid>".
void remove_stale_temporaries(const QString& path);

struct FileContent {
    enum class State { absent, read, failed };
    State state = State::absent;
    QByteArray bytes;
    QString error; // why it could not be read, in Swedish; empty unless failed
};

// The content of `path`, following symbolic links. A folder, a FIFO or a device there fails
// at once (without waiting on it); so does a file that cannot be opened or read. A link to
// nothing is absent.
FileContent read_file_following_links(const QString& path);

// Makes the folder `path` with every missing parent; the folders it makes are owner-only
// whatever the process's umask (Windows: they inherit the user profile's access list). False
// when the folder does not exist afterwards.
[[nodiscard]] bool make_owner_only_folder(const QString& path);

// The whole content of `path` when it is a regular file: a folder, a link, a FIFO or a device
// at that place gives nothing (without waiting on it), and so does any failure to read.
std::optional<QByteArray> read_regular_file(const QString& path);

// Where the single-instance endpoint `name` lives. Linux: the same place for every start of
// this user on this machine that keeps its settings in the same place, whatever else its
// environment holds (XDG_RUNTIME_DIR, TMPDIR), in a folder that only this user can enter, so
// that another user cannot take the name first (where one has taken the folder in /tmp, a
// folder in this user's own settings folder); empty when there is no such folder.
// Windows: the plain name, which Qt makes the named pipe \\.\pipe\<name>; the guard's
// user-only access option gives that pipe an access list naming only this user.
QString local_endpoint(const QString& name);

// The running executable's path with every link resolved; empty when unknown.
QString executable_path();

// Process settings before anything else runs: no core dumps (they would hold the token), the
// folder of local_endpoint as XDG_RUNTIME_DIR when that is unset or unusable, and a
// home folder from the user database when HOME is unset. False, after a message on standard
// error, when the program cannot run (no home folder).
[[nodiscard]] bool prepare_process();

// Large blocks (a tree answer, its rows) come from the system and go back to it when they are
// freed, whichever thread frees them, rather than being kept in a heap that then grows with
// every tree of a large estate. Once per process; further calls change nothing.
void keep_large_blocks_apart();

// Gives the memory that freed blocks left in the heaps back to the system. Takes some tens of
// milliseconds after a large tree: not for the GUI thread.
void return_freed_memory();

} // namespace korvel::platform
