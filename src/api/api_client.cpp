#include "api/api_client.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <set>
#include <unordered_map>
#include <utility>
#include <vector>

#include <curl/curl.h>

#include "api/cookie_jar.h"
#include "api/json_read.h"
#include "api/server_address.h"
#include "api/wipe.h"

namespace korvel {

namespace {

const std::string NO_ANSWER = "Kan inte nå servern: ";
const std::string ABORTED_TEXT = "anslutningen avbröts";
// The longest curl_multi_poll waits before the loop looks at the abort flag and the idle
// limit again; abort() also wakes it at once.
constexpr long POLL_MS = 1000;

using Clock = std::chrono::steady_clock;

[[noreturn]] void fail_no_answer(const std::string& why)
{
    throw ApiError(0, NO_ANSWER + why);
}

const char* const SCHEME_TEXT = "adressen måste börja med http:// eller https://";

// Swedish for the failures that a user meets most, so that the message does not end in curl's
// English alone; nullptr for the others, which keep curl's text.
// A refused connection as curl reports the system's error: Winsock's own code on Windows.
#ifdef _WIN32
constexpr long CONNECTION_REFUSED = WSAECONNREFUSED;
#else
constexpr long CONNECTION_REFUSED = ECONNREFUSED;
#endif

const char* swedish_cause(CURLcode result, long os_errno)
{
    switch (result) {
    case CURLE_COULDNT_CONNECT:
        return os_errno == CONNECTION_REFUSED ? "anslutningen nekades"
                                              : "det gick inte att ansluta";
    case CURLE_COULDNT_RESOLVE_HOST:
        return "servernamnet kunde inte slås upp";
    case CURLE_OPERATION_TIMEDOUT:
        return "servern svarade inte i tid";
    case CURLE_PEER_FAILED_VERIFICATION:
        return "serverns certifikat godtogs inte";
    case CURLE_SSL_CONNECT_ERROR:
        return "TLS-handskakningen misslyckades";
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
        return "anslutningen bröts";
    case CURLE_UNSUPPORTED_PROTOCOL:
        return SCHEME_TEXT;
    default:
        return nullptr;
    }
}

// "Swedish (curl's text)", or curl's text alone when there is no Swedish for the cause.
std::string with_cause(const char* swedish, const std::string& curl_text)
{
    return swedish == nullptr ? curl_text : std::string(swedish) + " (" + curl_text + ")";
}

std::once_flag curl_init_once;
CURLcode curl_init_result = CURLE_OK;

void init_curl()
{
    std::call_once(curl_init_once,
                   [] { curl_init_result = curl_global_init(CURL_GLOBAL_DEFAULT); });
    if (curl_init_result != CURLE_OK) {
        fail_no_answer(curl_easy_strerror(curl_init_result));
    }
}

// application/x-www-form-urlencoded: a space as "+", the unreserved characters as they
// are, every other byte of the UTF-8 text as %XX.
std::string form_encode(const std::string& text)
{
    static constexpr char HEX[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z')
            || (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' || byte == '_'
            || byte == '~') {
            out += c;
        } else if (byte == ' ') {
            out += '+';
        } else {
            out += '%';
            out += HEX[byte >> 4];
            out += HEX[byte & 0x0F];
        }
    }
    return out;
}

using Fields = std::vector<std::pair<std::string, std::string>>;

std::string form_text(const Fields& fields)
{
    std::string out;
    for (const auto& [name, value] : fields) {
        if (!out.empty()) {
            out += '&';
        }
        out += form_encode(name) + '=' + form_encode(value);
    }
    return out;
}

std::string json_text(const nlohmann::ordered_json& value)
{
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// A header value must not carry line breaks or other control characters: they would let
// the value add headers of its own.
bool header_safe(const std::string& value)
{
    return std::none_of(value.begin(), value.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return (byte < 0x20 && byte != '\t') || byte == 0x7F;
    });
}

std::string strip_trailing_slashes(std::string url)
{
    while (!url.empty() && url.back() == '/') {
        url.pop_back();
    }
    return url;
}

// The port form of a path is taken when port_id is present and not 0.
bool port_form(const Id& port_id)
{
    return port_id.has_value() && *port_id != 0;
}

std::string object_path(const Id& host_id, const Id& plugin_id, const Id& port_id)
{
    if (port_form(port_id)) {
        return "/api/hosts/" + jr::id_text(host_id) + "/switch-ports/" + jr::id_text(port_id);
    }
    return "/api/hosts/" + jr::id_text(host_id) + "/plugins/" + jr::id_text(plugin_id);
}

std::string acknowledge_path(const Id& host_id, const Id& plugin_id, const Id& port_id)
{
    if (port_form(port_id)) {
        return "/api/switch-ports/" + jr::id_text(port_id) + "/acknowledge";
    }
    return "/api/hosts/" + jr::id_text(host_id) + "/plugins/" + jr::id_text(plugin_id)
           + "/acknowledge";
}

// --- one pooled connection context ---------------------------------------------------

struct CurlList {
    curl_slist* list = nullptr;
    CurlList() = default;
    CurlList(const CurlList&) = delete;
    CurlList& operator=(const CurlList&) = delete;
    // The lines hold the token: wiped before their memory goes back.
    ~CurlList()
    {
        for (curl_slist* item = list; item != nullptr; item = item->next) {
            wipe(item->data, std::strlen(item->data));
        }
        curl_slist_free_all(list);
    }
    void append(const std::string& line)
    {
        curl_slist* grown = curl_slist_append(list, line.c_str());
        if (grown == nullptr) {
            fail_no_answer(curl_easy_strerror(CURLE_OUT_OF_MEMORY));
        }
        list = grown;
    }
};

struct CurlUrl {
    CURLU* url = curl_url();
    CurlUrl() = default;
    CurlUrl(const CurlUrl&) = delete;
    CurlUrl& operator=(const CurlUrl&) = delete;
    ~CurlUrl() { curl_url_cleanup(url); }
    // Without scheme guessing: an address without "http://" or "https://" fails.
    void parse(const std::string& text)
    {
        if (url == nullptr) {
            fail_no_answer(curl_easy_strerror(CURLE_OUT_OF_MEMORY));
        }
        const CURLUcode rc = curl_url_set(url, CURLUPART_URL, text.c_str(), 0);
        if (rc != CURLUE_OK) {
            fail_no_answer(url_failure_text(rc));
        }
    }
};

// A body without a length grows as usual up to this size, and then takes its whole limit at
// once: a string copies itself when it grows, so a grown body is briefly held twice.
constexpr std::size_t BODY_GROWTH_BYTES = 4 * MEGABYTE;

// One answer's body as it arrives, up to its call's limit. It is held at most once: the room
// for it is taken before it fills, from the announced length (the limit was checked against it
// before the first byte) or, past BODY_GROWTH_BYTES, the limit. Room that no byte reaches is
// address space only, no memory. The room may be the caller's, from an answer before.
struct Body {
    std::string text;
    std::size_t limit = BODY_LIMIT_BYTES;
    bool too_large = false;

