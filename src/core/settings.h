#pragma once
// Per-user settings (an INI file) and the owner-only token file.

#include <optional>

#include <QByteArray>
#include <QByteArrayView>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariant>

namespace korvel {

inline const QString ORG = QStringLiteral("Tandrik");
inline const QString APP = QStringLiteral("KorvelGUI");
inline constexpr int REFRESH_SECONDS_DEFAULT = 15;
inline const QStringList THEME_CHOICES = {QStringLiteral("system"), QStringLiteral("light"),
                                          QStringLiteral("dark")};

// The getters read the user's settings file over the system-wide defaults below it
// (XDG_CONFIG_DIRS), which are never written. Every setter returns false when the user's file
// could not be written; the file then holds what it held before. A file that exists but
// cannot be read is never written: every setter fails while it stands.
QString get_server_url();
// False also for an address with a user name or password, which is never stored.
[[nodiscard]] bool set_server_url(const QString& url);
int get_refresh_seconds();
[[nodiscard]] bool set_refresh_seconds(int seconds);
bool get_alarm_on_soft();
[[nodiscard]] bool set_alarm_on_soft(bool enabled);
// Which new alarms of a poll are heard.
enum class AlarmSound { off, critical, all };
AlarmSound get_alarm_sound();
[[nodiscard]] bool set_alarm_sound(AlarmSound sound);
QString get_font_family();
int get_font_size();
[[nodiscard]] bool set_font(const QString& family, int size);
// The settings dialog's values, in one write.
struct UserSettings {
    bool alarm_on_soft = false;
    QString theme;
    QString font_family;
    int font_size = 0;
    int refresh_seconds = REFRESH_SECONDS_DEFAULT;
    AlarmSound alarm_sound = AlarmSound::critical;
};
[[nodiscard]] bool set_user_settings(const UserSettings& settings);
QString get_theme();
[[nodiscard]] bool set_theme(const QString& theme);

// The overview as the user left it, kept across starts. A value that does not read as its
// kind reads as empty, which means the default view.
QStringList get_overview_expanded();
QByteArray get_overview_header();
QByteArray get_window_geometry();
QString get_window_tab();
// The problem list's order, "column,asc" or "column,desc"; empty: the list's own.
QString get_problem_sort();
// The status words the problem list shows; nullopt when never chosen (all of them).
std::optional<QStringList> get_problem_statuses();

struct SavedView {
    QStringList expanded;             // the overview's opened row keys
    std::optional<QByteArray> header; // absent: the header stored before stays
    QByteArray geometry;
    QString tab;
    QString problem_sort;
    QStringList problem_statuses;
};
// All of it in one write, and none when nothing changed.
void set_saved_view(const SavedView& view);

// Why the user's settings file cannot be read when it exists but cannot (with its path);
// nothing when it reads or does not exist.
std::optional<QString> settings_read_problem();
// Removes what writes of an earlier process that ended halfway left beside the files. Only
// while no other instance runs.
void remove_stale_temporaries();

// The token, when it was saved for the saved server address: a token saved for another
// server, or without its server, is none.
std::optional<QString> load_token();
// The token with the server that issued it, in one owner-only write. False when the folder or
// the file could not be written.
[[nodiscard]] bool save_token(const QString& token, const QString& server_url);
void clear_token();

namespace detail {
QString token_path();
// The token file: the token on its first line, "server=" and the address on its second.
// A file of one line (as written before) holds a token without its server.
struct SavedToken {
    QString token;
    QString server_url; // empty when not recorded
};
QByteArray token_file(const QString& token, const QString& server_url);
std::optional<SavedToken> parse_token_file(QByteArrayView content);
// A server address as it is stored and used: every trailing "/" removed.
QString without_trailing_slashes(QString url);
} // namespace detail

} // namespace korvel
