#include "platform.h"

#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QSysInfo>
#include <QtGlobal>

#if !defined(Q_OS_LINUX) && !defined(Q_OS_WIN)
#error                                                                                             \
    "the platform layer implements Linux and Windows; a port adds its own user, file and path calls"
#endif

// The Windows side is platform_windows.cpp.
#ifdef Q_OS_LINUX

#include <cerrno>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace korvel::platform {

QString user_name()
{
    const uid_t uid = geteuid();
    if (const passwd* entry = getpwuid(uid);
        entry != nullptr && entry->pw_name != nullptr && entry->pw_name[0] != '\0') {
        return QString::fromLocal8Bit(entry->pw_name);
    }
    // A user without a passwd entry (containers) is still one user: name it by its id.
    return QString::number(uid);
}

QString host_name()
{
    return QSysInfo::machineHostName();
}

bool write_owner_only_file(const QString& path, const QByteArray& content)
{
    const QByteArray native = QFile::encodeName(path);
    // No link is followed and nothing but a regular file is written, so that a folder that
    // others can write to cannot redirect the bytes (O_NONBLOCK: a FIFO must not hang us).
    const int fd = ::open(native.constData(),
                          O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
    if (fd < 0) {
        return false;
    }
    struct stat info {};
    // open's mode applies only to a file it creates: an existing one keeps its old mode
    // unless it is narrowed here, before the first byte.
    bool ok =
        ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && ::fchmod(fd, S_IRUSR | S_IWUSR) == 0;
    const char* data = content.constData();
    qsizetype left = content.size();
    while (ok && left > 0) {
        const ssize_t written = ::write(fd, data, static_cast<size_t>(left));
        if (written < 0) {
            ok = errno == EINTR;
            continue;
        }
        data += written;
        left -= written;
    }
    if (::close(fd) != 0) {
        ok = false;
    }
    return ok;
}

QString local_endpoint(const QString& name)
{
    // Qt hands out the runtime folder only when it belongs to this user with mode 0700.
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    return runtime.isEmpty() ? name : runtime + u'/' + name;
}

QString executable_path()
{
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
}

std::optional<QByteArray> read_regular_file(const QString& path)
{
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) {
        return std::nullopt;
    }
    struct stat info {};
    std::optional<QByteArray> content;
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
        content.emplace();
        char buffer[4096];
        for (;;) {
            const ssize_t got = ::read(fd, buffer, sizeof buffer);
            if (got < 0 && errno == EINTR) {
                continue;
            }
            if (got <= 0) {
                if (got < 0) {
                    content.reset();
                }
                break;
            }
            content->append(buffer, got);
        }
    }
    ::close(fd);
    return content;
}

} // namespace korvel::platform

#endif
