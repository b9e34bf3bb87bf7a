// The Windows side of the platform module: the Qt-facing functions over the plain Win32 layer.

#include <QtGlobal>

#ifdef Q_OS_WIN

#include <filesystem>
#include <string>
#include <system_error>

#include <QDir>
#include <QSysInfo>

#include "platform.h"
#include "platform_win32.h"

namespace korvel::platform {
namespace {

std::wstring native(const QString& path)
{
    return QDir::toNativeSeparators(path).toStdWString();
}

} // namespace

QString user_name()
{
    return QString::fromStdWString(win32::user_name());
}

QString host_name()
{
    return QSysInfo::machineHostName();
}

bool write_owner_only_file(const QString& path, const QByteArray& content)
{
    return win32::write_owner_only_file(
        native(path),
        std::string_view(content.constData(), static_cast<std::size_t>(content.size())));
}

std::optional<QByteArray> read_regular_file(const QString& path)
{
    const std::optional<std::string> content = win32::read_regular_file(native(path));
    if (!content) {
        return std::nullopt;
    }
    return QByteArray(content->data(), static_cast<qsizetype>(content->size()));
}

bool replace_file(const QString& fresh, const QString& target)
{
    // Replaces an existing target in one step (MoveFileEx with MOVEFILE_REPLACE_EXISTING).
    std::error_code error;
    std::filesystem::rename(std::filesystem::path(native(fresh)),
                            std::filesystem::path(native(target)), error);
    return !error;
}

bool make_owner_only_folder(const QString& path)
{
    // New folders inherit the access list of the user's profile folder.
    return QDir().mkpath(path);
}

QString local_endpoint(const QString& name)
{
    return name;
}

QString executable_path()
{
    return QDir::fromNativeSeparators(QString::fromStdWString(win32::executable_path()));
}

bool prepare_process()
{
    // No core files and no HOME on Windows: nothing to settle.
    return true;
}

void keep_large_blocks_apart()
{
    // The Windows heap serves large blocks from the system by itself.
}

void return_freed_memory()
{
    // Nothing to trim: the Windows heap returns large free blocks by itself.
}

} // namespace korvel::platform

#endif
