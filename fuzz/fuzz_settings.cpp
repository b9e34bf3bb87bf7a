// Settings file and token file contents through the store's readers, and the settings file's
// values through its writer and back. The input is the INI file's bytes, then a NUL byte, then
// the token file's bytes.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QSettings>
#include <QString>

#include "core/ini_file.h"
#include "core/settings.h"
#include "fuzz/harness.h"
#include "ui/dialogs.h"
#include "ui/theme.h"

namespace {

QString ini_path;
QString token_path;

// Unbuffered: a buffered file would make and free 16 kB for each of the two files of every run.
void write_file(const QString& path, std::string_view bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)
        || file.write(bytes.data(), static_cast<qint64>(bytes.size())) != qint64(bytes.size())) {
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    korvel::fuzz::make_application();
    ini_path =
        QSettings(QSettings::IniFormat, QSettings::UserScope, korvel::ORG, korvel::APP).fileName();
    token_path = korvel::detail::token_path();
    for (const QString& path : {ini_path, token_path}) {
        if (!QDir().mkpath(QFileInfo(path).path())) {
            std::abort();
        }
    }
    // Every font of the system loaded once before the runs, as the inputs would load them one
    // by one: the memory that fonts take is then there from the start, not growing over the run.
    for (const QString& family : QFontDatabase::families()) {
        (void)QFontMetricsF(QFont(family)).height();
    }
    {
        const korvel::SettingsDialog dialog;
    }
    korvel::fuzz::drain_events();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view input = korvel::fuzz::as_text(data, size);
    const std::size_t split = std::min(input.find('\0'), input.size());
    const std::string_view ini = input.substr(0, split);
    write_file(ini_path, ini);

    // A setter writes what it read back with its change and checks that the file reads as
    // that: a file that does not would make every later setting fail to be saved.
    const auto values =
        korvel::parse_ini(QByteArrayView(ini.data(), static_cast<qsizetype>(ini.size())));
    if (korvel::parse_ini(korvel::format_ini(values)) != values) {
        std::abort();
    }
    write_file(token_path, split < input.size() ? input.substr(split + 1) : std::string_view());

    (void)korvel::get_server_url();
    (void)korvel::get_refresh_seconds();
    (void)korvel::get_alarm_on_soft();
    (void)korvel::get_alarm_sound();
    (void)korvel::get_font_family();
    (void)korvel::get_font_size();
    (void)korvel::get_theme();
    (void)korvel::load_token();
    korvel::apply_saved_theme();
    korvel::apply_saved_font();
    // The settings dialog shows what it reads. Building it lists every font of the system,
    // which costs four fifths of a run, and it adds only the dialog's own reading to the
    // readers above: one input in eight builds it, chosen by the input itself.
    if (size % 8 == 0) {
        const korvel::SettingsDialog dialog;
    }
    korvel::fuzz::drain_events();
    return 0;
}
