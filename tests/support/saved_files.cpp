/*
 * Finds the settings file by opening the same kind of store and asking for its name, and the token
 * file through detail::token_path(), so no path is spelled out here.
 */
#include "support/saved_files.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "core/settings.h"

using namespace Qt::StringLiterals;

namespace korvel::test {

void name_as_program()
{
    QCoreApplication::setApplicationName(u"Korvel GUI"_s);
    QCoreApplication::setOrganizationName(ORG);
}

QSettings settings_store()
{
    return QSettings(QSettings::IniFormat, QSettings::UserScope, ORG, APP);
}

QString settings_path()
{
    return settings_store().fileName();
}

// Everything else in the token file's folder goes too, so name_as_program() must have run before.
void forget_saved_files()
{
    QFile::remove(settings_path());
    QDir(QFileInfo(detail::token_path()).path()).removeRecursively();
}

bool write_file(const QString& path, const QByteArray& content)
{
    QFile file(path);
    // The steps stop at the first failure; a short write counts as one.
    return QDir().mkpath(QFileInfo(path).path())
           && file.open(QIODevice::WriteOnly | QIODevice::Truncate)
           && file.write(content) == content.size();
}

QByteArray read_file(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

} // namespace korvel::test
