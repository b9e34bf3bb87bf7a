// The Windows side of the platform layer against the real Win32 API: under Wine on Linux
// (scripts/windows-check) and natively on a Windows runner. Plain C++, no framework, so that it
// cross-compiles alone.

#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <aclapi.h>
#include <sddl.h>

#include "platform/platform_win32.h"

namespace win32 = korvel::platform::win32;

namespace {

int passed = 0;
int failed = 0;
int skipped = 0;

void check(bool ok, const std::string& what)
{
    (ok ? passed : failed) += 1;
    std::printf("%s %s\n", ok ? "ok    " : "FAILED", what.c_str());
}

std::string narrow(const std::wstring& text)
{
    std::string out;
    for (const wchar_t c : text) {
        out += c < 0x80 ? static_cast<char>(c) : '?';
    }
    return out;
}

// What the file's own access list says, read back through Windows.
struct Dacl {
    bool protected_ = false;
    std::vector<std::wstring> allowed; // the SIDs of the allowing entries, as text
    int other_entries = 0;             // denying, inherited or inheritable entries
};

std::optional<Dacl> dacl_of(const std::wstring& path)
{
    PACL acl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (::GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                                nullptr, &acl, nullptr, &descriptor)
            != ERROR_SUCCESS
        || acl == nullptr) {
        return std::nullopt;
    }
    Dacl result;
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    ::GetSecurityDescriptorControl(descriptor, &control, &revision);
    result.protected_ = (control & SE_DACL_PROTECTED) != 0;
    for (DWORD i = 0; i < acl->AceCount; ++i) {
        void* entry = nullptr;
        if (::GetAce(acl, i, &entry) == 0) {
            return std::nullopt;
        }
        const auto* header = static_cast<ACE_HEADER*>(entry);
        if (header->AceType != ACCESS_ALLOWED_ACE_TYPE || (header->AceFlags & INHERITED_ACE) != 0
            || (header->AceFlags & (OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE)) != 0) {
            result.other_entries += 1;
            continue;
        }
        auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(entry);
        wchar_t* text = nullptr;
        if (::ConvertSidToStringSidW(&allowed->SidStart, &text) != 0) {
            result.allowed.emplace_back(text);
            ::LocalFree(text);
        }
    }
    ::LocalFree(descriptor);
    return result;
}

// Wine keeps no access list of its own for a file: it reports one made from the Unix mode,
// always with an entry for SYSTEM and never protected. Under Wine the file's read-back proves
// only who may use it; the descriptor it was created with is checked on its own below.
bool under_wine()
{
    const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

bool owner_only(const std::wstring& path, const std::wstring& user)
{
    const std::optional<Dacl> dacl = dacl_of(path);
    if (!dacl || dacl->other_entries != 0) {
        return false;
    }
    if (under_wine()) {
        return dacl->allowed == std::vector<std::wstring>{L"S-1-5-18", user};
    }
    return dacl->protected_ && dacl->allowed == std::vector<std::wstring>{user};
}

std::wstring as_text(win32::OwnerOnlySecurity& security)
{
    wchar_t* text = nullptr;
    ULONG length = 0;
    if (security.attributes() == nullptr
        || ::ConvertSecurityDescriptorToStringSecurityDescriptorW(
               security.attributes()->lpSecurityDescriptor, SDDL_REVISION_1,
               OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &text, &length)
               == 0) {
        return {};
    }
    std::wstring result(text);
    ::LocalFree(text);
    return result;
}

bool plain_write(const std::wstring& path, const std::string& content)
{
    const HANDLE file = ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return false;
    }
    DWORD written = 0;
    const bool ok =
        ::WriteFile(file, content.data(), static_cast<DWORD>(content.size()), &written, nullptr)
        != 0;
    ::CloseHandle(file);
    return ok && written == content.size();
}

bool exists(const std::wstring& path)
{
    return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

} // namespace

