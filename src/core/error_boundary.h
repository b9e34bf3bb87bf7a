#pragma once
// The one boundary between a failure and the user: whatever a call throws becomes the
// Swedish text shown for it. Every slot and thread that runs server calls goes through it,
// since an exception that leaves a Qt slot, a thread's run or main ends the process.

#include <optional>
#include <utility>

#include <QString>

namespace korvel {

struct Failure {
    QString message;
    // The server refused the token (HTTP 401).
    bool auth_lost = false;
};

// The failure being handled. Call only inside a catch block. Nothing is logged: a
// message may quote the server, never the token.
Failure current_failure();

// Runs `call`; a failure of any kind is returned instead of thrown.
template <typename Call>
std::optional<Failure> guarded(Call&& call)
{
    try {
        std::forward<Call>(call)();
    } catch (...) {
        return current_failure();
    }
    return std::nullopt;
}

// A text cut to a length that a status bar, a message box or a tooltip can show: at most a
// few lines and a few hundred characters, with "…" where it was cut.
QString display_text(const QString& text);

} // namespace korvel
