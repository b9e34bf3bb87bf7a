/*
 * Finds the client's version by trying files in a fixed order and taking the first that yields
 * text. client_version works out the two folders to search, and client_version_from reads VERSION
 * in each, then falls back to manifest.toml one level above the source folder. An executable
 * inside the build tree skips the first folder.
 */
#include "gui/version.h"

#include <optional>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringList>

#include "gui/platform.h"

using namespace Qt::StringLiterals;

namespace korvel {
namespace {

const QString UNKNOWN_VERSION = u"?"_s;

std::optional<QString> read_utf8(const QString& path)
{
    QFile file(path);
    if (QFileInfo(path).isDir() || !file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    return QString::fromUtf8(file.readAll());
}

// The folder with every link resolved; the path as given when it does not exist.
QString resolved(const QString& path)
{
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(QFileInfo(path).absoluteFilePath()) : canonical;
}

} // namespace

QString client_version()
{
    const QString executable = platform::executable_path();
    // An unknown executable path counts as not installed, so only the source tree is searched.
    const bool installed = !executable.isEmpty()
                           && !detail::inside_folder(executable, QStringLiteral(KORVEL_BUILD_ROOT));
    return detail::client_version_from(installed ? QFileInfo(executable).path() : QString(),
                                       resolved(QStringLiteral(KORVEL_SOURCE_ROOT)));
}

namespace detail {

QString client_version_from(const QString& executable_dir, const QString& gui_parent_dir)
{
    QStringList candidates;
    if (!executable_dir.isEmpty()) {
        candidates << executable_dir + u"/VERSION"_s;
    }
    candidates << gui_parent_dir + u"/VERSION"_s;
    for (const QString& candidate : candidates) {
        // A missing, unreadable or blank VERSION all end up empty here, and the search moves on.
        const QString version = read_utf8(candidate).value_or(QString()).trimmed();
        if (!version.isEmpty()) {
            return version;
        }
    }

    const std::optional<QString> manifest = read_utf8(gui_parent_dir + u"/../manifest.toml"_s);
    if (!manifest) {
        return UNKNOWN_VERSION;
    }
    // Matched line by line, so ^ rejects indented or prefixed keys: version = "1.4.2" gives 1.4.2,
    // min_version = "1.4.2" nothing.
    static const QRegularExpression VERSION_LINE(u"^version = \"([^\"]+)\""_s);
    for (const QString& line : manifest->split(u'\n')) {
        const QRegularExpressionMatch match = VERSION_LINE.match(line);
        if (match.hasMatch()) {
            return match.captured(1);
        }
    }
    return UNKNOWN_VERSION;
}

bool inside_folder(const QString& executable, const QString& build_root)
{
    const QString root = resolved(build_root);
    // The closing slash keeps /src/build from matching /src/build-old/app; a root of "/" already
    // has it.
    return resolved(executable).startsWith(root.endsWith(u'/') ? root : root + u'/');
}

} // namespace detail
} // namespace korvel
