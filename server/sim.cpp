/*
 * Serves a monitoring API over HTTP or HTTPS from one estate held in memory, and can be told to
 * delay, damage or replace chosen answers. A request enters handle, which records it and takes at
 * most one matching fault; unless that fault replaces the answer, dispatch finds the route, checks
 * token and role, and calls a handler that works on the estate. start binds the port and launches
 * the listener thread, while stop wakes slow answers and repeats its shutdown until that thread
 * has ended. The public Server methods work on the same state under the same mutexes, so a caller
 * can inspect or change it while requests run.
 */
#include "server/sim.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <set>
#include <stdexcept>
#include <thread>

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

#include <httplib.h>

#include "server/estate.h"
#include "server/sockets.h"
#include "server/wire.h"

namespace korvel::sim {

using detail::HttpError;
using detail::shut_connections;
using nlohmann::json;

namespace {

// The library keeps a worker on a connection for as long as it is kept alive, so this bounds the
// connections served at once, not just the requests.
constexpr std::size_t THREADS = 64;
constexpr std::size_t KEEP_ALIVE_MAX_COUNT = 10000;
constexpr time_t KEEP_ALIVE_SECONDS = 120;
constexpr std::chrono::milliseconds STOP_POLL{20};
constexpr const char* TOKEN_REJECTED = "Ogiltig eller återkallad token";
constexpr const char* BAD_CREDENTIALS = "Fel användarnamn eller lösenord";
constexpr const char* NOT_FOUND = "Hittades inte";
constexpr const char* SESSION_COOKIE = "korvel_session";
// Stops in the middle of an object, so a JSON parser must fail on it. Used for an InvalidJson
// fault that brings no body of its own.
constexpr const char* NOT_JSON_BODY = "{\"status\": \"ok\", \"summary\": {\"critical\": ";

// Handlers fill this in instead of the library's response, which lets handle still cut, slow down
// or add to a finished answer.
struct Reply {
    int status = 200;
    std::string body;
    std::string content_type = "application/json";
    std::vector<std::pair<std::string, std::string>> headers;
};

Reply json_reply(const json& body, int status = 200)
{
    return {status, detail::json_text(body), "application/json", {}};
}

Reply error_reply(int status, const std::string& message)
{
    return json_reply(json{{"error", message}}, status);
}

// Each byte gives two digits, the high half first: 0xA7 becomes "a7", and 20 bytes become 40
// characters.
std::string random_hex(std::size_t bytes)
{
    static constexpr char DIGITS[] = "0123456789abcdef";
    std::random_device device;
    std::string out;
    out.reserve(bytes * 2);
    for (std::size_t n = 0; n < bytes; ++n) {
        const unsigned value = device() & 0xFFU;
        out += DIGITS[value >> 4];
        out += DIGITS[value & 0xFU];
    }
    return out;
}

std::string lower(std::string text)
{
    // Only A to Z change, whatever the locale, so bytes of UTF-8 text pass through. The parameter
    // is unsigned char so that such bytes are not negative.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) {
        return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    });
    return text;
}

// The type must end where the value ends or at a semicolon: "Application/JSON; charset=utf-8"
// matches "application/json", but "application/jsonp" does not. The type argument itself has to be
// lower case, since only the header is folded.
bool starts_with_type(const std::string& content_type, std::string_view type)
{
    const std::string value = lower(content_type);
    return value.starts_with(type) && (value.size() == type.size() || value[type.size()] == ';');
}

// Open needs no token, Token needs one that belongs to a known user, and Operate also needs the
// role admin or operator. dispatch enforces this before the handler runs.
enum class Access { Open, Token, Operate };

// Lives for one dispatch call only, as it refers to the request and its record. The ids stand in
// path order, one for each "{}" in the route; token and user stay empty on an open route.
struct Call {
    const httplib::Request& request;
    const RecordedRequest& recorded;
    std::vector<std::int64_t> ids;
    std::string token;
    std::optional<User> user; // a copy: users may change while the call runs
};

// The segments are views into the given path, which must outlive them. "/api/status" gives two
// segments, while "/api/status/" gives a third, empty one and so matches no route. A path without
// a leading slash gives none.
std::vector<std::string_view> split_path(std::string_view path)
{
    std::vector<std::string_view> segments;
    if (path.empty() || path.front() != '/') {
        return segments;
    }
    path.remove_prefix(1);
    while (true) {
        const std::size_t slash = path.find('/');
        segments.push_back(path.substr(0, slash));
        if (slash == std::string_view::npos) {
            return segments;
        }
        path.remove_prefix(slash + 1);
    }
}

json parse_json_body(const Call& call)
{
    if (!starts_with_type(call.request.get_header_value("Content-Type"), "application/json")) {
        throw HttpError(400, "Ogiltig begäran: JSON väntades");
    }
    // With exceptions turned off, malformed text gives a discarded value. That is not an object
    // either, so the check below catches both broken JSON and valid JSON of another kind.
    json body = json::parse(call.request.body, nullptr, false);
    if (!body.is_object()) {
        throw HttpError(400, "Ogiltig begäran: ett JSON-objekt väntades");
    }
    return body;
}

detail::FormFields parse_query(const Call& call)
{
    auto fields = detail::parse_form(call.recorded.query);
    if (!fields) {
        throw HttpError(400, "Ogiltig frågesträng");
    }
    return *fields;
}

// Keeps absent and malformed apart: an absent field gives nullopt, so the caller can choose a
// default, while text that does not parse ends the request with 400 and the field's name.
std::optional<std::int64_t> number_field(const detail::FormFields& fields, const char* name)
{
    const auto text = detail::form_value(fields, name);
    if (!text) {
        return std::nullopt;
    }
    const auto value = detail::parse_decimal(*text);
    if (!value) {
        throw HttpError(400, std::string("Ogiltigt värde: ") + name);
    }
    return value;
}

