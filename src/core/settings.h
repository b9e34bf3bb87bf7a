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

// Every setter returns false when the settings file could not be written; the file then
// holds what it held before.
QString get_server_url();
[[nodiscard]] bool set_server_url(const QString& url);
int get_refresh_seconds();
[[nodiscard]] bool set_refresh_seconds(int seconds);
bool get_alarm_on_soft();
[[nodiscard]] bool set_alarm_on_soft(bool enabled);
QString get_font_family();
int get_font_size();
[[nodiscard]] bool set_font(const QString& family, int size);
QString get_theme();
[[nodiscard]] bool set_theme(const QString& theme);

// The overview as the user left it, kept across starts. A value that does not read as its
// kind reads as empty, which means the default view.
QStringList get_overview_expanded();
QByteArray get_overview_header();
QByteArray get_window_geometry();
QString get_window_tab();

struct SavedView {
    QStringList expanded;             // the overview's opened row keys
    std::optional<QByteArray> header; // absent: the header stored before stays
    QByteArray geometry;
    QString tab;
};
// All of it in one write: every write rewrites and reads back the whole file.
void set_saved_view(const SavedView& view);

std::optional<QString> load_token();
// False when the folder or the file could not be written.
[[nodiscard]] bool save_token(const QString& token);
void clear_token();

namespace detail {
QString token_path();
// The settings file's content (Qt's INI format) and the values it holds under keys such as
// "window/geometry": texts, lists of two or more texts, and byte arrays. Every other value
// that Qt could write reads as absent, and a list of one is written as its text.
QMap<QString, QVariant> parse_settings(QByteArrayView content);
QByteArray format_settings(const QMap<QString, QVariant>& values);
// Whether an address carries a user name or password ("http://user:secret@host").
bool has_user_info(const QString& url);
// A server address as it is stored and used: every trailing "/" removed.
QString without_trailing_slashes(QString url);
} // namespace detail

} // namespace korvel