int main()
{
    wchar_t temp[MAX_PATH + 1];
    const DWORD temp_length = ::GetTempPathW(MAX_PATH + 1, temp);
    const std::wstring root = std::wstring(temp, temp_length) + L"korvel-platform-"
                              + std::to_wstring(::GetCurrentProcessId());
    check(::CreateDirectoryW(root.c_str(), nullptr) != 0, "a fresh folder for the test");
    const std::wstring token = root + L"\\token";

    const std::wstring user = win32::user_name();
    const std::wstring sid = win32::user_sid();
    std::printf("user %s, sid %s\n", narrow(user).c_str(), narrow(sid).c_str());
    check(!user.empty() && user.find(L'\\') == std::wstring::npos, "the user's name, no domain");
    check(sid.rfind(L"S-1-5-", 0) == 0, "the user's SID");

    // Owned by the user, one entry for the user, protected ("P"), inheriting nothing.
    win32::OwnerOnlySecurity security;
    const std::wstring descriptor = as_text(security);
    std::printf("descriptor %s\n", narrow(descriptor).c_str());
    check(descriptor == L"O:" + sid + L"D:P(A;;FA;;;" + sid + L")",
          "the descriptor of a new file names only the user and is protected");

    // The token file: owner-only from the start, and again after it is replaced, also when the
    // file it replaces was open to everyone that its folder lets in.
    check(win32::write_owner_only_file(token, "first\n"), "write a new token file");
    check(owner_only(token, sid), "its access list read back names only the user");
    check(win32::read_regular_file(token) == std::optional<std::string>("first\n"), "read it back");
    check(::DeleteFileW(token.c_str()) != 0 && plain_write(token, "old content that is longer\n")
              && !owner_only(token, sid),
          "a token file made with the folder's inherited access");
    check(win32::write_owner_only_file(token, std::string("\0second\n", 8)), "replace it");
    check(win32::read_regular_file(token)
              == std::optional<std::string>(std::string("\0second\n", 8)),
          "the new content exactly, nothing of the old");
    check(owner_only(token, sid), "the replaced file is owner-only too");
    check(!exists(token + L".new-" + std::to_wstring(::GetCurrentProcessId())),
          "no temporary file left beside it");
    check(win32::write_owner_only_file(token, ""), "an empty content");
    check(win32::read_regular_file(token) == std::optional<std::string>(""), "reads as empty");

    // A folder where the file belongs: nothing is written and the folder stays.
    const std::wstring folder = root + L"\\folder";
    check(::CreateDirectoryW(folder.c_str(), nullptr) != 0, "a folder for the refusals");
    check(!win32::write_owner_only_file(folder, "x"), "writing over a folder fails");
    check((::GetFileAttributesW(folder.c_str()) & FILE_ATTRIBUTE_DIRECTORY) != 0,
          "the folder is still there");

    // Reading gives only a regular file's bytes.
    struct Refusal {
        const char* what;
        std::wstring path;
    };
    std::vector<Refusal> refusals = {
        {"a folder", folder},
        {"a missing file", root + L"\\missing"},
        {"a device", L"\\\\.\\NUL"},
    };
    // Wine 8 makes no reparse points: its CreateSymbolicLinkW succeeds without making anything.
    const std::wstring link = root + L"\\link";
    const bool made_link = ::CreateSymbolicLinkW(link.c_str(), token.c_str(),
                                                 SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE)
                           != 0;
    const DWORD link_attributes = ::GetFileAttributesW(link.c_str());
    if (made_link && link_attributes != INVALID_FILE_ATTRIBUTES
        && (link_attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        refusals.push_back({"a reparse point (a symbolic link to the token file)", link});
    } else if (under_wine()) {
        skipped += 1;
        std::printf("skip   reading refuses a reparse point: Wine cannot make one\n");
    } else {
        check(false, "a symbolic link (a reparse point) to the token file");
    }
    for (const Refusal& refusal : refusals) {
        check(!win32::read_regular_file(refusal.path),
              std::string("reading refuses ") + refusal.what);
    }

    const std::wstring executable = win32::executable_path();
    std::printf("executable: %s\n", narrow(executable).c_str());
    check(executable.size() > 4 && executable.substr(executable.size() - 4) == L".exe"
              && executable.rfind(LR"(\\?\)", 0) != 0 && exists(executable),
          "the executable's own path");

    ::DeleteFileW(link.c_str());
    ::DeleteFileW(token.c_str());
    ::RemoveDirectoryW(folder.c_str());
    ::RemoveDirectoryW(root.c_str());

    std::printf("%d passed, %d failed, %d skipped\n", passed, failed, skipped);
    return failed == 0 ? 0 : 1;
}