// Leaves the password out; login and me both send the user through here.
json user_record(const User& user)
{
    return {{"username", user.username}, {"roles", user.roles}};
}

} // namespace

std::vector<User> demo_users()
{
    return {
        {"admin", "admin-demo", {"admin"}},
        {"operator", "operator-demo", {"operator"}},
        {"viewer", "viewer-demo", {"viewer"}},
    };
}

// State is split by mutex: state_mutex for the estate, version, users and tokens, record_mutex for
// the request log and faults, and life_mutex with wait_mutex for starting and stopping. Where the
// last two are held together, life_mutex is taken first. None of them is recursive, so code that
// holds one must not call a method that takes it again.
struct Server::Impl {
    using Handler = Reply (Impl::*)(Call&);
    // A row of the table in routes(). The pattern has one entry per path segment, so only paths of
    // equal length can match it.
    struct Route {
        const char* method;
        std::vector<std::string_view> pattern; // "{}" takes a decimal id
        Access access;
        Handler handler;
    };

    // Members are initialised in declaration order, so options must stay declared first: estate
    // and server_version read the member after the argument has been moved into it. The tokens
    // load here without a lock, as no other thread can see the object yet.
    explicit Impl(ServerOptions options_in)
        : options(std::move(options_in)), estate(options), server_version(options.server_version),
          users(demo_users())
    {
        load_tokens();
    }

    ServerOptions options;

    mutable std::mutex state_mutex;
    detail::Estate estate;
    std::string server_version;
    std::vector<User> users;
    std::map<std::string, std::string> tokens; // token to user name

    mutable std::mutex record_mutex;
    std::vector<RecordedRequest> recorded_requests;
    std::vector<Fault> faults;

    mutable std::mutex life_mutex;
    std::unique_ptr<httplib::Server> http;
    std::thread listener;
    // Zero until the first successful start, then kept through stop, so that a restart comes back
    // on the same address.
    int port = 0;
    std::mutex wait_mutex;
    std::condition_variable wait_cv;
    bool stopping = false;
    // Starts out true because no listener exists. This flag and stopping are guarded by wait_mutex
    // and signalled through wait_cv.
    bool listener_done = true;

    static const std::vector<Route>& routes();

    bool https() const { return !options.cert_file.empty() && !options.key_file.empty(); }
    void start();
    void stop();
    void handle(const httplib::Request& request, httplib::Response& response);
    Reply dispatch(const httplib::Request& request, const RecordedRequest& recorded);
    std::optional<Fault> take_fault(const RecordedRequest& request);
    void long_body(httplib::Response& response, std::uint64_t bytes) const;
    // Atomic because several workers may be handing out cookie names at the same time.
    std::atomic<std::uint64_t> cookie_serial{0};
    // False when stop() cut the wait short.
    bool wait_interruptibly(std::chrono::milliseconds delay);
    void send_slowly(httplib::Response& response, std::string body, const std::string& content_type,
                     const Fault& fault);
    const User* find_user(const std::string& name) const;
    std::string issue_token(const std::string& username);
    // The token file, when there is one: read once, written after every change (state_mutex held).
    void load_tokens();
    void save_tokens() const;

    Reply login(Call& call);
    Reply me(Call& call);
    Reply logout(Call& call);
    Reply status(Call& call);
    Reply tree(Call& call);
    Reply alarm_log(Call& call);
    Reply dnd_list(Call& call);
    Reply dnd_create(Call& call);
    Reply dnd_cancel(Call& call);
    Reply plugin_labels(Call& call);
    Reply plugin_series(Call& call);
    Reply port_labels(Call& call);
    Reply port_series(Call& call);
    Reply plugin_ack(Call& call);
    Reply plugin_ack_clear(Call& call);
    Reply port_ack(Call& call);
    Reply port_ack_clear(Call& call);
    Reply plugin_recheck(Call& call);
    Reply host_recheck(Call& call);
};

// Built once, on first use. A path that allows two methods has two rows, as api/dnd does, and
// dispatch reads on past a row whose method differs. Every "{}" adds one entry to Call::ids, so
// changing a pattern can shift the indexes its handler uses.
const std::vector<Server::Impl::Route>& Server::Impl::routes()
{
    static const std::vector<Route> ROUTES = {
        {"POST", {"api", "auth", "login"}, Access::Open, &Impl::login},
        {"GET", {"api", "auth", "me"}, Access::Token, &Impl::me},
        {"POST", {"api", "auth", "logout"}, Access::Token, &Impl::logout},
        {"GET", {"api", "status"}, Access::Token, &Impl::status},
        {"GET", {"api", "tree", "status"}, Access::Token, &Impl::tree},
        {"GET", {"api", "alarmlog"}, Access::Token, &Impl::alarm_log},
        {"GET", {"api", "dnd"}, Access::Token, &Impl::dnd_list},
        {"POST", {"api", "dnd"}, Access::Operate, &Impl::dnd_create},
        {"POST", {"api", "dnd", "{}", "cancel"}, Access::Operate, &Impl::dnd_cancel},
        {"GET",
         {"api", "hosts", "{}", "plugins", "{}", "metrics"},
         Access::Token,
         &Impl::plugin_labels},
        {"GET",
         {"api", "hosts", "{}", "plugins", "{}", "metrics", "data"},
         Access::Token,
         &Impl::plugin_series},
        {"GET",
         {"api", "hosts", "{}", "switch-ports", "{}", "metrics"},
         Access::Token,
         &Impl::port_labels},
        {"GET",
         {"api", "hosts", "{}", "switch-ports", "{}", "metrics", "data"},
         Access::Token,
         &Impl::port_series},
        {"POST",
         {"api", "hosts", "{}", "plugins", "{}", "acknowledge"},
         Access::Operate,
         &Impl::plugin_ack},
        {"POST",
         {"api", "hosts", "{}", "plugins", "{}", "acknowledge", "clear"},
         Access::Operate,
         &Impl::plugin_ack_clear},
        {"POST", {"api", "switch-ports", "{}", "acknowledge"}, Access::Operate, &Impl::port_ack},
        {"POST",
         {"api", "switch-ports", "{}", "acknowledge", "clear"},
         Access::Operate,
         &Impl::port_ack_clear},
        {"POST",
         {"api", "hosts", "{}", "plugins", "{}", "recheck"},
         Access::Operate,
         &Impl::plugin_recheck},
        {"POST", {"api", "hosts", "{}", "recheck"}, Access::Operate, &Impl::host_recheck},
    };
    return ROUTES;
}

