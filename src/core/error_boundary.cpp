#include "core/error_boundary.h"

#include <exception>

#include <QStringList>

#include "api/api_client.h"

using namespace Qt::StringLiterals;

namespace korvel {
namespace {

constexpr qsizetype DISPLAY_MAX_CHARACTERS = 300;
constexpr qsizetype DISPLAY_MAX_LINES = 6;

} // namespace

Failure current_failure()
{
    try {
        throw;
    } catch (const AuthError& error) {
        return {QString::fromStdString(error.message), true};
    } catch (const ApiError& error) {
        return {QString::fromStdString(error.message), false};
    } catch (const std::exception& error) {
        // Nothing but ApiError should arise from a server call; anything else is still
        // reported like one rather than ending the process.
        return {QString::fromUtf8(error.what()), false};
    } catch (...) {
        return {u"Okänt fel"_s, false};
    }
}

QString display_text(const QString& text)
{
    QString shown = text;
    bool cut = false;
    const QStringList lines = shown.split(u'\n');
    if (lines.size() > DISPLAY_MAX_LINES) {
        shown = lines.mid(0, DISPLAY_MAX_LINES).join(u'\n');
        cut = true;
    }
    if (shown.size() > DISPLAY_MAX_CHARACTERS) {
        qsizetype end = DISPLAY_MAX_CHARACTERS;
        // Never half of a character outside the BMP.
        if (shown.at(end - 1).isHighSurrogate()) {
            --end;
        }
        shown.truncate(end);
        cut = true;
    }
    if (cut) {
        shown = shown.trimmed() + u"…"_s;
    }
    return shown;
}

} // namespace korvel
