#pragma once
// The client's own version: VERSION beside the installed executable, else, in a development
// build, the source tree.

#include <QString>

namespace korvel {

QString client_version();

namespace detail {
// The version found from these folders: `executable_dir` is the folder of the installed
// executable, empty when the program runs from its build tree; `source_dir` is the source
// tree's src folder, empty in a build without source paths. "?" when none is found.
QString client_version_from(const QString& executable_dir, const QString& source_dir);
// Whether `executable` (links resolved) lies inside the folder `build_root`.
bool inside_folder(const QString& executable, const QString& build_root);
} // namespace detail

} // namespace korvel