void Server::Impl::start()
{
    std::lock_guard life(life_mutex);
    // A second start on a running server does nothing. After stop the pointer is empty again, so
    // the server can be started anew.
    if (http) {
        return;
    }
#ifndef _WIN32
    // A client that hangs up mid-answer must not end the process (TLS writes do not suppress
    // the signal themselves).
    struct sigaction current {};
    // Only the default action is replaced; a handler installed by the surrounding program stays in
    // place.
    if (sigaction(SIGPIPE, nullptr, &current) == 0 && current.sa_handler == SIG_DFL) {
        std::signal(SIGPIPE, SIG_IGN);
    }
#endif
    std::unique_ptr<httplib::Server> server;
    if (https()) {
#ifdef CPPHTTPLIB_OPENSSL_SUPPORT
        auto tls = std::make_unique<httplib::SSLServer>(options.cert_file.c_str(),
                                                        options.key_file.c_str());
        // The context may be touched only if the certificate and key loaded. A failed load is not
        // reported here but by the is_valid check below, which covers both kinds of server.
        if (options.old_tls && tls->is_valid()) {
            // TLS 1.0 alone, as an old appliance speaks it (OpenSSL refuses it below level 0).
            SSL_CTX* context = tls->ssl_context();
            SSL_CTX_set_security_level(context, 0);
            SSL_CTX_set_min_proto_version(context, TLS1_VERSION);
            SSL_CTX_set_max_proto_version(context, TLS1_VERSION);
        }
        server = std::move(tls);
#else
        throw std::runtime_error("korvel-sim: byggd utan TLS, kan inte svara över HTTPS");
#endif
    } else {
        server = std::make_unique<httplib::Server>();
    }
    if (!server->is_valid()) {
        throw std::runtime_error("korvel-sim: certifikatet eller nyckeln kan inte läsas");
    }
    // The library takes over the raw pointer and deletes the pool when it stops listening.
    server->new_task_queue = [] { return new httplib::ThreadPool(THREADS); };
    server->set_keep_alive_max_count(KEEP_ALIVE_MAX_COUNT);
    server->set_keep_alive_timeout(KEEP_ALIVE_SECONDS);
    server->set_tcp_nodelay(true);
    const auto handler = [this](const httplib::Request& request, httplib::Response& response) {
        handle(request, response);
    };
    // Each method gets one catch-all pattern, so recording, faults and the choice between 404 and
    // 405 all happen in our own code rather than in the library's routing.
    server->Get(".*", handler);
    server->Post(".*", handler);
    server->Put(".*", handler);
    server->Patch(".*", handler);
    server->Delete(".*", handler);
    server->Options(".*", handler);

    int bound = -1;
    // After an earlier run the remembered port wins over options.port, even if that was 0, so
    // addresses already handed out stay valid. If the port is taken meanwhile, start throws
    // instead of moving to another one.
    if (port > 0) {
        bound = server->bind_to_port(options.host, port) ? port : -1;
    } else {
        bound = options.port > 0
                    ? (server->bind_to_port(options.host, options.port) ? options.port : -1)
                    : server->bind_to_any_port(options.host);
    }
    if (bound < 0) {
        throw std::runtime_error("korvel-sim: kan inte lyssna på " + options.host + ":"
                                 + std::to_string(port > 0 ? port : options.port));
    }
    port = bound;
    {
        // Must happen before the thread exists. Were the flags set afterwards, a listener that
        // ended at once could have its listener_done overwritten with false, and stop would wait
        // forever.
        std::lock_guard lock(wait_mutex);
        stopping = false;
        listener_done = false;
    }
    // Captures the raw pointer because ownership moves to http below. The object itself stays put,
    // and stop destroys it only after joining this thread.
    listener = std::thread([this, raw = server.get()] {
        raw->listen_after_bind();
        {
            std::lock_guard lock(wait_mutex);
            listener_done = true;
        }
        wait_cv.notify_all();
    });
    // Stored last, so a start that throws earlier leaves http empty and can be tried again.
    http = std::move(server);
}

// Holds life_mutex to the end, so port(), running() and a new start wait until the shutdown is
// complete. A call when nothing runs returns at once.
void Server::Impl::stop()
{
    std::lock_guard life(life_mutex);
    if (!http) {
        return;
    }
    std::unique_lock lock(wait_mutex);
    // Wakes all answers sleeping in wait_interruptibly, whose workers would otherwise hold up the
    // listener's end for the rest of their delay.
    stopping = true;
    wait_cv.notify_all();
    // The listener may not have entered its loop yet, and workers may sit in kept-alive
    // connections: repeat until the listener has ended.
    while (!listener_done) {
        // The mutex is let go for the shutdown calls because the listener needs it to report that
        // it is done, and sleeping workers need it to wake up.
        lock.unlock();
        http->stop();
        shut_connections(port, std::nullopt);
        lock.lock();
        // Returns as soon as the listener reports its end, otherwise after 20 ms for another
        // round.
        wait_cv.wait_for(lock, STOP_POLL, [this] { return listener_done; });
    }
    lock.unlock();
    // The listener still uses the raw server pointer until it ends, so the join has to come before
    // the reset.
    listener.join();
    http.reset();
}

