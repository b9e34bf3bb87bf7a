#pragma once
// The client's own version: VERSION beside the installed executable, else the source tree.

#include <QString>

namespace korvel {

QString client_version();

} // namespace korvel