    // Room for `piece` more bytes; false when there is no memory for it.
    bool make_room(CURL* easy, std::size_t piece)
    {
        const std::size_t needed = text.size() + piece;
        curl_off_t announced = -1;
        std::size_t room = needed;
        if (text.empty()
            && curl_easy_getinfo(easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced) == CURLE_OK
            && announced > 0) {
            room = std::max(needed, std::min(static_cast<std::size_t>(announced), limit));
        } else if (needed <= text.capacity()) {
            return true;
        } else if (needed > BODY_GROWTH_BYTES) {
            room = limit;
        } else {
            room = std::max(needed, 2 * text.capacity());
        }
        if (room <= text.capacity()) {
            return true;
        }
        if (text.empty()) {
            std::string().swap(text); // a room too small goes before the new one is taken
        }
        try {
            text.reserve(room);
        } catch (...) {
            return false;
        }
        return true;
    }
};

// OpenSSL's reasons for a server that offers only a TLS version it no longer accepts; curl's
// text alone does not tell the user that.
bool old_tls(CURLcode result, const char* text)
{
    static constexpr std::string_view OLD_TLS[] = {
        "legacy sigalg disallowed or unsupported", "unsupported protocol",
        "tlsv1 alert protocol version", "no protocols available"};
    const std::string_view why = text;
    return result == CURLE_SSL_CONNECT_ERROR
           && std::any_of(std::begin(OLD_TLS), std::end(OLD_TLS),
                          [&](std::string_view old) { return why.find(old) != std::string::npos; });
}

std::string too_large_text(std::size_t limit)
{
    return "svaret är större än " + std::to_string(limit / MEGABYTE) + " MB";
}

struct Slot;
size_t write_body(char* data, size_t size, size_t count, void* user) noexcept;
size_t receive_header(char* data, size_t size, size_t count, void* user) noexcept;
int connection_ready(void* user, char*, char*, int, int) noexcept;

// An easy handle and the multi handle that drives it. The multi handle holds the live
// connections between calls, and lets abort() wake a wait from another thread. What is the
// same for every call is set once here; curl_easy_reset is never used, as it would also
// switch the cookie engine off.
struct Slot {
    CURL* easy = nullptr;
    CURLM* multi = nullptr;
    char error[CURL_ERROR_SIZE] = {};
    Body body;
    // When the last byte of the answer came; unset while the connection is being made, which
    // curl's connect limit covers.
    std::optional<Clock::time_point> last_data;
    // The idle limit ended the call: the error buffer holds our own Swedish text.
    bool idle_expired = false;