// The predicate is tested before sleeping: a zero delay returns true at once on a running server,
// and any delay returns false at once when stop has begun.
bool Server::Impl::wait_interruptibly(std::chrono::milliseconds delay)
{
    std::unique_lock lock(wait_mutex);
    return !wait_cv.wait_for(lock, delay, [this] { return stopping; });
}

// Searching and erasing happen under one lock, so a fault marked once reaches a single request
// even when several arrive together. The earliest added match wins. An empty method or an unset
// query matches anything, while the path must be equal, undecoded and without its query.
std::optional<Fault> Server::Impl::take_fault(const RecordedRequest& request)
{
    std::lock_guard lock(record_mutex);
    const auto it = std::find_if(faults.begin(), faults.end(), [&](const Fault& fault) {
        return (fault.method.empty() || fault.method == request.method)
               && fault.path == request.path && (!fault.query || *fault.query == request.query);
    });
    if (it == faults.end()) {
        return std::nullopt;
    }
    // Copied before the erase, which would leave the iterator pointing at nothing valid.
    Fault fault = *it;
    if (fault.once) {
        faults.erase(it);
    }
    return fault;
}

void Server::Impl::long_body(httplib::Response& response, std::uint64_t bytes) const
{
    // A JSON text that never closes: one long string of "a".
    static const std::string FILLER = "{\"filler\": \"" + std::string(64 * 1024 - 13, 'a');
    // The lambdas below run after this method has returned. They can use FILLER without capturing
    // it because it is static, and they hold piece by copy.
    response.status = 200;
    // Ends when the client hangs up; stop() shuts every connection.
    const auto piece = [](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
        // Maps a position in the answer to one in the filler and stops at its end. The filler is
        // 12 + 65523 = 65535 bytes, so offset 65530 yields at most 5 bytes and the next call
        // starts again at 0.
        const std::size_t at = offset % FILLER.size();
        const std::size_t n = std::min(length, FILLER.size() - at);
        return sink.write(FILLER.data() + at, n);
    };
    // Zero bytes asks for an answer without end, sent in chunks because no length can be promised.
    // Any other count is declared as the length, and the library asks for pieces until it is
    // reached.
    if (bytes == 0) {
        response.set_chunked_content_provider(
            "application/json",
            [piece, sent = std::size_t{0}](std::size_t, httplib::DataSink& sink) mutable {
                // Sends up to the end of the current filler, so each chunk is a whole filler of
                // 65535 bytes. The count lives in the closure, which is why the lambda is mutable.
                const std::size_t n = FILLER.size() - sent % FILLER.size();
                const bool ok = piece(sent, n, sink);
                sent += n;
                return ok;
            });
    } else {
        response.set_content_provider(static_cast<std::size_t>(bytes), "application/json", piece);
    }
}

// The order matters: the request is recorded first, so one whose answer is then dropped still
// shows in the log. Faults that replace the answer return before dispatch and change no state;
// those that only alter it come after dispatch, when the handler has already done its work.
void Server::Impl::handle(const httplib::Request& request, httplib::Response& response)
{
    RecordedRequest recorded;
    recorded.method = request.method;
    // Works on the raw target, so path and query keep their percent signs. "/a?" has a query that
    // is empty, while "/a" has none; has_query keeps the two apart.
    const std::size_t mark = request.target.find('?');
    recorded.path = request.target.substr(0, mark);
    recorded.has_query = mark != std::string::npos;
    recorded.query = recorded.has_query ? request.target.substr(mark + 1) : std::string{};
    for (const auto& [name, value] : request.headers) {
        // The library adds these itself; they did not come over the wire.
        if (name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR"
            || name == "LOCAL_PORT") {
            continue;
        }
        recorded.headers.emplace(lower(name), value);
    }
    recorded.body = request.body;
    recorded.connection = request.remote_addr + ":" + std::to_string(request.remote_port);
    if (options.record_requests) {
        std::lock_guard lock(record_mutex);
        recorded_requests.push_back(recorded);
    }

    const std::optional<Fault> fault = take_fault(recorded);
    if (fault && fault->delay_ms > 0) {
        // Applies to every kind of fault. The result is ignored because an answer cut short by
        // stop goes to a connection that is being shut anyway.
        wait_interruptibly(std::chrono::milliseconds{fault->delay_ms});
    }
    if (fault && fault->kind == FaultKind::Close) {
        // The peer's address and port single out this one connection; stop passes nullopt instead
        // to shut them all.
        shut_connections(port, std::make_pair(request.remote_addr, request.remote_port));
        return;
    }
    if (fault && fault->kind == FaultKind::Status) {
        response.status = fault->status;
        for (const auto& [name, value] : fault->headers) {
            response.set_header(name, value);
        }
        if (fault->body_delay_ms > 0 || fault->trickle_ms > 0 || fault->stall_ms > 0) {
            send_slowly(response, fault->body, fault->content_type, *fault);
        } else if (fault->content_type.empty()) {
            // Setting the body directly sends it without a Content-Type, which set_content would
            // have added.
            response.body = fault->body;
        } else {
            response.set_content(fault->body, fault->content_type);
        }
        return;
    }
    if (fault && fault->kind == FaultKind::InvalidJson) {
        response.status = 200;
        response.set_content(fault->body.empty() ? std::string(NOT_JSON_BODY) : fault->body,
                             "application/json");
        return;
    }

    if (fault && fault->kind == FaultKind::LongBody) {
        long_body(response, fault->body_bytes);
        return;
    }

    Reply reply = dispatch(request, recorded);
    response.status = reply.status;
    for (const auto& [name, value] : reply.headers) {
        response.set_header(name, value);
    }
    if (fault && fault->kind == FaultKind::Cookies) {
        // The serial runs on across answers: with two cookies each, the first answer sets flood0
        // and flood1 and the next flood2 and flood3, so a client's store keeps growing. set_header
        // adds a further header and does not replace the last one.
        for (int n = 0; n < fault->cookies; ++n) {
            response.set_header("Set-Cookie",
                                "flood" + std::to_string(cookie_serial++) + "=x; Path=/");
        }
    }
    if (fault && fault->kind == FaultKind::CutOff) {
        // Promise the whole answer (at least some bytes), send the first half and hang up.
        const std::size_t promised = std::max<std::size_t>(reply.body.size(), 64);
        std::string part = reply.body.substr(0, promised / 2);
        response.set_content_provider(
            promised, reply.content_type,
            [part = std::move(part)](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                if (offset == 0 && !part.empty()) {
                    sink.write(part.data(), part.size());
                }
                // Returning false makes the library give up on the answer, and the client is left
                // with fewer bytes than the length it was told.
                return false;
            });
        return;
    }
    // Reached by kinds that leave the content alone, such as Delay: the real answer goes out, only
    // slowly.
    if (fault && (fault->body_delay_ms > 0 || fault->trickle_ms > 0 || fault->stall_ms > 0)) {
        send_slowly(response, reply.body, reply.content_type, *fault);
        return;
    }
    response.set_content(std::move(reply.body), reply.content_type);
}

