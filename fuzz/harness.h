#pragma once
// What the fuzz targets share: a widget application on the offscreen platform, made once,
// in user folders of its own, so that no run reads or writes the real user's files.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>

#include <QApplication>
#include <QByteArray>
#include <QCoreApplication>
#include <QEvent>

#include "api/json_read.h"
#include "core/settings.h"

namespace korvel::fuzz {

inline std::string& user_root()
{
    static std::string root;
    return root;
}

inline void remove_user_root()
{
    std::error_code ignored;
    std::filesystem::remove_all(user_root(), ignored);
}

// A fresh HOME with its XDG folders, removed again when the process exits normally.
inline void use_fresh_user_folders()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "korvel-fuzz.XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        std::abort();
    }
    user_root() = pattern;
    std::atexit(remove_user_root);
    const std::filesystem::path root(pattern);
    const std::pair<const char*, const char*> folders[] = {{"HOME", "home"},
                                                           {"XDG_CONFIG_HOME", "config"},
                                                           {"XDG_CACHE_HOME", "cache"},
                                                           {"XDG_DATA_HOME", "data"},
                                                           {"XDG_RUNTIME_DIR", "run"}};
    for (const auto& [variable, name] : folders) {
        const std::filesystem::path folder = root / name;
        std::filesystem::create_directories(folder);
        std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
        qputenv(variable, QByteArray::fromStdString(folder.string()));
    }
}

// The program's application object, as start-up names it. Qt gets a command line of its
// own: the fuzzer's flags are not Qt's.
inline void make_application()
{
    use_fresh_user_folders();
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "korvel-fuzz";
    static char* argv[] = {name, nullptr};
    // Never deleted: it must outlive everything that the targets keep until exit.
    new QApplication(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Korvel GUI"));
    QApplication::setOrganizationName(ORG);
    QApplication::setQuitOnLastWindowClosed(false);
}

// Runs what the input left in the event queue (layouts, deferred deletes), so that no
// run piles work up for the next one.
inline void drain_events()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

inline std::string_view as_text(const std::uint8_t* data, std::size_t size)
{
    return {reinterpret_cast<const char*>(data), size};
}

} // namespace korvel::fuzz
