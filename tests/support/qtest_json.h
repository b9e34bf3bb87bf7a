#pragma once
// nlohmann::json in Qt Test's comparisons and data columns. Qt Test asks whether a type can be
// written to QDebug; on Windows Qt declares that for Windows' MSG, and json's converting
// constructor then meets MSG incomplete, which stops the build. Windows' own header completes it.

#ifdef _WIN32
#include <windows.h>
#endif

#include <nlohmann/json.hpp>