void Server::Impl::send_slowly(httplib::Response& response, std::string body,
                               const std::string& content_type, const Fault& fault)
{
    // The library sends the head before it asks the provider for the body.
    const auto body_delay = std::chrono::milliseconds{fault.body_delay_ms};
    // Read before the call below, where the body is moved into the lambda; as arguments are
    // evaluated in no fixed order, body.size() there could see an emptied string.
    const std::size_t size = body.size();
    auto step = std::chrono::milliseconds{fault.trickle_ms};
    // With a trickle the body goes out one byte per step, without one in a single piece after
    // body_delay. A stall time overrides both values below.
    std::size_t piece = step.count() > 0 ? 1 : size;
    if (fault.stall_ms > 0) {
        // Pieces every 10 ms or more, so that the whole body takes stall_ms.
        constexpr long long SHORTEST_STEP_MS = 10;
        // The number of steps lies between 1 and the body size, so no step lacks a byte and an
        // empty body does not divide by zero. For 30000 ms and 6000 bytes it is 3000 steps of 10
        // ms with 2 bytes each; for 500 bytes it is 500 steps of 60 ms with 1 byte.
        const auto steps = static_cast<std::size_t>(
            std::clamp<long long>(fault.stall_ms / SHORTEST_STEP_MS, 1,
                                  static_cast<long long>(std::max<std::size_t>(size, 1))));
        step = std::chrono::milliseconds{fault.stall_ms / static_cast<long long>(steps)};
        // Rounded up, so that the given number of steps is enough to carry the whole body.
        piece = (size + steps - 1) / steps;
    }
    response.set_content_provider(size, content_type,
                                  [this, body = std::move(body), body_delay, step, piece](
                                      std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                      // Sleeps on the worker that serves the connection, so each
                                      // slow answer occupies one of the THREADS. When stop cuts
                                      // the sleep short, false ends the answer early.
                                      if (!wait_interruptibly(offset == 0 ? body_delay : step)) {
                                          return false;
                                      }
                                      return sink.write(body.data() + offset,
                                                        std::min(piece, body.size() - offset));
                                  });
}

// Turns a request into a Reply. HttpError and JSON exceptions from the handler become error
// answers here, so handlers can simply throw on bad input.
Reply Server::Impl::dispatch(const httplib::Request& request, const RecordedRequest& recorded)
{
    const std::vector<std::string_view> segments = split_path(recorded.path);
    const Route* found = nullptr;
    // Set when some row fits the path but not the method, which makes the answer 405 instead of
    // 404. Both are given before the token check, so they need no login.
    bool path_known = false;
    std::vector<std::int64_t> ids;
    for (const Route& route : routes()) {
        if (route.pattern.size() != segments.size()) {
            continue;
        }
        std::vector<std::int64_t> taken;
        bool match = true;
        for (std::size_t n = 0; match && n < segments.size(); ++n) {
            if (route.pattern[n] == "{}") {
                // A segment that is not a decimal number makes the row fail, so
                // "/api/dnd/abc/cancel" gives 404 and not 400. The 0 stored in its place goes away
                // with the rest of taken.
                const auto id = detail::parse_decimal(segments[n]);
                match = id.has_value();
                taken.push_back(id.value_or(0));
            } else {
                match = route.pattern[n] == segments[n];
            }
        }
        if (!match) {
            continue;
        }
        path_known = true;
        if (request.method == route.method) {
            found = &route;
            ids = std::move(taken);
            break;
        }
    }
    if (!found) {
        return path_known ? error_reply(405, "Metoden tillåts inte") : error_reply(404, NOT_FOUND);
    }

    Call call{request, recorded, std::move(ids), {}, std::nullopt};
    try {
        if (found->access != Access::Open) {
            const std::string authorization = request.get_header_value("Authorization");
            constexpr std::string_view BEARER = "Bearer ";
            // Scoped to this block, so the mutex is free again when the handler locks it; held any
            // longer, that second lock would deadlock.
            std::lock_guard lock(state_mutex);
            if (authorization.starts_with(BEARER)) {
                call.token = authorization.substr(BEARER.size());
                if (const auto it = tokens.find(call.token); it != tokens.end()) {
                    // A token may name a user who does not exist, for instance one read from the
                    // token file but added only in an earlier run. It is then refused like an
                    // unknown token.
                    if (const User* user = find_user(it->second)) {
                        call.user = *user;
                    }
                }
            }
            if (!call.user) {
                return error_reply(401, TOKEN_REJECTED);
            }
            // The user is known here but lacks the role, hence 403 and not 401. One of the two
            // roles is enough.
            if (found->access == Access::Operate
                && std::none_of(call.user->roles.begin(), call.user->roles.end(),
                                [](const std::string& role) {
                                    return role == "admin" || role == "operator";
                                })) {
                return error_reply(403, "Behörighet saknas");
            }
        }
        return (this->*(found->handler))(call);
    } catch (const HttpError& error) {
        return error_reply(error.status, error.what());
    } catch (const json::exception&) {
        return error_reply(400, "Ogiltig begäran");
    }
}