    explicit Slot(const ClientTestOptions& options)
    {
        easy = curl_easy_init();
        multi = curl_multi_init();
        if (easy == nullptr || multi == nullptr || !configure(options)) {
            release();
            fail_no_answer(curl_easy_strerror(CURLE_FAILED_INIT));
        }
    }
    Slot(const Slot&) = delete;
    Slot& operator=(const Slot&) = delete;
    ~Slot() { release(); }

    // A new easy handle in place of this one, between calls. The live connections stay: they
    // belong to the multi handle. curl counts the cookies that one answer set on the handle
    // until its next transfer begins, and from 50 on it takes no cookie at all, also none of
    // the jar's lines loaded before that transfer; a new handle counts from 0.
    void renew_easy(const ClientTestOptions& options)
    {
        CURL* fresh = curl_easy_init();
        if (fresh == nullptr) {
            fail_no_answer(curl_easy_strerror(CURLE_FAILED_INIT));
        }
        curl_easy_cleanup(easy);
        easy = fresh;
        if (!configure(options)) {
            fail_no_answer(curl_easy_strerror(CURLE_FAILED_INIT));
        }
    }

private:
    bool configure(const ClientTestOptions& options)
    {
        const long timeout = options.idle_limit_ms;
        return curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https") == CURLE_OK
               && curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L) == CURLE_OK
               && curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, error) == CURLE_OK
               // Connecting and the TLS handshake; the waits after it are timed by run().
               && curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, timeout) == CURLE_OK
               && curl_easy_setopt(easy, CURLOPT_PREREQFUNCTION, &connection_ready) == CURLE_OK
               && curl_easy_setopt(easy, CURLOPT_PREREQDATA, this) == CURLE_OK
               && curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &receive_header) == CURLE_OK
               && curl_easy_setopt(easy, CURLOPT_HEADERDATA, this) == CURLE_OK
               && curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L) == CURLE_OK
               && curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L) == CURLE_OK
               && (options.ca_file.empty()
                   || curl_easy_setopt(easy, CURLOPT_CAINFO, options.ca_file.c_str()) == CURLE_OK)
               && curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &write_body) == CURLE_OK
               && curl_easy_setopt(easy, CURLOPT_WRITEDATA, this) == CURLE_OK
               // The cookie engine on, without a file.
               && curl_easy_setopt(easy, CURLOPT_COOKIEFILE, "") == CURLE_OK;
    }

    void release()
    {
        if (multi != nullptr) {
            curl_multi_cleanup(multi);
        }
        if (easy != nullptr) {
            curl_easy_cleanup(easy);
        }
    }
};

