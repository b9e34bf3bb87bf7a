// A raw answer through the client's answer handling: the first two bytes choose the HTTP
// status, the rest is the body. No Qt is involved; the checks below are what every caller
// relies on.

#include <cstddef>
#include <cstdint>
#include <string>

#include <QByteArray>
#include <QString>

#include "api/api_client.h"
#include "api/json_fast.h"
#include "api/json_read.h"
#include "fuzz/harness.h"

namespace {

// Shown in labels and message boxes: must survive the trip through UTF-16 unchanged.
bool valid_utf8(const std::string& text)
{
    const QByteArray bytes = QByteArray::fromStdString(text);
    return QString::fromUtf8(bytes).toUtf8() == bytes;
}

void require(bool condition)
{
    if (!condition) {
        __builtin_trap();
    }
}

// A reference for the guard of parse_json: the parser's own depth count, and no NUL byte
// (the parser would take one for the end of the text). Too slow for long lists of objects,
// but fuzz inputs are short.
bool parser_accepts(const std::string& text)
{
    if (text.find('\0') != std::string::npos) {
        return false;
    }
    struct TooDeep {};
    const korvel::json::parser_callback_t limit = [](int depth, korvel::json::parse_event_t event,
                                                     korvel::json&) {
        if ((event == korvel::json::parse_event_t::object_start
             || event == korvel::json::parse_event_t::array_start)
            && depth >= korvel::MAX_JSON_DEPTH) {
            throw TooDeep{};
        }
        return true;
    };
    try {
        (void)korvel::json::parse(text, limit);
        return true;
    } catch (const TooDeep&) {
        return false;
    } catch (const korvel::json::exception&) {
        return false;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2) {
        return -1;
    }
    // Every status that HTTP can carry, 100 to 999, and below.
    const int status = ((data[0] << 8) | data[1]) % 1000;
    const std::string body(korvel::fuzz::as_text(data + 2, size - 2));

    // One broken record is mended rather than refused: the reference parses the mended text.
    require(korvel::parse_json(body).has_value()
            == parser_accepts(korvel::detail::mended(body).value_or(body)));

    // The tree answer's fast reader reads nothing that parse_json refuses, and the same value.
    if (const std::shared_ptr<const korvel::FastJson> fast = korvel::FastJson::parse(body)) {
        const std::optional<korvel::json> reference = korvel::parse_json(body);
        require(reference.has_value() && korvel::jr::to_json(fast->root()) == *reference);
    }

    const std::string message = korvel::error_text(status, body);
    require(!message.empty() && valid_utf8(message));

    try {
        korvel::detail::check_status(status, body);
        require(status < 400);
        const korvel::json answer = korvel::detail::read_object(status, body);
        require(answer.is_object());
        // What the client itself reads of an answer: the login's token, the session list.
        if (const korvel::json* token = korvel::jr::member(answer, "token")) {
            (void)korvel::jr::as_text(*token);
        }
        require(korvel::jr::list(answer, "sessions").is_array());
        // Answers go on to the windows and may be written out again.
        (void)answer.dump(-1, ' ', false, korvel::json::error_handler_t::replace);
    } catch (const korvel::AuthError& error) {
        require(status == 401 && error.status == 401 && error.message == message);
    } catch (const korvel::ApiError& error) {
        require(status != 401 && error.status == status && !error.message.empty()
                && valid_utf8(error.message));
        require(status < 400 || error.message == message);
    }
    return 0;
}