// The pointer leads into the users vector and is good only while state_mutex is held, because
// add_user can overwrite the entry or move the whole vector.
const User* Server::Impl::find_user(const std::string& name) const
{
    const auto it = std::find_if(users.begin(), users.end(),
                                 [&](const User& user) { return user.username == name; });
    return it == users.end() ? nullptr : &*it;
}

// The caller must hold state_mutex. The result is "kv_" and 40 hex digits, and it is written to
// the token file, if there is one, before it is handed out.
std::string Server::Impl::issue_token(const std::string& username)
{
    std::string token = "kv_" + random_hex(20);
    tokens[token] = username;
    save_tokens();
    return token;
}

void Server::Impl::load_tokens()
{
    if (options.token_file.empty()) {
        return;
    }
    // A file that does not exist yet simply fails the first read and leaves the map empty. Pairs
    // are read by whitespace, the form save_tokens writes, and a last token without a name is
    // dropped.
    std::ifstream file(options.token_file);
    std::string token;
    std::string username;
    while (file >> token >> username) {
        tokens[token] = username;
    }
}

void Server::Impl::save_tokens() const
{
    if (options.token_file.empty()) {
        return;
    }
    // Written beside the file and renamed over it: a kill mid-write keeps the old tokens.
    const std::string temporary = options.token_file + ".new";
    std::string text;
    for (const auto& [token, username] : tokens) {
        text += token + " " + username + "\n";
    }
    const auto cannot_write = [](const std::string& path) {
        return std::runtime_error("korvel-sim: kan inte skriva " + path);
    };
#ifdef _WIN32
    // The file takes its folder's access list.
    std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
    if (!file) {
        throw cannot_write(temporary);
    }
    const bool written = static_cast<bool>(
        file.write(text.data(), static_cast<std::streamsize>(text.size())).flush());
    file.close();
#else
    // Mode 0600 lets only the owner read the tokens, from the moment the file is created. O_TRUNC
    // clears what an interrupted write may have left behind.
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        throw cannot_write(temporary);
    }
    // A short write counts as a failure, so an incomplete list is never renamed over the good one.
    const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(fd);
#endif
    // Replaces the old file on Windows too, where std::rename does not.
    std::error_code renamed;
    // The overload with an error code does not throw, so a failed write and a failed rename both
    // end in the one exception below.
    if (written) {
        std::filesystem::rename(temporary, options.token_file, renamed);
    }
    if (!written || renamed) {
        throw cannot_write(options.token_file);
    }
}

// Handlers run with state_mutex held for the token check only; each takes it again for its work.

Reply Server::Impl::login(Call& call)
{
    const json body = parse_json_body(call);
    const auto username = body.find("username");
    const auto password = body.find("password");
    // The tests for a missing field come first because the iterators may not be dereferenced at
    // the end.
    if (username == body.end() || password == body.end() || !username->is_string()
        || !password->is_string()) {
        throw HttpError(400, "Ogiltig begäran: username och password krävs");
    }
    // Taken only after the body has been checked, so malformed logins do not hold up other
    // requests.
    std::lock_guard lock(state_mutex);
    const User* user = find_user(username->get<std::string>());
    // An unknown name and a wrong password give the same answer, so the reply does not tell which
    // names exist.
    if (!user || user->password != password->get<std::string>()) {
        return error_reply(401, BAD_CREDENTIALS);
    }
    Reply reply = json_reply({{"token", issue_token(user->username)},
                              {"user", user_record(*user)},
                              {"server_version", server_version}});
    // Access does not depend on this cookie: dispatch looks at the bearer token alone.
    reply.headers.emplace_back("Set-Cookie", std::string(SESSION_COOKIE) + "=" + random_hex(16)
                                                 + "; Path=/; HttpOnly");
    return reply;
}

Reply Server::Impl::me(Call& call)
{
    std::lock_guard lock(state_mutex);
    // The user is set on every route that needs a token, so it can be used here without a check.
    return json_reply({{"user", user_record(*call.user)}, {"server_version", server_version}});
}

Reply Server::Impl::logout(Call& call)
{
    std::lock_guard lock(state_mutex);
    // Ends this token only; others issued to the same user go on working.
    tokens.erase(call.token);
    save_tokens();
    return json_reply(json::object());
}

Reply Server::Impl::status(Call&)
{
    std::lock_guard lock(state_mutex);
    return json_reply(estate.status_payload(server_version));
}

Reply Server::Impl::tree(Call&)
{
    std::lock_guard lock(state_mutex);
    // The tree comes from the estate as finished text, so it bypasses json_reply, which would
    // serialise it a second time as a string.
    return {200, estate.tree_text(), "application/json", {}};
}

Reply Server::Impl::alarm_log(Call& call)
{
    const detail::FormFields fields = parse_query(call);
    // Absent fields mean page 1 with 100 entries. The ranges are checked before the lock is taken,
    // and alarm_page can count on a page of at least 1 and a limit of 1 to 1000.
    const std::int64_t page = number_field(fields, "page").value_or(1);
    const std::int64_t limit = number_field(fields, "limit").value_or(100);
    if (page < 1) {
        throw HttpError(400, "Ogiltigt värde: page");
    }
    if (limit < 1 || limit > 1000) {
        throw HttpError(400, "Ogiltigt värde: limit");
    }
    const std::string active = detail::form_value(fields, "active").value_or("");
    const std::string query = detail::form_value(fields, "q").value_or("");
    std::lock_guard lock(state_mutex);
    return json_reply(estate.alarm_page(page, limit, active == "1" || active == "true", query));
}

Reply Server::Impl::dnd_list(Call&)
{
    std::lock_guard lock(state_mutex);
    return json_reply({{"sessions", estate.dnd_sessions()}});
}