// curl calls these on the thread that runs the transfer; nothing may throw through curl.
// Every byte of the answer, the head's included, restarts the idle clock.

size_t write_body(char* data, size_t size, size_t count, void* user) noexcept
{
    auto* slot = static_cast<Slot*>(user);
    slot->last_data = Clock::now();
    Body& body = slot->body;
    const std::size_t piece = size * count;
    // Returning less than curl gave ends the transfer with a write error.
    if (piece > body.limit - body.text.size()) {
        body.too_large = true;
        return 0;
    }
    if (!body.make_room(slot->easy, piece)) {
        return 0;
    }
    body.text.append(data, piece);
    return piece;
}

size_t receive_header(char*, size_t size, size_t count, void* user) noexcept
{
    static_cast<Slot*>(user)->last_data = Clock::now();
    return size * count;
}

// The connection stands (new or reused) and the request is about to go: from here on the
// wait for the answer is timed.
int connection_ready(void* user, char*, char*, int, int) noexcept
{
    static_cast<Slot*>(user)->last_data = Clock::now();
    return CURL_PREREQFUNC_OK;
}

// "10 s", or milliseconds for a limit that is not whole seconds.
std::string limit_text(long limit_ms)
{
    if (limit_ms % 1000 == 0) {
        return std::to_string(limit_ms / 1000) + " s";
    }
    return std::to_string(limit_ms) + " ms";
}

// `asked` is what the call appended to the base address: when the new address ends with it
// too, the rest is the base address to enter.
std::string redirect_text(long status, const char* location, const std::string& asked)
{
    if (location == nullptr || *location == '\0') {
        return "Servern svarar med en omdirigering (HTTP " + std::to_string(status) + ").";
    }
    std::string address = location;
    if (address.size() > asked.size() && address.ends_with(asked)) {
        address.resize(address.size() - asked.size());
    }
    return "Servern svarar med en omdirigering till " + address
           + ". Ange den adressen som Server-URL.";
}

CookieLines cookies_of(CURL* easy)
{
    CookieLines lines;
    curl_slist* list = nullptr;
    if (curl_easy_getinfo(easy, CURLINFO_COOKIELIST, &list) != CURLE_OK) {
        return lines;
    }
    for (curl_slist* item = list; item != nullptr; item = item->next) {
        const std::string line = item->data;
        if (const auto fields = cookie_fields(line)) {
            lines[fields->key] = line;
        }
    }
    curl_slist_free_all(list);
    return lines;
}

struct Answer {
    long status = 0;
    std::string body;
    std::string redirect; // the error text of a 3xx answer
};

struct Request {
    std::string method; // "GET" or "POST"
    std::string path;
    Fields query;
    std::optional<std::string> json_body;
    std::optional<std::string> form_body;
    bool authenticated = true;
    std::size_t body_limit = BODY_LIMIT_BYTES;
    std::string* room = nullptr; // memory for the body, taken from the caller
};

} // namespace

ApiError::ApiError(int status_code, std::string text)
    : std::runtime_error(text), status(status_code), message(std::move(text))
{}

AuthError::AuthError(std::string text) : ApiError(401, std::move(text)) {}

std::string error_text(int status, const std::string& body)
{
    const std::string fallback = "HTTP " + std::to_string(status);
    const std::optional<json> answer = parse_json(body);
    if (!answer) {
        return fallback;
    }
    const json* error = jr::member(*answer, "error");
    if (error == nullptr || !jr::truthy(*error)) {
        return fallback;
    }
    if (error->is_string()) {
        return error->get<std::string>();
    }
    return error->dump(-1, ' ', false, json::error_handler_t::replace);
}

namespace detail {

void check_status(int status, const std::string& body)
{
    if (status == 401) {
        throw AuthError(error_text(status, body));
    }
    if (status >= 400) {
        throw ApiError(status, error_text(status, body));
    }
}

json read_object(int status, const std::string& body)
{
    if (body.empty()) {
        return json::object();
    }
    std::optional<json> value = parse_json(body);
    if (!value || !value->is_object()) {
        throw invalid_answer(status);
    }
    return std::move(*value);
}

ApiError invalid_answer(int status)
{
    return ApiError(status, "Ogiltigt svar från servern (HTTP " + std::to_string(status) + ")");
}

} // namespace detail

