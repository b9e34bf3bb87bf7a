/*
 * Finds the version string to show for the running program by trying a few files in a fixed order.
 * client_version picks the folders to search, depending on where the executable lies, and
 * client_version_from reads them, so the search itself depends only on its two arguments. Nothing
 * is cached: each call reads the files again.
 */
#include "core/version.h"

#include <optional>

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringList>

#include "platform/platform.h"

using namespace Qt::StringLiterals;

namespace korvel {
namespace {

const QString UNKNOWN_VERSION = u"?"_s;

std::optional<QString> read_utf8(const QString& path)
{
    // A symbolic link counts as unreadable here, so a linked VERSION file is passed over.
    const std::optional<QByteArray> bytes = platform::read_regular_file(path);
    if (!bytes) {
        return std::nullopt;
    }
    return QString::fromUtf8(*bytes);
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
    const QString executable_dir = executable.isEmpty() ? QString() : QFileInfo(executable).path();
#if defined(KORVEL_SOURCE_ROOT) && defined(KORVEL_BUILD_ROOT)
    // A development build run from its build tree reads the version of its source tree.
    const bool installed = !executable.isEmpty()
                           && !detail::inside_folder(executable, QStringLiteral(KORVEL_BUILD_ROOT));
    return detail::client_version_from(installed ? executable_dir : QString(),
                                       resolved(QStringLiteral(KORVEL_SOURCE_ROOT)));
#else
    return detail::client_version_from(executable_dir, QString());
#endif
}

namespace detail {

QString client_version_from(const QString& executable_dir, const QString& source_dir)
{
    QStringList candidates;
    if (!executable_dir.isEmpty()) {
        candidates << executable_dir + u"/VERSION"_s;
    }
    if (!source_dir.isEmpty()) {
        candidates << source_dir + u"/VERSION"_s;
    }
    for (const QString& candidate : candidates) {
        // A missing, unreadable or blank file falls through to the next candidate; "2.1\n" gives
        // "2.1".
        const QString version = read_utf8(candidate).value_or(QString()).trimmed();
        if (!version.isEmpty()) {
            return version;
        }
    }

    // With an empty source_dir the path below would become "/../manifest.toml", at the root of the
    // file system.
    if (source_dir.isEmpty()) {
        return UNKNOWN_VERSION;
    }
    const std::optional<QString> manifest = read_utf8(source_dir + u"/../manifest.toml"_s);
    if (!manifest) {
        return UNKNOWN_VERSION;
    }
    // Anchored at the line start, so `min_version = "3"` is passed over while `version = "1.4"`
    // gives 1.4; the first match wins, whatever section it stands in.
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
    // The closing slash keeps /a/build from matching /a/build-old/app.
    return resolved(executable).startsWith(root.endsWith(u'/') ? root : root + u'/');
}

} // namespace detail
} // namespace korvel