Reply Server::Impl::dnd_create(Call& call)
{
    // Unlike the acknowledge routes, this one takes a form and not JSON.
    if (!starts_with_type(call.request.get_header_value("Content-Type"),
                          "application/x-www-form-urlencoded")) {
        throw HttpError(400, "Ogiltig begäran: formulär väntades");
    }
    const auto fields = detail::parse_form(call.request.body);
    if (!fields) {
        throw HttpError(400, "Ogiltigt formulär");
    }
    const auto scope = detail::form_value(*fields, "scope");
    if (!scope) {
        throw HttpError(400, "scope saknas");
    }
    // Filled by position, so the order must follow the members of DndRequest; four neighbours
    // share a type, and a swap would compile. Only scope is required here, and absent numbers are
    // passed on as nullopt.
    detail::DndRequest request{*scope,
                               number_field(*fields, "host_id"),
                               number_field(*fields, "plugin_id"),
                               number_field(*fields, "port_id"),
                               number_field(*fields, "minutes"),
                               detail::form_value(*fields, "reason").value_or("")};
    std::lock_guard lock(state_mutex);
    return json_reply(estate.add_dnd(request, call.user->username));
}

Reply Server::Impl::dnd_cancel(Call& call)
{
    std::lock_guard lock(state_mutex);
    estate.cancel_dnd(call.ids.at(0));
    return json_reply(json::object());
}

Reply Server::Impl::plugin_labels(Call& call)
{
    std::lock_guard lock(state_mutex);
    // Index 0 is the host and 1 the plugin, as they stand in the route's path.
    return json_reply(estate.plugin_metric_labels(call.ids.at(0), call.ids.at(1)));
}

Reply Server::Impl::port_labels(Call& call)
{
    std::lock_guard lock(state_mutex);
    return json_reply(estate.port_metric_labels(call.ids.at(0), call.ids.at(1)));
}

namespace {

// Shared by both series routes. The label must be present and not empty; hours falls back to 24
// and is passed on without a range check.
std::pair<std::string, std::int64_t> series_query(const detail::FormFields& fields)
{
    const auto label = detail::form_value(fields, "label");
    if (!label || label->empty()) {
        throw HttpError(400, "label saknas");
    }
    return {*label, number_field(fields, "hours").value_or(24)};
}

} // namespace

Reply Server::Impl::plugin_series(Call& call)
{
    // The query is parsed before the lock, so a bad one ends in 400 without waiting for other
    // requests.
    const auto [label, hours] = series_query(parse_query(call));
    std::lock_guard lock(state_mutex);
    return json_reply(estate.plugin_metric_series(call.ids.at(0), call.ids.at(1), label, hours));
}

Reply Server::Impl::port_series(Call& call)
{
    const auto [label, hours] = series_query(parse_query(call));
    std::lock_guard lock(state_mutex);
    return json_reply(estate.port_metric_series(call.ids.at(0), call.ids.at(1), label, hours));
}

namespace {

// A missing comment and an explicit null both mean an empty one; any other type than a string is
// refused with 400.
std::string ack_comment(const json& body)
{
    const auto comment = body.find("comment");
    if (comment == body.end() || comment->is_null()) {
        return {};
    }
    if (!comment->is_string()) {
        throw HttpError(400, "Ogiltig kommentar");
    }
    return comment->get<std::string>();
}

} // namespace

Reply Server::Impl::plugin_ack(Call& call)
{
    // The body must be a JSON object even when there is nothing to say: "{}" acknowledges with an
    // empty comment, while an empty body gives 400.
    const std::string comment = ack_comment(parse_json_body(call));
    std::lock_guard lock(state_mutex);
    estate.acknowledge_plugin(call.ids.at(0), call.ids.at(1), call.user->username, comment);
    return json_reply(json::object());
}

Reply Server::Impl::plugin_ack_clear(Call& call)
{
    std::lock_guard lock(state_mutex);
    estate.clear_plugin_ack(call.ids.at(0), call.ids.at(1));
    return json_reply(json::object());
}

Reply Server::Impl::port_ack(Call& call)
{
    const std::string comment = ack_comment(parse_json_body(call));
    std::lock_guard lock(state_mutex);
    // The route names the port alone, so its id is index 0 here, whereas the port metric routes
    // have the host first and the port at index 1.
    estate.acknowledge_port(call.ids.at(0), call.user->username, comment);
    return json_reply(json::object());
}

Reply Server::Impl::port_ack_clear(Call& call)
{
    std::lock_guard lock(state_mutex);
    estate.clear_port_ack(call.ids.at(0));
    return json_reply(json::object());
}

Reply Server::Impl::plugin_recheck(Call& call)
{
    std::lock_guard lock(state_mutex);
    estate.recheck_plugin(call.ids.at(0), call.ids.at(1));
    return json_reply(json::object());
}

Reply Server::Impl::host_recheck(Call& call)
{
    std::lock_guard lock(state_mutex);
    estate.recheck_host(call.ids.at(0));
    return json_reply(json::object());
}

Server::Server(ServerOptions options) : impl_(std::make_unique<Impl>(std::move(options))) {}

Server::~Server()
{
    // The listener must be joined before Impl goes away: it uses the members, and destroying a
    // thread that is still joinable ends the process.
    impl_->stop();
}

void Server::start()
{
    impl_->start();
}

void Server::stop()
{
    impl_->stop();
}

// Also false when the listener has ended by itself while http is still set. The two locks are
// taken in the same order as in stop, so the two cannot block each other.
bool Server::running() const
{
    std::lock_guard life(impl_->life_mutex);
    std::lock_guard lock(impl_->wait_mutex);
    return impl_->http && !impl_->listener_done;
}

// Gives 0 before the first start and the last bound port after a stop.
int Server::port() const
{
    std::lock_guard life(impl_->life_mutex);
    return impl_->port;
}