struct KorvelClient::Impl {
    explicit Impl(ClientTestOptions test_options) : options(std::move(test_options)) {}

    const ClientTestOptions options;
    std::atomic<bool> aborted{false};

    std::mutex mutex; // guards everything below
    std::vector<std::unique_ptr<Slot>> idle;
    std::set<CURLM*> in_flight;
    CookieJar cookies;

    std::unique_ptr<Slot> take_slot()
    {
        {
            const std::lock_guard lock(mutex);
            if (!idle.empty()) {
                std::unique_ptr<Slot> slot = std::move(idle.back());
                idle.pop_back();
                return slot;
            }
        }
        return std::make_unique<Slot>(options);
    }

    void give_back(std::unique_ptr<Slot> slot)
    {
        const std::lock_guard lock(mutex);
        idle.push_back(std::move(slot));
    }

    CookieLines cookies_for_call()
    {
        const std::lock_guard lock(mutex);
        return cookies.for_call(options.cookie_clock ? options.cookie_clock() : std::time(nullptr));
    }

    void merge_cookies(const CookieLines& before, const CookieLines& after)
    {
        const std::lock_guard lock(mutex);
        cookies.merge(before, after);
    }

    void begin_wait(CURLM* multi)
    {
        const std::lock_guard lock(mutex);
        in_flight.insert(multi);
    }

    void end_wait(CURLM* multi)
    {
        const std::lock_guard lock(mutex);
        in_flight.erase(multi);
    }

    void abort()
    {
        aborted = true;
        const std::lock_guard lock(mutex);
        for (CURLM* multi : in_flight) {
            curl_multi_wakeup(multi);
        }
    }

    void check_not_aborted() const
    {
        if (aborted) {
            fail_no_answer(ABORTED_TEXT);
        }
    }

    // One call: ApiError when no answer comes, for a redirect and for a status of 400 and
    // above, AuthError for 401.
    Answer call(const std::string& base_address, const std::optional<std::string>& bearer_token,
                const Request& request);

private:
    Answer exchange(const std::string& base_address, const std::optional<std::string>& bearer_token,
                    const Request& request);
    CookieLines load_cookies(Slot& slot, const CookieLines& jar);
    void set_options(Slot& slot, CURLU* url, curl_slist* headers, const Request& request);
    CURLcode run(Slot& slot);
};

// Puts the jar into the slot's handle in place of what the handle held, and returns what the
// handle took: the call's merge compares against it, so that a cookie that curl did not take
// is not read as one that the answer removed. A handle that refuses lines is renewed once.
CookieLines KorvelClient::Impl::load_cookies(Slot& slot, const CookieLines& jar)
{
    const auto load = [&] {
        curl_easy_setopt(slot.easy, CURLOPT_COOKIELIST, "ALL");
        for (const auto& [key, line] : jar) {
            curl_easy_setopt(slot.easy, CURLOPT_COOKIELIST, line.c_str());
        }
        return cookies_of(slot.easy);
    };
    CookieLines taken = load();
    if (taken.size() < jar.size()) {
        slot.renew_easy(options);
        taken = load();
    }
    return taken;
}

void KorvelClient::Impl::set_options(Slot& slot, CURLU* url, curl_slist* headers,
                                     const Request& request)
{
    CURL* easy = slot.easy;
    slot.error[0] = '\0';
    slot.body = Body{request.room != nullptr ? std::move(*request.room) : std::string(),
                     request.body_limit, false};
    slot.body.text.clear();
    bool ok = curl_easy_setopt(easy, CURLOPT_CURLU, url) == CURLE_OK
              && curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers) == CURLE_OK
              // A Content-Length above the limit is refused before the body is read.
              && curl_easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE,
                                  static_cast<curl_off_t>(request.body_limit))
                     == CURLE_OK;
    if (request.method == "POST") {
        const std::string* body = request.json_body   ? &*request.json_body
                                  : request.form_body ? &*request.form_body
                                                      : nullptr;
        // With no body, size 0 keeps curl from reading standard input.
        ok = ok && curl_easy_setopt(easy, CURLOPT_POST, 1L) == CURLE_OK
             && curl_easy_setopt(easy, CURLOPT_POSTFIELDS, body ? body->data() : "") == CURLE_OK
             && curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE,
                                 static_cast<curl_off_t>(body ? body->size() : 0))
                    == CURLE_OK;
    } else {
        ok = ok && curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L) == CURLE_OK;
    }
    if (!ok) {
        fail_no_answer(curl_easy_strerror(CURLE_FAILED_INIT));
    }
}

