#pragma once
// The REST client of the monitoring server. Plain C++ on libcurl: no Qt.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

namespace korvel {

// The longest any wait for data from the server may take: connecting, the TLS handshake, the
// status line, each header and each part of the body. The whole exchange has no limit.
inline constexpr int TIMEOUT_SECONDS = 10;

// The most that one answer's body may hold: the tree answer of a very large estate (one of
// 1,000,000 checks is about 300 MB), and every other answer. A longer answer fails with
// ApiError(0, "Kan inte nå servern: svaret är större än N MB").
inline constexpr std::size_t MEGABYTE = 1024 * 1024;
inline constexpr std::size_t TREE_BODY_LIMIT_BYTES = 1024 * MEGABYTE;
inline constexpr std::size_t BODY_LIMIT_BYTES = 64 * MEGABYTE;

// An id as the server gave it; absent ids travel as NULL_MARKER in paths and keys.
using Id = std::optional<std::int64_t>;

// The one error of every server call. `status` is 0 when no answer came.
class ApiError : public std::runtime_error {
public:
    ApiError(int status, std::string message);
    int status;
    std::string message;
};

// HTTP 401: the token is invalid or revoked.
class AuthError : public ApiError {
public:
    explicit AuthError(std::string message);
};

// An answer that passed the checks of every call (status, size, redirect), not yet decoded.
struct RawAnswer {
    int status = 0;
    std::string body;
};

// For tests only: the program never sets these.
struct ClientTestOptions {
    std::string ca_file; // trusted authority in place of the system store
    long idle_limit_ms = TIMEOUT_SECONDS * 1000L;
    // The cookie jar's clock in place of the system's: when cookies of a limited life expire.
    std::function<std::time_t()> cookie_clock{};
};

class KorvelClient {
public:
    explicit KorvelClient(std::string base_url, std::optional<std::string> token = std::nullopt,
                          ClientTestOptions options = {});
    ~KorvelClient();
    KorvelClient(const KorvelClient&) = delete;
    KorvelClient& operator=(const KorvelClient&) = delete;

    // Without trailing "/"; request paths are appended as text.
    const std::string base_url;
    // Changed only by login and logout, on a client that no other thread uses.
    std::optional<std::string> token;

    // Every call raises ApiError (status 0: no answer) or AuthError (401). A redirect (3xx) is
    // never followed and fails with its status. Answers that are read must be JSON objects (an
    // empty body reads as {}); operations returning void accept any answer below 300.

    // On success `token` becomes the answer's `token` as text (absent, null, a list or an
    // object: no token); on failure it stays as it was. Sends no Authorization header.
    nlohmann::json login(const std::string& username, const std::string& password,
                         const std::string& client = {});
    nlohmann::json me();
    // Ignores every ApiError; `token` is cleared in any case.
    void logout();
    nlohmann::json status();
    nlohmann::json tree_status();
    // The tree answer undecoded, for the poller, which reads it its own way. The body is
    // written into `room`'s memory (its text is dropped): a caller that polls hands the last
    // body back, so that each answer does not take and fault in fresh memory.
    RawAnswer tree_status_raw(std::string room = {});
    nlohmann::json alarmlog(int page = 1, int limit = 100, bool active_only = false,
                            const std::string& q = {});
    // The answer's `sessions` list (an empty list when it is absent or not a list).
    nlohmann::json dnd_sessions();
    nlohmann::json metric_labels(Id host_id, Id plugin_id, Id port_id);
    nlohmann::json metric_series(Id host_id, Id plugin_id, Id port_id, const std::string& label,
                                 int hours);
    // The series answer undecoded, for the chart, which reads only what it draws.
    RawAnswer metric_series_raw(Id host_id, Id plugin_id, Id port_id, const std::string& label,
                                int hours);
    void acknowledge(Id host_id, Id plugin_id, Id port_id, const std::string& comment = {});
    void unacknowledge(Id host_id, Id plugin_id, Id port_id);
    void dnd_create(const std::string& scope, Id host_id, Id plugin_id, Id port_id,
                    std::optional<int> minutes, const std::string& reason = {});
    void dnd_cancel(Id dnd_id);
    void recheck_plugin(Id host_id, Id plugin_id);
    void recheck_host(Id host_id);

    // Ends the call in flight at once and makes every later call fail at once.
    // Safe from any thread; there is no way back.
    void abort();
    bool aborted() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// The message of an answer with status 400 or above.
std::string error_text(int status, const std::string& body);

namespace detail {
// The answer handling of every call, here for the fuzz targets: a status of 400 and above
// raises ApiError with error_text (AuthError for 401); then, for an answer that is read, its
// body as a JSON object (an empty body reads as an empty object; anything else that is not a
// JSON object raises ApiError with the status).
void check_status(int status, const std::string& body);
nlohmann::json read_object(int status, const std::string& body);
// The failure of an answer that is not a JSON object.
ApiError invalid_answer(int status);
} // namespace detail

} // namespace korvel