std::string Server::base_url() const
{
    const std::string& host = impl_->options.host;
    const bool bracket = host.find(':') != std::string::npos;
    return std::string(impl_->https() ? "https://" : "http://")
           + (bracket ? "[" + host + "]" : host) + ":" + std::to_string(port());
}

// Returns a copy, so the caller can look through it while new requests are being recorded.
std::vector<RecordedRequest> Server::requests() const
{
    std::lock_guard lock(impl_->record_mutex);
    return impl_->recorded_requests;
}

std::vector<RecordedRequest> Server::requests_to(const std::string& path) const
{
    std::lock_guard lock(impl_->record_mutex);
    std::vector<RecordedRequest> out;
    // Compares the raw path without its query, so "/a" also finds requests for "/a?x=1".
    std::copy_if(impl_->recorded_requests.begin(), impl_->recorded_requests.end(),
                 std::back_inserter(out),
                 [&](const RecordedRequest& request) { return request.path == path; });
    return out;
}

void Server::clear_requests()
{
    std::lock_guard lock(impl_->record_mutex);
    impl_->recorded_requests.clear();
}

// Faults are searched in the order they were added: two marked once for the same path hit the
// first and the second request in turn.
void Server::add_fault(Fault fault)
{
    std::lock_guard lock(impl_->record_mutex);
    impl_->faults.push_back(std::move(fault));
}

void Server::clear_faults()
{
    std::lock_guard lock(impl_->record_mutex);
    // Answers under way hold their own copy of the fault and finish as they began.
    impl_->faults.clear();
}

// Gives a token without a password. An unknown name throws at once, since dispatch would refuse
// such a token anyway.
std::string Server::issue_token(const std::string& username)
{
    std::lock_guard lock(impl_->state_mutex);
    if (!impl_->find_user(username)) {
        throw std::invalid_argument("korvel-sim: okänd användare " + username);
    }
    return impl_->issue_token(username);
}

void Server::revoke_token(const std::string& token)
{
    std::lock_guard lock(impl_->state_mutex);
    // Erasing an unknown token is harmless; the file is then rewritten with the same content.
    impl_->tokens.erase(token);
    impl_->save_tokens();
}

void Server::revoke_all_tokens()
{
    std::lock_guard lock(impl_->state_mutex);
    impl_->tokens.clear();
    // Writes an empty list, so the old tokens do not come back after a restart.
    impl_->save_tokens();
}

// Works in two passes under one lock: first it collects the ids of the hosts to take down, then it
// changes their plugins and ports. The host records themselves are left as they are.
void Server::take_down_hosts(int percent)
{
    edit_estate([percent](nlohmann::json& estate) {
        std::set<std::int64_t> down;
        for (const json& host : estate["hosts"]) {
            const auto id = host.find("id");
            if (id != host.end() && id->is_number_integer()
                && static_cast<int>(detail::mix({id->get<std::uint64_t>()}) % 100) < percent) {
                down.insert(id->get<std::int64_t>());
            }
        }
        for (const char* kind : {"plugins", "ports"}) {
            for (json& check : estate[kind]) {
                const auto host = check.find("host_id");
                if (host == check.end() || !host->is_number_integer()
                    || !down.contains(host->get<std::int64_t>())) {
                    continue;
                }
                // Overwrites what the check held before, including its output and any
                // acknowledgement; nothing is kept for a later recovery.
                check["status"] = "critical";
                check["hard"] = true;
                check["acknowledged"] = false;
                check["output_text"] = "CRITICAL - enheten svarar inte";
            }
        }
    });
}

nlohmann::json Server::estate() const
{
    std::lock_guard lock(impl_->state_mutex);
    return impl_->estate.records();
}

// The callback runs with state_mutex held, so it must not call Server methods that lock it, such
// as estate() or advance(), or it would deadlock. Requests see the estate before or after the
// whole edit.
void Server::edit_estate(const std::function<void(nlohmann::json& estate)>& edit)
{
    std::lock_guard lock(impl_->state_mutex);
    impl_->estate.edit(edit);
}

void Server::advance()
{
    std::lock_guard lock(impl_->state_mutex);
    impl_->estate.advance();
}

void Server::set_server_version(const std::string& version)
{
    std::lock_guard lock(impl_->state_mutex);
    // Shows up in the next login, me and status answers, which read it under the same lock.
    impl_->server_version = version;
}

void Server::set_send_handled(bool send)
{
    std::lock_guard lock(impl_->state_mutex);
    impl_->estate.set_send_handled(send);
}

// A user with the same name is replaced. Tokens point to names and dispatch looks the user up each
// time, so tokens already issued stay valid and take on the new roles from the next request.
void Server::add_user(User user)
{
    std::lock_guard lock(impl_->state_mutex);
    auto& users = impl_->users;
    const auto it = std::find_if(users.begin(), users.end(), [&](const User& known) {
        return known.username == user.username;
    });
    if (it != users.end()) {
        *it = std::move(user);
    } else {
        users.push_back(std::move(user));
    }
}

std::string Server::server_time() const
{
    std::lock_guard lock(impl_->state_mutex);
    // Reads the estate's own clock, which need not agree with the machine's.
    return detail::local_time_text(impl_->estate.now());
}

nlohmann::json Server::alarm_log() const
{
    std::lock_guard lock(impl_->state_mutex);
    return impl_->estate.alarm_log();
}

// Like edit_estate, this runs the callback under state_mutex, so the callback must not call back
// into the server.
void Server::edit_alarm_log(const std::function<void(nlohmann::json& items)>& edit)
{
    std::lock_guard lock(impl_->state_mutex);
    impl_->estate.edit_alarm_log(edit);
}

std::vector<nlohmann::json> Server::dnd_sessions() const
{
    std::lock_guard lock(impl_->state_mutex);
    return impl_->estate.dnd_sessions();
}

} // namespace korvel::sim