CURLcode KorvelClient::Impl::run(Slot& slot)
{
    if (curl_multi_add_handle(slot.multi, slot.easy) != CURLM_OK) {
        return CURLE_FAILED_INIT;
    }
    slot.last_data.reset();
    slot.idle_expired = false;
    const std::chrono::milliseconds idle_limit{options.idle_limit_ms};
    begin_wait(slot.multi);
    CURLcode result = CURLE_OK;
    bool done = false;
    while (!done) {
        if (aborted) {
            result = CURLE_ABORTED_BY_CALLBACK;
            break;
        }
        int running = 0;
        if (curl_multi_perform(slot.multi, &running) != CURLM_OK) {
            result = CURLE_FAILED_INIT;
            break;
        }
        if (running == 0) {
            int queued = 0;
            while (CURLMsg* message = curl_multi_info_read(slot.multi, &queued)) {
                if (message->msg == CURLMSG_DONE) {
                    result = message->data.result;
                }
            }
            done = true;
            continue;
        }
        long wait_ms = POLL_MS;
        if (slot.last_data) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                *slot.last_data + idle_limit - Clock::now());
            if (left.count() <= 0) {
                const std::string why = "inget svar på " + limit_text(options.idle_limit_ms);
                std::snprintf(slot.error, sizeof slot.error, "%s", why.c_str());
                slot.idle_expired = true;
                result = CURLE_OPERATION_TIMEDOUT;
                break;
            }
            wait_ms = std::min<long>(wait_ms, static_cast<long>(left.count()));
        }
        if (curl_multi_poll(slot.multi, nullptr, 0, static_cast<int>(wait_ms), nullptr)
            != CURLM_OK) {
            result = CURLE_FAILED_INIT;
            break;
        }
    }
    end_wait(slot.multi);
    // Removing an unfinished transfer closes its connection; a finished one stays for reuse.
    curl_multi_remove_handle(slot.multi, slot.easy);
    return result;
}

