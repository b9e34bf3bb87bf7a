#include "platform/platform.h"

#include "core/settings.h"

#include <QCryptographicHash>
#include <QDir>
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
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <limits.h>
#include <malloc.h>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace korvel::platform {
namespace {

bool write_all(int fd, const QByteArray& content)
{
    const char* data = content.constData();
    qsizetype left = content.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, data, static_cast<size_t>(left));
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        data += written;
        left -= written;
    }
    return true;
}

bool read_all(int fd, QByteArray& content)
{
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            return got == 0;
        }
        content.append(buffer, got);
    }
}

// Whether the file holds exactly `content` when read again from its start.
bool reads_back(int fd, const QByteArray& content)
{
    QByteArray back;
    return ::lseek(fd, 0, SEEK_SET) == 0 && read_all(fd, back) && back == content;
}

QByteArray temporary_name(const QByteArray& target)
{
    return target + ".new-" + QByteArray::number(static_cast<qint64>(::getpid()));
}

// The file that `path` names once every symbolic link on the way is followed (a link to a
// link included); the path itself when it is no link or does not exist. Nothing after too many
// links or when a link cannot be read.
std::optional<QByteArray> link_target(QByteArray path)
{
    constexpr int LINKS_MAX = 40; // as the kernel's own limit
    for (int links = 0; links < LINKS_MAX; ++links) {
        struct stat info {};
        if (::lstat(path.constData(), &info) != 0 || !S_ISLNK(info.st_mode)) {
            return path;
        }
        QByteArray next(PATH_MAX, '\0');
        const ssize_t size = ::readlink(path.constData(), next.data(), next.size());
        if (size < 0 || size >= next.size()) {
            return std::nullopt;
        }
        next.resize(size);
        if (!next.startsWith('/')) {
            next = path.left(path.lastIndexOf('/') + 1) + next;
        }
        path = next;
    }
    return std::nullopt;
}

QString reason(int error)
{
    switch (error) {
    case EACCES:
    case EPERM:
        return u"åtkomst nekas"_s;
    case EISDIR:
        return u"det är ingen vanlig fil"_s;
    default:
        return QString::fromLocal8Bit(std::strerror(error));
    }
}

// A folder this user owns, that is no link and that no one else may enter. One that this user
// owns with a wider mode is narrowed (a folder the program made under umask 000).
bool owner_only_folder(const QByteArray& native, bool narrow)
{
    struct stat info {};
    if (::lstat(native.constData(), &info) != 0 || !S_ISDIR(info.st_mode)
        || info.st_uid != ::geteuid()) {
        return false;
    }
    if ((info.st_mode & 0077) == 0) {
        return true;
    }
    return narrow && ::chmod(native.constData(), S_IRWXU) == 0;
}

// The settings folder that tells this user's instances apart (settings_key).
QString settings_folder()
{
    return QDir::cleanPath(
        QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation))
            .absolutePath());
}

// The folder of this user's endpoints: the one that the login manager makes for this user,
// else one of the program's own in /tmp, else, when another user has taken that name, one
// in this user's own settings folder, which no one else can make. None comes from
// XDG_RUNTIME_DIR or TMPDIR: a session's XDG_RUNTIME_DIR may point elsewhere and a shell may
// have none, a TMPDIR may differ from one start to the next, and every start must still find
// the same folder. Each is taken only when it is this user's alone. Empty when there is none.
QString runtime_folder()
{
    const QByteArray uid = QByteArray::number(static_cast<qulonglong>(::geteuid()));
    const QByteArray login = "/run/user/" + uid;
    if (owner_only_folder(login, false)) {
        return QFile::decodeName(login);
    }
    const QByteArray own = "/tmp/korvel-" + uid;
    if ((::mkdir(own.constData(), S_IRWXU) == 0 || errno == EEXIST)
        && owner_only_folder(own, true)) {
        return QFile::decodeName(own);
    }
    const QString mine = settings_folder() + u'/' + ORG + u"/korvel-run"_s;
    return make_owner_only_folder(mine) && owner_only_folder(QFile::encodeName(mine), true)
               ? mine
               : QString();
}

// What tells apart the instances of one user that keep their settings in different places: a
// start belongs to the instance that writes the same settings and token files.
QString settings_key()
{
    return QString::fromLatin1(
        QCryptographicHash::hash(QFile::encodeName(settings_folder()), QCryptographicHash::Sha256)
            .toHex()
            .left(12));
}

} // namespace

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
    const QByteArray target = QFile::encodeName(path);
    // Only a regular file is replaced: a link, a folder or a FIFO in its place is refused.
    struct stat existing {};
    if (::lstat(target.constData(), &existing) == 0 && !S_ISREG(existing.st_mode)) {
        return false;
    }
    // A fresh name beside the target: O_EXCL with O_NOFOLLOW, so that nothing placed there
    // beforehand (a link in a folder that others can write to) can redirect the bytes.
    const QByteArray fresh = temporary_name(target);
    ::unlink(fresh.constData());
    const int fd = ::open(fresh.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
                          S_IRUSR | S_IWUSR);
    if (fd < 0) {
        return false;
    }
    // Every write is checked and the bytes reach the disk before the rename: on a full disk
    // the old file stays.
    bool ok = ::fchmod(fd, S_IRUSR | S_IWUSR) == 0 && write_all(fd, content) && ::fsync(fd) == 0;
    if (::close(fd) != 0) {
        ok = false;
    }
    ok = ok && ::rename(fresh.constData(), target.constData()) == 0;
    if (!ok) {
        ::unlink(fresh.constData());
    }
    return ok;
}

