#include "platform/platform_win32.h"

#ifdef _WIN32

#include <memory>
#include <type_traits>

#include <aclapi.h>
#include <sddl.h>

namespace korvel::platform::win32 {
namespace {

struct HandleCloser {
    void operator()(HANDLE handle) const noexcept { ::CloseHandle(handle); }
};
using Handle = std::unique_ptr<std::remove_pointer_t<HANDLE>, HandleCloser>;

Handle adopt(HANDLE handle)
{
    return Handle(handle == INVALID_HANDLE_VALUE ? nullptr : handle);
}

struct LocalFreer {
    void operator()(void* memory) const noexcept { ::LocalFree(memory); }
};

// The TOKEN_USER of this process: the user's SID lives inside it.
std::vector<unsigned char> token_user()
{
    HANDLE raw = nullptr;
    if (::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &raw) == 0) {
        return {};
    }
    const Handle token(raw);
    DWORD size = 0;
    ::GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
    std::vector<unsigned char> buffer(size);
    if (size == 0
        || ::GetTokenInformation(token.get(), TokenUser, buffer.data(), size, &size) == 0) {
        return {};
    }
    return buffer;
}

PSID sid_of(std::vector<unsigned char>& user)
{
    return reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid;
}

bool write_all(HANDLE file, std::string_view content)
{
    while (!content.empty()) {
        const DWORD chunk =
            content.size() > 0x40000000U ? 0x40000000U : static_cast<DWORD>(content.size());
        DWORD written = 0;
        if (::WriteFile(file, content.data(), chunk, &written, nullptr) == 0 || written == 0) {
            return false;
        }
        content.remove_prefix(written);
    }
    return true;
}

} // namespace

OwnerOnlySecurity::OwnerOnlySecurity() : user_(token_user())
{
    if (user_.empty()) {
        return;
    }
    PSID sid = sid_of(user_);
    const DWORD acl_size = sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) + ::GetLengthSid(sid);
    acl_.resize(acl_size);
    auto* acl = reinterpret_cast<ACL*>(acl_.data());
    // No inheritance flags on the entry: a folder made with it passes nothing on by itself.
    ok_ =
        ::InitializeAcl(acl, acl_size, ACL_REVISION) != 0
        && ::AddAccessAllowedAceEx(acl, ACL_REVISION, 0, FILE_ALL_ACCESS, sid) != 0
        && ::InitializeSecurityDescriptor(&descriptor_, SECURITY_DESCRIPTOR_REVISION) != 0
        && ::SetSecurityDescriptorOwner(&descriptor_, sid, FALSE) != 0
        && ::SetSecurityDescriptorDacl(&descriptor_, TRUE, acl, FALSE) != 0
        && ::SetSecurityDescriptorControl(&descriptor_, SE_DACL_PROTECTED, SE_DACL_PROTECTED) != 0;
    attributes_.nLength = sizeof attributes_;
    attributes_.lpSecurityDescriptor = &descriptor_;
    attributes_.bInheritHandle = FALSE;
}

std::wstring user_name()
{
    // UNLEN (256) plus the terminating null.
    wchar_t buffer[257];
    DWORD size = 257;
    if (::GetUserNameW(buffer, &size) == 0 || size <= 1) {
        return {};
    }
    return std::wstring(buffer, size - 1);
}

std::wstring user_sid()
{
    std::vector<unsigned char> user = token_user();
    wchar_t* text = nullptr;
    if (user.empty() || ::ConvertSidToStringSidW(sid_of(user), &text) == 0) {
        return {};
    }
    const std::unique_ptr<wchar_t, LocalFreer> owned(text);
    return std::wstring(text);
}

bool write_owner_only_file(const std::wstring& path, std::string_view content)
{
    OwnerOnlySecurity security;
    if (security.attributes() == nullptr) {
        return false;
    }
    // A fresh name beside the target, made anew (CREATE_NEW never opens what stands there, a
    // link included), so that nothing placed there beforehand can redirect the bytes.
    const std::wstring fresh = path + L".new-" + std::to_wstring(::GetCurrentProcessId());
    ::DeleteFileW(fresh.c_str());
    bool ok = false;
    {
        const Handle file =
            adopt(::CreateFileW(fresh.c_str(), GENERIC_WRITE, 0, security.attributes(), CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!file) {
            return false;
        }
        // Every write is checked and the bytes reach the disk before the move: on a full disk
        // the old file stays.
        ok = write_all(file.get(), content) && ::FlushFileBuffers(file.get()) != 0;
    }
    ok = ok
         && ::MoveFileExW(fresh.c_str(), path.c_str(),
                          MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)
                != 0;
    if (!ok) {
        ::DeleteFileW(fresh.c_str());
    }
    return ok;
}

std::optional<std::string> read_regular_file(const std::wstring& path)
{
    // FILE_FLAG_OPEN_REPARSE_POINT opens a link itself instead of what it points to, so that
    // its attributes below refuse it; without FILE_FLAG_BACKUP_SEMANTICS a folder does not open.
    const Handle file = adopt(::CreateFileW(
        path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
        FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!file || ::GetFileType(file.get()) != FILE_TYPE_DISK) {
        return std::nullopt;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (::GetFileInformationByHandle(file.get(), &info) == 0
        || (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT))
               != 0) {
        return std::nullopt;
    }
    std::string content;
    char buffer[4096];
    for (;;) {
        DWORD read = 0;
        if (::ReadFile(file.get(), buffer, sizeof buffer, &read, nullptr) == 0) {
            return std::nullopt;
        }
        if (read == 0) {
            return content;
        }
        content.append(buffer, read);
    }
}

std::wstring executable_path()
{
    std::vector<wchar_t> module(MAX_PATH);
    for (;;) {
        const DWORD length =
            ::GetModuleFileNameW(nullptr, module.data(), static_cast<DWORD>(module.size()));
        if (length == 0) {
            return {};
        }
        if (length < module.size()) {
            break;
        }
        module.resize(module.size() * 2);
    }
    // The final path resolves links and junctions on the way, as the Linux side does.
    const Handle file = adopt(
        ::CreateFileW(module.data(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) {
        return {};
    }
    const DWORD size = ::GetFinalPathNameByHandleW(file.get(), nullptr, 0, FILE_NAME_NORMALIZED);
    std::vector<wchar_t> final_path(size + 1);
    const DWORD length = ::GetFinalPathNameByHandleW(
        file.get(), final_path.data(), static_cast<DWORD>(final_path.size()), FILE_NAME_NORMALIZED);
    if (size == 0 || length == 0 || length >= final_path.size()) {
        return {};
    }
    std::wstring result(final_path.data(), length);
    // The final path comes in its long form (\\?\C:\… or \\?\UNC\server\…): back to the usual.
    if (result.rfind(LR"(\\?\UNC\)", 0) == 0) {
        result.replace(0, 8, LR"(\\)");
    } else if (result.rfind(LR"(\\?\)", 0) == 0) {
        result.erase(0, 4);
    }
    return result;
}

} // namespace korvel::platform::win32

#endif
