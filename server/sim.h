#pragma once
// korvel-sim: a stand-in monitoring server over real HTTP or HTTPS on loopback, for the demo
// and the tests. It keeps a demo estate that changes over time, records every raw request and
// injects faults on request.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace korvel::sim {

struct RecordedRequest {
    std::string method{};
    std::string path{};     // as sent, not decoded
    std::string query{};    // the raw query string after "?", "" when none
    bool has_query = false; // whether the target had a "?" at all
    std::multimap<std::string, std::string> headers{}; // names in lower case
    std::string body{};
    std::string connection{}; // remote address and port: equal for calls on one connection
};

// Status, InvalidJson and Close answer in place of the request, which is not carried out; Delay
// and CutOff carry it out (an acknowledgement is made even when its answer is cut off). A request
// that meets a fault is recorded all the same. libcurl sends a request again on a fresh connection
// when a reused one closes without an answer, so a Close on a kept-alive connection needs
// once = false to be seen by the client.
enum class FaultKind {
    Delay,       // answer normally after delay_ms (cut short by stop())
    Status,      // answer `status` with `body` and `content_type` (no Content-Type when "")
    InvalidJson, // 200 with a body that is not JSON (`body` when given)
    CutOff,      // promise a longer body than is sent, then close
    Close,       // close the connection without an answer
    LongBody,    // 200 with `body_bytes` bytes of a JSON text ("Content-Length"); 0: a chunked
                 // body without end (until the client hangs up or stop())
    Cookies,     // answer normally, setting `cookies` new session cookies (fresh names)
};

struct Fault {
    std::string method{};               // "" matches every method
    std::string path{};                 // exact request path
    std::optional<std::string> query{}; // when set, the raw query must equal it
    FaultKind kind = FaultKind::Status;
    int delay_ms = 0; // also applied before the other kinds
    int status = 500;
    std::string body{};
    std::string content_type = "application/json";
    // Added to a Status answer (a redirect's Location, say).
    std::vector<std::pair<std::string, std::string>> headers{};
    // For Delay and Status: the head goes out at once, the body after body_delay_ms; with
    // trickle_ms > 0 the body is sent one byte at a time, trickle_ms apart.
    int body_delay_ms = 0;
    int trickle_ms = 0;
    // For Delay: the body goes out one byte at a time, spread over this long, so that the
    // call stalls without ever being idle for long (0: off).
    int stall_ms = 0;
    bool once = true;             // false: until clear_faults
    std::uint64_t body_bytes = 0; // LongBody
    int cookies = 0;              // Cookies
};

struct User {
    std::string username{};
    std::string password{};
    std::vector<std::string> roles{};
};

struct ServerOptions {
    std::string host = "127.0.0.1";
    int port = 0; // 0: any free port
    std::uint64_t seed = 1;
    std::string server_version = KORVEL_VERSION;
    // HTTPS when both are set (PEM files).
    std::string cert_file{};
    std::string key_file{};
    // With HTTPS: speak TLS 1.0 only.
    bool old_tls = false;
    // Estate size: hosts in all (the demo's special hosts included), checks and ports per host.
    int hosts = 12;
    int checks_per_host = 4;
    int ports_per_switch = 6;
    // Whether host, plugin and port records carry `handled` (servers after 1.0.18 do).
    bool send_handled = true;
    // Off for a long-running demo, so that the record does not grow without end.
    bool record_requests = true;
    // The simulated clock's first reading; unset: a fixed instant, so that tests see the same
    // texts on every run.
    std::optional<std::chrono::sys_seconds> start_time{};
    // Where the issued tokens are kept, so that they outlive a restart of the process
    // ("" : in memory only). Read at construction, written at every change, owner-only.
    std::string token_file{};
};

// The demo users: "admin", "operator" and "viewer" (read-only).
std::vector<User> demo_users();

class Server {
public:
    explicit Server(ServerOptions options = {});
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // Listens (on the same port again after a stop); returns when the socket is bound.
    void start();
    void stop();
    bool running() const;
    int port() const;
    std::string base_url() const; // "http://127.0.0.1:PORT" or "https://..."

    std::vector<RecordedRequest> requests() const;
    // Requests whose path equals `path`, in arrival order.
    std::vector<RecordedRequest> requests_to(const std::string& path) const;
    void clear_requests();

    void add_fault(Fault fault);
    void clear_faults();

    // A token for a user, as a login would issue it; std::invalid_argument for an unknown user.
    std::string issue_token(const std::string& username);
    void revoke_token(const std::string& token);
    void revoke_all_tokens();
    // A major outage: every check and port of about `percent` % of the hosts (spread over the
    // estate, the same hosts for the same percent) turns critical, hard and unhandled.
    void take_down_hosts(int percent);

    // The estate: {"groups": [...], "hosts": [...], "plugins": [...], "ports": [...]}, each
    // record as GET /api/tree/status sends it. Edits apply to the next answers. After an edit, as
    // after every change of its own, the server works out again what it rolls up from below: the
    // status of a host that has checks or ports, every group's status, `handled`, `has_dnd` and
    // `has_acked`.
    nlohmann::json estate() const;
    void edit_estate(const std::function<void(nlohmann::json& estate)>& edit);
    // Moves the simulated clock on by one poll step (15 s): some states change, do-not-disturb
    // sessions that have run their time end.
    void advance();
    void set_server_version(const std::string& version);
    // Acts as a server up to 1.0.18 (false: no `handled` member anywhere) or a newer one.
    void set_send_handled(bool send);
    // Adds a user, or replaces the one of the same user name.
    void add_user(User user);
    // The simulated clock as `server_time` shows it.
    std::string server_time() const;

    // The alarm log rows, newest first.
    nlohmann::json alarm_log() const;
    void edit_alarm_log(const std::function<void(nlohmann::json& items)>& edit);
    // The do-not-disturb sessions in force, oldest first.
    std::vector<nlohmann::json> dnd_sessions() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace korvel::sim