bool replace_file_keeping_mode(const QString& path, const QByteArray& content)
{
    const std::optional<QByteArray> resolved = link_target(QFile::encodeName(path));
    if (!resolved) {
        return false;
    }
    const QByteArray& target = *resolved;
    struct stat existing {};
    const bool exists = ::stat(target.constData(), &existing) == 0;
    if ((exists && !S_ISREG(existing.st_mode)) || (!exists && errno != ENOENT)) {
        return false;
    }
    const QByteArray fresh = temporary_name(target);
    ::unlink(fresh.constData());
    const int fd = ::open(fresh.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
                          S_IRUSR | S_IWUSR);
    if (fd < 0) {
        return false;
    }
    // The owner stays too where the process may keep it (root writing a user's file).
    if (exists && (existing.st_uid != ::geteuid() || existing.st_gid != ::getegid())) {
        (void)::fchown(fd, existing.st_uid, existing.st_gid);
    }
    const mode_t mode = exists ? existing.st_mode & 07777 : S_IRUSR | S_IWUSR;
    bool ok = ::fchmod(fd, mode) == 0 && write_all(fd, content) && ::fsync(fd) == 0
              && reads_back(fd, content);
    if (::close(fd) != 0) {
        ok = false;
    }
    ok = ok && ::rename(fresh.constData(), target.constData()) == 0;
    if (!ok) {
        ::unlink(fresh.constData());
    }
    return ok;
}

void remove_stale_temporaries(const QString& path)
{
    const QByteArray native = QFile::encodeName(path);
    for (const QByteArray& file : {native, link_target(native).value_or(native)}) {
        const QFileInfo info(QFile::decodeName(file));
        const QString prefix = info.fileName() + u".new-"_s;
        for (const QString& name :
             QDir(info.path())
                 .entryList({prefix + u'*'}, QDir::Files | QDir::Hidden | QDir::System)) {
            bool pid = false;
            (void)name.sliced(prefix.size()).toLongLong(&pid);
            if (pid) {
                QFile::remove(info.path() + u'/' + name);
            }
        }
    }
}

FileContent read_file_following_links(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        if (errno == ENOENT) {
            return {};
        }
        return {FileContent::State::failed, {}, reason(errno)};
    }
    FileContent file{FileContent::State::read, {}, {}};
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        file = {FileContent::State::failed, {}, reason(errno)};
    } else if (!S_ISREG(info.st_mode)) {
        file = {FileContent::State::failed, {}, u"det är ingen vanlig fil"_s};
    } else if (!read_all(fd, file.bytes)) {
        file = {FileContent::State::failed, {}, reason(errno)};
    }
    ::close(fd);
    return file;
}

bool make_owner_only_folder(const QString& path)
{
    const QString clean = QDir::cleanPath(QDir(path).absolutePath());
    QString prefix;
    for (const QString& part : clean.split(u'/', Qt::SkipEmptyParts)) {
        prefix += u'/' + part;
        const QByteArray native = QFile::encodeName(prefix);
        // mkdir's mode is narrowed by the umask but never widened: 0700 stays 0700.
        if (::mkdir(native.constData(), S_IRWXU) != 0 && errno != EEXIST) {
            return false;
        }
    }
    return QFileInfo(clean).isDir();
}

QString local_endpoint(const QString& name)
{
    const QString folder = runtime_folder();
    return folder.isEmpty() ? QString() : folder + u'/' + name + u'-' + settings_key();
}

QString executable_path()
{
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
}

bool prepare_process()
{
    const rlimit no_core{0, 0};
    ::setrlimit(RLIMIT_CORE, &no_core);

    const char* home = std::getenv("HOME");
    if (home == nullptr || home[0] == '\0') {
        // Without HOME, Qt would put the settings under "/.config".
        const passwd* entry = ::getpwuid(::getuid());
        if (entry == nullptr || entry->pw_dir == nullptr || entry->pw_dir[0] != '/'
            || ::setenv("HOME", entry->pw_dir, 1) != 0) {
            std::fputs("Korvel GUI: HOME är inte satt och användaren har ingen hemkatalog; "
                       "programmet kan inte spara sina inställningar.\n",
                       stderr);
            return false;
        }
    }

    // Qt looks for the runtime folder as it starts and warns on the terminal when there is
    // none or when it is not this user's alone: it then gets the endpoint's folder (which may
    // lie in the settings folder, so only once HOME is known).
    if (const QByteArray session = qgetenv("XDG_RUNTIME_DIR");
        session.isEmpty() || !owner_only_folder(session, false)) {
        if (const QString runtime = runtime_folder(); !runtime.isEmpty()) {
            ::setenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime).constData(), 1);
        }
    }
    return true;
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
        if (!read_all(fd, *content)) {
            content.reset();
        }
    }
    ::close(fd);
    return content;
}

void keep_large_blocks_apart()
{
    // A fixed threshold also ends glibc's own raising of it after each large free, which
    // would put the next tree's large blocks into the heap.
    static const bool done = mallopt(M_MMAP_THRESHOLD, 1024 * 1024) == 1;
    Q_UNUSED(done);
}

void return_freed_memory()
{
    malloc_trim(0);
}

} // namespace korvel::platform

#endif