Answer KorvelClient::Impl::exchange(const std::string& base_address,
                                    const std::optional<std::string>& bearer_token,
                                    const Request& request)
{
    check_not_aborted();
    init_curl();

    // The base address alone must pass: "https://" and the path appended to it would
    // otherwise read as a host named "api", and curl would send a user name and password
    // that it finds in it.
    if (const AddressCheck check = check_server_address(base_address);
        check.fault != AddressFault::none) {
        fail_no_answer(check.reason);
    }
    std::string address = base_address + request.path;
    if (!request.query.empty()) {
        address += '?' + form_text(request.query);
    }
    CurlUrl url;
    url.parse(address);

    CurlList headers;
    if (request.authenticated && bearer_token && !bearer_token->empty()) {
        if (!header_safe(*bearer_token)) {
            fail_no_answer("token innehåller otillåtna tecken");
        }
        std::string line = "Authorization: Bearer " + *bearer_token;
        headers.append(line);
        wipe(line);
    }
    if (request.json_body) {
        headers.append("Content-Type: application/json");
    } else if (request.form_body) {
        headers.append("Content-Type: application/x-www-form-urlencoded");
    } else if (request.method == "POST") {
        headers.append("Content-Type:"); // curl would add a form type of its own
    }

    std::unique_ptr<Slot> slot = take_slot();
    const CookieLines before = load_cookies(*slot, cookies_for_call());
    CURL* easy = slot->easy;
    set_options(*slot, url.url, headers.list, request);

    const CURLcode result = run(*slot);
    merge_cookies(before, cookies_of(easy));
    // The handle outlives this call's address and headers; every call sets its own body.
    curl_easy_setopt(easy, CURLOPT_CURLU, nullptr);
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, nullptr);

    Answer answer;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &answer.status);
    if (answer.status >= 300 && answer.status < 400) {
        // Never followed: the token would travel to the other address.
        char* location = nullptr;
        curl_easy_getinfo(easy, CURLINFO_REDIRECT_URL, &location);
        answer.redirect =
            redirect_text(answer.status, location, address.substr(base_address.size()));
    }
    answer.body = std::move(slot->body.text);
    const bool too_large =
        result == CURLE_FILESIZE_EXCEEDED || (result == CURLE_WRITE_ERROR && slot->body.too_large);
    long os_errno = 0;
    curl_easy_getinfo(easy, CURLINFO_OS_ERRNO, &os_errno);
    const std::string why =
        result == CURLE_ABORTED_BY_CALLBACK ? ABORTED_TEXT
        : too_large                         ? too_large_text(request.body_limit)
        : slot->idle_expired
            ? std::string(slot->error)
            : with_cause(old_tls(result, slot->error) ? "servern använder en för gammal TLS-version"
                                                      : swedish_cause(result, os_errno),
                         slot->error[0] != '\0' ? std::string(slot->error)
                                                : curl_easy_strerror(result));
    // An idle handle keeps nothing of an answer, also not of one that failed.
    slot->body = Body{};
    give_back(std::move(slot));
    if (result != CURLE_OK) {
        fail_no_answer(why);
    }
    return answer;
}

KorvelClient::KorvelClient(std::string address, std::optional<std::string> initial_token,
                           ClientTestOptions options)
    : base_url(strip_trailing_slashes(std::move(address))), token(std::move(initial_token)),
      impl_(std::make_unique<Impl>(std::move(options)))
{}

KorvelClient::~KorvelClient()
{
    if (token) {
        wipe(*token);
    }
}

namespace {

json read_object(const Answer& answer)
{
    return detail::read_object(static_cast<int>(answer.status), answer.body);
}

Request get(std::string path, Fields query = {})
{
    return Request{"GET", std::move(path),  std::move(query), std::nullopt, std::nullopt,
                   true,  BODY_LIMIT_BYTES, nullptr};
}

Request post(std::string path, std::optional<std::string> json_body = std::nullopt,
             std::optional<std::string> form_body = std::nullopt)
{
    return Request{"POST", std::move(path),  {},     std::move(json_body), std::move(form_body),
                   true,   BODY_LIMIT_BYTES, nullptr};
}

} // namespace

Answer KorvelClient::Impl::call(const std::string& base_address,
                                const std::optional<std::string>& bearer_token,
                                const Request& request)
{
    Answer answer = exchange(base_address, bearer_token, request);
    if (!answer.redirect.empty()) {
        throw ApiError(static_cast<int>(answer.status), answer.redirect);
    }
    detail::check_status(static_cast<int>(answer.status), answer.body);
    return answer;
}

json KorvelClient::login(const std::string& username, const std::string& password,
                         const std::string& client)
{
    nlohmann::ordered_json body;
    body["username"] = username;
    body["password"] = password;
    body["client"] = client;
    Request request = post("/api/auth/login", json_text(body));
    request.authenticated = false;
    json answer = read_object(impl_->call(base_url, token, request));
    const json* issued = jr::member(answer, "token");
    token = issued ? jr::as_text(*issued) : std::nullopt;
    return answer;
}

json KorvelClient::me()
{
    return read_object(impl_->call(base_url, token, get("/api/auth/me")));
}

void KorvelClient::logout()
{
    try {
        impl_->call(base_url, token, post("/api/auth/logout"));
    } catch (const ApiError&) {
        // The token goes in any case; there is nothing the caller could do about it.
    }
    token.reset();
}

json KorvelClient::status()
{
    return read_object(impl_->call(base_url, token, get("/api/status")));
}

json KorvelClient::tree_status()
{
    const RawAnswer answer = tree_status_raw();
    return detail::read_object(answer.status, answer.body);
}

