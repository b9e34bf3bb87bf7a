// The Windows side of the platform module: the Qt-facing functions over the plain Win32 layer.

#include <QtGlobal>

#ifdef Q_OS_WIN

#include <filesystem>
#include <string>
#include <system_error>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSysInfo>

#include "platform/platform.h"
#include "platform/platform_win32.h"

using namespace Qt::StringLiterals;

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

bool replace_file_keeping_mode(const QString& path, const QByteArray& content)
{
    // A new file inherits the access list of its folder, which lies in the user's profile.
    const QString fresh = path + u".new-"_s + QString::number(QCoreApplication::applicationPid());
    QFile::remove(fresh);
    QFile file(fresh);
    bool ok = file.open(QIODevice::WriteOnly | QIODevice::NewOnly)
              && file.write(content) == content.size() && file.flush();
    file.close();
    ok = ok && read_regular_file(fresh) == std::optional<QByteArray>(content);
    std::error_code error;
    if (ok) {
        // Replaces an existing target in one step (MoveFileEx with MOVEFILE_REPLACE_EXISTING).
        std::filesystem::rename(std::filesystem::path(native(fresh)),
                                std::filesystem::path(native(path)), error);
    }
    if (!ok || error) {
        QFile::remove(fresh);
        return false;
    }
    return true;
}

void remove_stale_temporaries(const QString& path)
{
    const QFileInfo info(path);
    const QString prefix = info.fileName() + u".new-"_s;
    for (const QString& name : QDir(info.path()).entryList({prefix + u'*'}, QDir::Files)) {
        QFile::remove(info.path() + u'/' + name);
    }
}

FileContent read_file_following_links(const QString& path)
{
    if (!QFileInfo::exists(path)) {
        return {};
    }
    if (const std::optional<QByteArray> bytes = read_regular_file(path)) {
        return {FileContent::State::read, *bytes, {}};
    }
    // Named as on Linux: a folder, a link or a device in the file's place is no regular file.
    const QFileInfo info(path);
    const bool regular = info.isFile() && !info.isSymbolicLink() && !info.isJunction();
    return {FileContent::State::failed,
            {},
            regular ? u"filen kan inte läsas"_s : u"det är ingen vanlig fil"_s};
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
