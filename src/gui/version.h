#pragma once
// The client's own version: VERSION beside the installed executable, else the source tree.

#include <QString>

namespace korvel {

QString client_version();

namespace detail {
// The version found from these folders: `executable_dir` is the folder of the installed
// executable, empty when the program runs from its build tree; `gui_parent_dir` is the
// folder that holds the module folder gui. "?" when none is found.
QString client_version_from(const QString& executable_dir, const QString& gui_parent_dir);
// Whether `executable` (links resolved) lies inside the folder `build_root`.
bool inside_folder(const QString& executable, const QString& build_root);
} // namespace detail

} // namespace korvel