RawAnswer KorvelClient::tree_status_raw(std::string room)
{
    Request request = get("/api/tree/status");
    request.body_limit = TREE_BODY_LIMIT_BYTES;
    request.room = &room;
    Answer answer = impl_->call(base_url, token, request);
    return RawAnswer{static_cast<int>(answer.status), std::move(answer.body)};
}

json KorvelClient::alarmlog(int page, int limit, bool active_only, const std::string& q)
{
    Fields query{{"page", std::to_string(page)}, {"limit", std::to_string(limit)}};
    if (active_only) {
        query.emplace_back("active", "1");
    }
    if (!q.empty()) {
        query.emplace_back("q", q);
    }
    return read_object(impl_->call(base_url, token, get("/api/alarmlog", std::move(query))));
}

json KorvelClient::dnd_sessions()
{
    const json answer = read_object(impl_->call(base_url, token, get("/api/dnd")));
    return jr::list(answer, "sessions");
}

json KorvelClient::metric_labels(Id host_id, Id plugin_id, Id port_id)
{
    const std::string path = object_path(host_id, plugin_id, port_id) + "/metrics";
    return read_object(impl_->call(base_url, token, get(path)));
}

json KorvelClient::metric_series(Id host_id, Id plugin_id, Id port_id, const std::string& label,
                                 int hours)
{
    const RawAnswer answer = metric_series_raw(host_id, plugin_id, port_id, label, hours);
    return detail::read_object(answer.status, answer.body);
}

RawAnswer KorvelClient::metric_series_raw(Id host_id, Id plugin_id, Id port_id,
                                          const std::string& label, int hours)
{
    const std::string path = object_path(host_id, plugin_id, port_id) + "/metrics/data";
    Fields query{{"label", label}, {"hours", std::to_string(hours)}};
    Answer answer = impl_->call(base_url, token, get(path, std::move(query)));
    return RawAnswer{static_cast<int>(answer.status), std::move(answer.body)};
}

void KorvelClient::acknowledge(Id host_id, Id plugin_id, Id port_id, const std::string& comment)
{
    nlohmann::ordered_json body = nlohmann::ordered_json::object();
    if (!comment.empty()) {
        body["comment"] = comment;
    }
    impl_->call(base_url, token,
                post(acknowledge_path(host_id, plugin_id, port_id), json_text(body)));
}

void KorvelClient::unacknowledge(Id host_id, Id plugin_id, Id port_id)
{
    impl_->call(base_url, token, post(acknowledge_path(host_id, plugin_id, port_id) + "/clear"));
}

void KorvelClient::dnd_create(const std::string& scope, Id host_id, Id plugin_id, Id port_id,
                              std::optional<int> minutes, const std::string& reason)
{
    Fields fields{{"scope", scope}};
    const std::pair<const char*, Id> ids[] = {
        {"host_id", host_id}, {"plugin_id", plugin_id}, {"port_id", port_id}};
    for (const auto& [name, value] : ids) {
        if (value) {
            fields.emplace_back(name, std::to_string(*value));
        }
    }
    if (minutes) {
        fields.emplace_back("minutes", std::to_string(*minutes));
    }
    if (!reason.empty()) {
        fields.emplace_back("reason", reason);
    }
    impl_->call(base_url, token, post("/api/dnd", std::nullopt, form_text(fields)));
}

void KorvelClient::dnd_cancel(Id dnd_id)
{
    impl_->call(base_url, token, post("/api/dnd/" + jr::id_text(dnd_id) + "/cancel"));
}

void KorvelClient::recheck_plugin(Id host_id, Id plugin_id)
{
    impl_->call(base_url, token,
                post("/api/hosts/" + jr::id_text(host_id) + "/plugins/" + jr::id_text(plugin_id)
                     + "/recheck"));
}

void KorvelClient::recheck_host(Id host_id)
{
    impl_->call(base_url, token, post("/api/hosts/" + jr::id_text(host_id) + "/recheck"));
}

void KorvelClient::abort()
{
    impl_->abort();
}

bool KorvelClient::aborted() const
{
    return impl_->aborted;
}

} // namespace korvel
