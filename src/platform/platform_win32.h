#pragma once
// The Windows side of the platform module in plain Win32 and standard C++, without Qt, so
// that it can be built and tested on its own. Paths are wide (UTF-16) strings as Windows
// takes them; contents are bytes.

#ifdef _WIN32

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

namespace korvel::platform::win32 {

// The name of the user running the program (its logon name, without the domain); empty when
// Windows does not tell it.
std::wstring user_name();

// The current user's security identifier as text ("S-1-5-21-…"); empty when unknown.
std::wstring user_sid();

// A security descriptor for a new file or folder: owned by the current user, its access list
// grants that user full use and names no one else, and it is protected, so that nothing is
// inherited from the folder above. The buffers that it points into live in this object.
class OwnerOnlySecurity final {
public:
    OwnerOnlySecurity();
    OwnerOnlySecurity(const OwnerOnlySecurity&) = delete;
    OwnerOnlySecurity& operator=(const OwnerOnlySecurity&) = delete;

    // Null when the descriptor could not be made: the caller then creates nothing.
    SECURITY_ATTRIBUTES* attributes() { return ok_ ? &attributes_ : nullptr; }

private:
    std::vector<unsigned char> user_;
    std::vector<unsigned char> acl_;
    SECURITY_DESCRIPTOR descriptor_{};
    SECURITY_ATTRIBUTES attributes_{};
    bool ok_ = false;
};

// Replaces `path` with a file that holds exactly `content` and that only the current user may
// use from its first byte: its access list names only that user and inherits nothing from its
// folder. Written to a new file beside it, flushed to the disk, then moved over it, so that a
// failed write (a full disk) leaves the old file as it was. False when it could not be written.
[[nodiscard]] bool write_owner_only_file(const std::wstring& path, std::string_view content);

// The whole content of `path` when it is a regular file on a disk: a folder, a link or other
// reparse point, a device or a pipe at that place gives nothing, and so does any failure.
std::optional<std::string> read_regular_file(const std::wstring& path);

// The running executable's path with every link resolved; empty when unknown.
std::wstring executable_path();

} // namespace korvel::platform::win32

#endif
