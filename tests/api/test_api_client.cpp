// The REST client against the stand-in server over real HTTP and HTTPS on 127.0.0.1.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <numeric>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#endif

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "api/api_client.h"
#include "api/cookie_jar.h"
#include "api/json_read.h"
#include "support/faults.h"
#if KORVEL_SIM_TLS
#include "support/pki.h"
#endif
#include "support/sim_fixture.h"
#include "support/wait.h"

namespace korvel {
namespace {

using sim::Fault;
using sim::FaultKind;
using sim::RecordedRequest;
using test::answer_fault;
using test::delay_fault;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Messages of calls that got no usable HTTP answer (status 0) begin with this. What follows is the
// client's own Swedish reason, curl's text, or the Swedish reason with curl's text in parentheses.
const std::string NO_ANSWER = "Kan inte nå servern: ";
const std::string ABORTED = NO_ANSWER + "anslutningen avbröts";

// Gives nullopt for an absent header and "" for one that is present but empty, so a test can
// demand that a header was not sent at all. The callers look names up in lower case.
std::optional<std::string> header(const RecordedRequest& request, const std::string& name)
{
    const auto it = request.headers.find(name);
    if (it == request.headers.end()) {
        return std::nullopt;
    }
    return it->second;
}

// ADD_FAILURE marks the test as failed without leaving it, since gtest's ASSERT macros cannot
// return from a function with a result. The caller therefore goes on with an empty password.
std::string password_of(const std::string& username)
{
    for (const sim::User& user : sim::demo_users()) {
        if (user.username == username) {
            return user.password;
        }
    }
    ADD_FAILURE() << "no demo user " << username;
    return {};
}

// nested_arrays(3) is "[[[]]]": balanced and valid JSON. At depth 100, as the tests use it, a
// refusal in error_text thus comes from the depth and not from the syntax.
std::string nested_arrays(int depth)
{
    return std::string(static_cast<std::size_t>(depth), '[')
           + std::string(static_cast<std::size_t>(depth), ']');
}

// Runs `call` and returns the ApiError it raised, or nullopt when it raised none.
template <typename Call>
std::optional<ApiError> error_of(Call&& call)
{
    // The answer of `call` is dropped. An AuthError ends up here too, but the copy returned is a
    // plain ApiError, so a test that needs the exact type has to catch it inside `call`.
    // Exceptions of other types pass through.
    try {
        call();
    } catch (const ApiError& error) {
        return error;
    }
    return std::nullopt;
}

// Every operation with the exact request it must send. `query` nullptr: no "?" at all;
// `content_type` nullptr: no such header; `read` says whether the answer is read.
struct Operation {
    // Shown in traces, but also compared: the abort test picks out "logout" by this name, so
    // renaming that row changes what the test expects.
    std::string name;
    std::function<json(KorvelClient&)> call;
    std::string method;
    std::string path;
    const char* query;
    std::string body;
    const char* content_type;
    // Whether the request must carry the client's token as a Bearer header; false also demands
    // that the header is absent, even though the client holds a token.
    bool authorized;
    bool read;
};

// Fits calls without a result into Operation::call. The json() returned is null, not an empty
// object, and EmptyAnswersBelow400AreEmptyObjects relies on that difference. `f` is captured by
// copy, so the temporary lambda passed in may go away.
template <typename F>
std::function<json(KorvelClient&)> ignoring_answer(F f)
{
    return [f](KorvelClient& client) {
        f(client);
        return json();
    };
}

const char* const JSON_TYPE = "application/json";
const char* const FORM_TYPE = "application/x-www-form-urlencoded";

// The table that several tests walk through. Its rows fix how ids become paths: an absent id is
// written as "-", a port id of 0 counts as no port in metric_labels, and a real port wins over a
// plugin given along with it, as unacknowledge(3, 7, 5) shows. Queries and forms are form-encoded,
// so a space becomes "+" and "å" becomes "%C3%A5". A new client call needs a row here to be
// covered by those tests.
std::vector<Operation> operations()
{
    // Spliced unescaped into the expected login body below, so the row holds only while this
    // password has no character that JSON escapes, such as a quote or a backslash.
    const std::string admin_password = password_of("admin");
    return {
        {"login", [](KorvelClient& c) { return c.login("admin", password_of("admin"), "desk-7"); },
         "POST", "/api/auth/login", nullptr,
         R"({"username":"admin","password":")" + admin_password + R"(","client":"desk-7"})",
         JSON_TYPE, false, true},
        {"login without client", [](KorvelClient& c) { return c.login("åsa", "p å&ss"); }, "POST",
         "/api/auth/login", nullptr, R"({"username":"åsa","password":"p å&ss","client":""})",
         JSON_TYPE, false, true},
        {"me", [](KorvelClient& c) { return c.me(); }, "GET", "/api/auth/me", nullptr, "", nullptr,
         true, true},
        {"logout", ignoring_answer([](KorvelClient& c) { c.logout(); }), "POST", "/api/auth/logout",
         nullptr, "", nullptr, true, false},
        {"status", [](KorvelClient& c) { return c.status(); }, "GET", "/api/status", nullptr, "",
         nullptr, true, true},
        {"tree", [](KorvelClient& c) { return c.tree_status(); }, "GET", "/api/tree/status",
         nullptr, "", nullptr, true, true},
        {"alarmlog defaults", [](KorvelClient& c) { return c.alarmlog(); }, "GET", "/api/alarmlog",
         "page=1&limit=100", "", nullptr, true, true},
        {"alarmlog filtered",
         [](KorvelClient& c) { return c.alarmlog(3, 100, true, "disk full på sw-1"); }, "GET",
         "/api/alarmlog", "page=3&limit=100&active=1&q=disk+full+p%C3%A5+sw-1", "", nullptr, true,
         true},
        {"alarmlog search only",
         [](KorvelClient& c) { return c.alarmlog(1, 100, false, "a&b=c+d/%~._-"); }, "GET",
         "/api/alarmlog", "page=1&limit=100&q=a%26b%3Dc%2Bd%2F%25~._-", "", nullptr, true, true},
        {"dnd sessions", [](KorvelClient& c) { return c.dnd_sessions(); }, "GET", "/api/dnd",
         nullptr, "", nullptr, true, true},
        {"plugin metric labels",
         [](KorvelClient& c) { return c.metric_labels(3, 7, std::nullopt); }, "GET",
         "/api/hosts/3/plugins/7/metrics", nullptr, "", nullptr, true, true},
        {"port metric labels", [](KorvelClient& c) { return c.metric_labels(3, std::nullopt, 5); },
         "GET", "/api/hosts/3/switch-ports/5/metrics", nullptr, "", nullptr, true, true},
        {"port 0 takes the check form", [](KorvelClient& c) { return c.metric_labels(3, 7, 0); },
         "GET", "/api/hosts/3/plugins/7/metrics", nullptr, "", nullptr, true, true},
        {"absent ids",
         [](KorvelClient& c) { return c.metric_labels(std::nullopt, std::nullopt, std::nullopt); },
         "GET", "/api/hosts/-/plugins/-/metrics", nullptr, "", nullptr, true, true},
        {"port metric series",
         [](KorvelClient& c) { return c.metric_series(3, std::nullopt, 5, "in bps", 24); }, "GET",
         "/api/hosts/3/switch-ports/5/metrics/data", "label=in+bps&hours=24", "", nullptr, true,
         true},
        {"plugin metric series",
         [](KorvelClient& c) { return c.metric_series(3, 7, std::nullopt, "rta", 168); }, "GET",
         "/api/hosts/3/plugins/7/metrics/data", "label=rta&hours=168", "", nullptr, true, true},
        {"acknowledge without comment",
         ignoring_answer([](KorvelClient& c) { c.acknowledge(3, 7, std::nullopt); }), "POST",
         "/api/hosts/3/plugins/7/acknowledge", nullptr, "{}", JSON_TYPE, true, false},
        {"acknowledge port",
         ignoring_answer([](KorvelClient& c) { c.acknowledge(3, std::nullopt, 5, "på \"väg\""); }),
         "POST", "/api/switch-ports/5/acknowledge", nullptr, R"({"comment":"på \"väg\""})",
         JSON_TYPE, true, false},
        {"unacknowledge plugin",
         ignoring_answer([](KorvelClient& c) { c.unacknowledge(3, 7, std::nullopt); }), "POST",
         "/api/hosts/3/plugins/7/acknowledge/clear", nullptr, "", nullptr, true, false},
        {"unacknowledge port", ignoring_answer([](KorvelClient& c) { c.unacknowledge(3, 7, 5); }),
         "POST", "/api/switch-ports/5/acknowledge/clear", nullptr, "", nullptr, true, false},
        {"dnd port until further notice", ignoring_answer([](KorvelClient& c) {
             // With minutes absent the field is left out of the form altogether, which is how
             // "until further notice" is sent; the absent host and plugin are left out the same
             // way.
             c.dnd_create("port", std::nullopt, std::nullopt, 5, std::nullopt);
         }),
         "POST", "/api/dnd", nullptr, "scope=port&port_id=5", FORM_TYPE, true, false},
        {"dnd plugin with every field", ignoring_answer([](KorvelClient& c) {
             // The zeros matter: port_id=0 and minutes=0 are sent, since only nullopt leaves a
             // field out. Unlike in metric_labels, port 0 is not treated as absent here. The "&"
             // in the reason must come out as %26 or it would start a new field.
             c.dnd_create("plugin", 3, 7, 0, 0, "service & byte av fläkt");
         }),
         "POST", "/api/dnd", nullptr,
         "scope=plugin&host_id=3&plugin_id=7&port_id=0&minutes=0"
         "&reason=service+%26+byte+av+fl%C3%A4kt",
         FORM_TYPE, true, false},
        {"dnd host", ignoring_answer([](KorvelClient& c) {
             c.dnd_create("host", 3, std::nullopt, std::nullopt, 60);
         }),
         "POST", "/api/dnd", nullptr, "scope=host&host_id=3&minutes=60", FORM_TYPE, true, false},
        {"dnd cancel", ignoring_answer([](KorvelClient& c) { c.dnd_cancel(9); }), "POST",
         "/api/dnd/9/cancel", nullptr, "", nullptr, true, false},
        {"recheck plugin", ignoring_answer([](KorvelClient& c) { c.recheck_plugin(3, 7); }), "POST",
         "/api/hosts/3/plugins/7/recheck", nullptr, "", nullptr, true, false},
        {"recheck host", ignoring_answer([](KorvelClient& c) { c.recheck_host(3); }), "POST",
         "/api/hosts/3/recheck", nullptr, "", nullptr, true, false},
        {"recheck absent host",
         ignoring_answer([](KorvelClient& c) { c.recheck_host(std::nullopt); }), "POST",
         "/api/hosts/-/recheck", nullptr, "", nullptr, true, false},
    };
}

// gtest builds a new fixture for each test, so every test has its own server, and faults, recorded
// requests or a stopped server do not carry over to the next.
class ClientTest : public ::testing::Test {
protected:
    // The one request that reached the server since the last clear_requests.
    RecordedRequest only_request()
    {
        // Callers clear the recording just before the call they examine, or earlier requests would
        // count as well. With none recorded an empty request is returned, so the comparisons after
        // it fail normally instead of reading from an empty vector.
        const std::vector<RecordedRequest> requests = sim.server.requests();
        EXPECT_EQ(requests.size(), 1u);
        return requests.empty() ? RecordedRequest{} : requests.front();
    }

    test::SimFixture sim;
};

// Walks the whole table with a client of its own for each row, so a login or logout in one row
// cannot change the token that the next row expects.
TEST_F(ClientTest, EveryOperationSendsItsExactRequest)
{
    for (const Operation& op : operations()) {
        SCOPED_TRACE(op.name);
        // The token is fetched and the client built before the recording is cleared, so
        // only_request sees nothing but the operation's own call.
        const std::string token = sim.token("admin");
        KorvelClient client(sim.base_url(), token);
        sim.server.clear_requests();
        // Some ids name nothing in the estate; the request is what counts here.
        (void)error_of([&] { op.call(client); });

        const RecordedRequest request = only_request();
        EXPECT_EQ(request.method, op.method);
        EXPECT_EQ(request.path, op.path);
        // Checked apart from the text of the query: an address that ends in a bare "?" has an
        // empty query too, and the comparison on the next line could not tell it from an address
        // without one.
        EXPECT_EQ(request.has_query, op.query != nullptr);
        EXPECT_EQ(request.query, op.query ? op.query : "");
        EXPECT_EQ(request.body, op.body);
        EXPECT_EQ(header(request, "content-type"),
                  op.content_type ? std::optional<std::string>(op.content_type) : std::nullopt);
        EXPECT_EQ(header(request, "authorization"),
                  op.authorized ? std::optional<std::string>("Bearer " + token) : std::nullopt);
        // A POST without a body may either announce a length of 0 or leave the header out; any
        // other value fails.
        if (op.method == "POST" && op.body.empty()) {
            EXPECT_EQ(header(request, "content-length").value_or("0"), "0");
        }
    }
}

// An operation whose result is used must have a JSON object, while one that only gives an order is
// content with the status. A proxy's HTML page with status 200 is therefore an error for status()
// but not for acknowledge().
TEST_F(ClientTest, AnswersThatAreNotJsonObjectsFailOnlyWhereTheAnswerIsRead)
{
    // In turn: not JSON at all, two valid JSON values that are not objects, and an array nested
    // 100 deep.
    const std::string bodies[] = {"<html><body>Proxy</body></html>", "[1, 2]", "\"text\"",
                                  nested_arrays(100)};
    for (const Operation& op : operations()) {
        for (const std::string& body : bodies) {
            SCOPED_TRACE(op.name + " answered " + body.substr(0, 40));
            KorvelClient client(sim.base_url(), sim.token("admin"));
            sim.server.add_fault(answer_fault(op.method, op.path, 200, body, "text/html"));
            const std::optional<ApiError> error = error_of([&] { op.call(client); });
            if (op.read) {
                ASSERT_TRUE(error);
                // The error keeps the real HTTP status, unlike the failures with status 0, where
                // no answer was obtained.
                EXPECT_EQ(error->status, 200);
                EXPECT_EQ(error->message, "Ogiltigt svar från servern (HTTP 200)");
            } else {
                EXPECT_FALSE(error) << error->message;
            }
            // The next round sets a fault for the same operation, and one left unused here would
            // otherwise still be waiting for it.
            sim.server.clear_faults();
        }
    }
}

// An empty body is accepted with 204 and with 200 alike, and read as {}. Callers that look up
// members with a default then get their defaults instead of an error.
TEST_F(ClientTest, EmptyAnswersBelow400AreEmptyObjects)
{
    for (const int status : {200, 204}) {
        for (const Operation& op : operations()) {
            SCOPED_TRACE(op.name + " answered " + std::to_string(status));
            KorvelClient client(sim.base_url(), sim.token("admin"));
            sim.server.add_fault(answer_fault(op.method, op.path, status, ""));
            json answer;
            const std::optional<ApiError> error = error_of([&] { answer = op.call(client); });
            // gtest evaluates what follows << only when the expectation fails, which here means
            // that `error` holds a value; on success the empty optional is not read.
            EXPECT_FALSE(error) << error->message;
            // dnd_sessions returns the sessions member, read with its default
            const json expected = !op.read                ? json()
                                  : op.path == "/api/dnd" ? json::array()
                                                          : json::object();
            // Three outcomes: null from ignoring_answer for an operation that is not read, [] for
            // the list that dnd_sessions takes out of the empty object, and {} for the rest.
            EXPECT_EQ(answer, expected);
            sim.server.clear_faults();
        }
    }
}

// Only 401 among these cases raises AuthError; 403 is an ordinary ApiError, so a lacking role is
// not taken for a lost login. The message is the body's "error" member when that says something,
// else "HTTP" and the status.
TEST_F(ClientTest, ErrorStatusesRaiseApiErrorWithTheServersMessage)
{
    struct Case {
        int status;
        std::string body;
        std::string content_type;
        bool auth_error;
        std::string message;
    };
    const Case cases[] = {
        {401, R"({"error": "Token återkallad"})", JSON_TYPE, true, "Token återkallad"},
        {401, "", JSON_TYPE, true, "HTTP 401"},
        {403, R"({"error": "Kräver operatörsroll"})", JSON_TYPE, false, "Kräver operatörsroll"},
        {404, "<html><body><h1>Not Found</h1></body></html>", "text/html", false, "HTTP 404"},
        {500, R"({"error": "Databasen svarar inte"})", JSON_TYPE, false, "Databasen svarar inte"},
        {500, R"({"error": ""})", JSON_TYPE, false, "HTTP 500"},
        {502, R"({"error": null})", JSON_TYPE, false, "HTTP 502"},
        {400, R"({"error": {"field": "minutes"}})", JSON_TYPE, false, R"({"field":"minutes"})"},
        {503, "", "text/plain", false, "HTTP 503"},
    };
    // One client serves all the cases, so this also shows that an error answer, 401 included,
    // leaves the client able to make further calls.
    KorvelClient client(sim.base_url(), sim.token("admin"));
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.status) + " " + c.body);
        sim.server.add_fault(answer_fault("GET", "/api/status", c.status, c.body, c.content_type));
        bool was_auth_error = false;
        const std::optional<ApiError> error = error_of([&] {
            // The type has to be seen here, before error_of reduces the exception to an ApiError.
            // The bare `throw` passes on the same exception object, so the status and message
            // checked below are the ones the client raised.
            try {
                client.status();
            } catch (const AuthError&) {
                was_auth_error = true;
                throw;
            }
        });
        ASSERT_TRUE(error);
        EXPECT_EQ(was_auth_error, c.auth_error);
        EXPECT_EQ(error->status, c.status);
        EXPECT_EQ(error->message, c.message);
        // what() has to carry the same text as `message`, for code that catches the error only as
        // a std::exception.
        EXPECT_STREQ(error->what(), c.message.c_str());
        sim.server.clear_faults();
    }
}

// Tests error_text directly, without a server. The fallback is used when the body cannot be
// parsed, is not an object, has no "error", or has an empty value there: false, 0, {} or []. Other
// values that are not strings are given as compact JSON, so 42 becomes "42" and ["a", 1] becomes
// ["a",1].
TEST(ErrorText, ReadsTheErrorMemberOrFallsBack)
{
    struct Case {
        std::string body;
        std::string message;
    };
    // Two rows need care when edited. The deeply nested one would be a non-empty array and give
    // its JSON text, were it not for its depth. In "\xffj" the hex escape ends only because "j" is
    // no hex digit; a letter from a to f there would be taken into the escape.
    const Case cases[] = {
        {R"({"error": "Fel lösenord"})", "Fel lösenord"},
        {R"({"error": "x", "detail": "y"})", "x"},
        {"", "HTTP 418"},
        {"{}", "HTTP 418"},
        {R"({"message": "not read"})", "HTTP 418"},
        {R"(["error"])", "HTTP 418"},
        {R"("error")", "HTTP 418"},
        {"null", "HTTP 418"},
        {"<html>teapot</html>", "HTTP 418"},
        {R"({"error": false})", "HTTP 418"},
        {R"({"error": 0})", "HTTP 418"},
        {R"({"error": {}})", "HTTP 418"},
        {R"({"error": []})", "HTTP 418"},
        {R"({"error": 42})", "42"},
        {R"({"error": 1.5})", "1.5"},
        {R"({"error": true})", "true"},
        {R"({"error": ["a", 1]})", R"(["a",1])"},
        {R"({"error": {"kod": "å"}})", R"({"kod":"å"})"},
        {R"({"error": )" + nested_arrays(100) + "}", "HTTP 418"},
        // A bad byte in the text becomes the replacement character.
        {"{\"error\": \"n\xffj\"}", "n\xEF\xBF\xBDj"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body.substr(0, 60));
        EXPECT_EQ(error_text(418, c.body), c.message);
    }
}

// Covers three ways to get no answer: an address that curl refuses or cannot use, a server that
// breaks off the exchange, and a port where nothing listens. All must end as an ApiError with
// status 0 rather than as another kind of exception.
TEST_F(ClientTest, NoAnswerIsStatusZeroWithCurlsDescription)
{
    const std::string port = std::to_string(sim.server.port());
    struct Case {
        std::string base_url;
        // Absent when the address itself is at fault. The call must then fail without any request
        // reaching the server.
        std::optional<FaultKind> fault;
        std::string description; // a part of curl's text; "" when any text will do
    };
    const Case cases[] = {
        {"127.0.0.1:" + port, std::nullopt, "URL scheme"},
        {"localhost/api", std::nullopt, ""},
        {"https://", std::nullopt, ""},
        {"http://", std::nullopt, ""},
        {"", std::nullopt, ""},
        {"ftp://127.0.0.1:" + port, std::nullopt, ""},
        {"http://127.0.0.1:" + port + "/a b", std::nullopt, ""},
        {"http://127.0.0.1:" + port, FaultKind::Close, ""},
        {"http://127.0.0.1:" + port, FaultKind::CutOff, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.base_url);
        sim.server.clear_requests();
        if (c.fault) {
            Fault fault;
            fault.path = "/api/status";
            fault.kind = *c.fault;
            sim.server.add_fault(fault);
        }
        KorvelClient client(c.base_url, sim.token("admin"));
        const std::optional<ApiError> error = error_of([&] { client.status(); });
        ASSERT_TRUE(error);
        EXPECT_EQ(error->status, 0);
        EXPECT_THAT(error->message, StartsWith(NO_ANSWER));
        // Ensures that some reason follows the prefix. The next check cannot do so for the rows
        // with an empty description, since every text contains "".
        EXPECT_GT(error->message.size(), NO_ANSWER.size());
        EXPECT_THAT(error->message, HasSubstr(c.description));
        // With a fault set, the request does reach the server before the exchange breaks, so an
        // empty recording is expected only for the bad addresses.
        if (!c.fault) {
            EXPECT_TRUE(sim.server.requests().empty());
        }
        sim.server.clear_faults();
    }

    // Comes last because the server is not started again in this test. Its port now refuses
    // connections. The "(" in the expected text shows that curl's words stand in parentheses after
    // the Swedish reason.
    sim.server.stop();
    KorvelClient client(sim.base_url(), sim.token("admin"));
    const std::optional<ApiError> refused = error_of([&] { client.status(); });
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 0);
    EXPECT_THAT(refused->message, StartsWith(NO_ANSWER));
    EXPECT_THAT(refused->message, HasSubstr("(Failed to connect to 127.0.0.1 port"));
}

// For the causes a user can do something about, the message is the prefix, a Swedish reason and
// curl's text in parentheses. For an unknown cause curl's text follows the prefix directly.
TEST_F(ClientTest, CommonFailuresAreSaidInSwedishWithCurlsTextAfter)
{
    const std::string port = std::to_string(sim.server.port());

    struct Case {
        std::string name;
        std::string base_url;
        std::optional<Fault> fault;
        std::string swedish; // "" when curl's text stays alone
        std::string curl_text;
    };
    Fault close;
    close.path = "/api/status";
    close.kind = FaultKind::Close;
    // The names under .invalid are reserved and never resolve, so that row does not depend on the
    // network. The row for TLS sends an https call to the plain HTTP port, where the handshake
    // cannot succeed.
    const Case cases[] = {
        {"refused", test::unreachable_base_url(), std::nullopt, "anslutningen nekades",
         "Failed to connect"},
        {"name not resolved", "http://korvel-test.invalid:" + port, std::nullopt,
         "servernamnet kunde inte slås upp", "resolve host"},
        // The idle limit's text is the client's own, in Swedish already.
        {"no answer within the idle limit", "http://127.0.0.1:" + port,
         delay_fault("GET", "/api/status", 5000), "", "inget svar på 1 s"},
        {"TLS to a plain server", "https://127.0.0.1:" + port, std::nullopt,
         "TLS-handskakningen misslyckades", "SSL"},
        {"no scheme", "127.0.0.1:" + port, std::nullopt,
         "adressen måste börja med http:// eller https://", "Unsupported URL scheme"},
        {"other scheme", "ftp://127.0.0.1:" + port, std::nullopt,
         "adressen måste börja med http:// eller https://", "Protocol \"ftp\""},
        {"unknown cause", "http://127.0.0.1:" + port, close, "", "Empty reply from server"},
    };
    ClientTestOptions options;
    // Shorter than the 5000 ms that the delayed row waits, so that call ends at the limit, and the
    // "1 s" in its expected text is this value. Raising it means changing that text and perhaps
    // the delay.
    options.idle_limit_ms = 1000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
#ifdef _WIN32
        if (c.name == "TLS to a plain server") {
            std::puts(
                "skipped: TLS to a plain server (Windows' TLS waits for a handshake until the "
                "idle limit where OpenSSL fails at the plain answer)");
            continue;
        }
#endif
        if (c.fault) {
            sim.server.add_fault(*c.fault);
        }
        KorvelClient client(c.base_url, sim.token("admin"), options);
        const std::optional<ApiError> error = error_of([&] { client.status(); });
        ASSERT_TRUE(error);
        EXPECT_EQ(error->status, 0);
        // Without a Swedish reason the text must stand right after the prefix, with no
        // parentheses. With one, the opening " (" and the final ")" are checked too, so curl's
        // text is known to be enclosed and to come last.
        if (c.swedish.empty()) {
            EXPECT_THAT(error->message, StartsWith(NO_ANSWER + c.curl_text));
        } else {
            EXPECT_THAT(error->message, StartsWith(NO_ANSWER + c.swedish + " ("));
            EXPECT_THAT(error->message, HasSubstr(c.curl_text));
            EXPECT_EQ(error->message.back(), ')');
        }
        sim.server.clear_faults();
    }
}

// Every trailing slash goes, not just one, since the paths begin with a slash of their own:
// "/prefix//" becomes "/prefix" and the call asks for "/prefix/api/status". Slashes inside the
// address stay.
TEST_F(ClientTest, TrailingSlashesOfTheBaseAddressAreDropped)
{
    struct Case {
        std::string suffix;
        std::string base_suffix;
        std::string path;
    };
    const Case cases[] = {
        {"", "", "/api/status"},
        {"/", "", "/api/status"},
        {"///", "", "/api/status"},
        {"/prefix//", "/prefix", "/prefix/api/status"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.suffix);
        KorvelClient client(sim.base_url() + c.suffix, sim.token("admin"));
        EXPECT_EQ(client.base_url, sim.base_url() + c.base_suffix);
        sim.server.clear_requests();
        (void)error_of([&] { client.status(); });
        // Only the path counts. The call's own result is ignored above, because the server need
        // not know anything under the prefix.
        EXPECT_EQ(only_request().path, c.path);
    }
}

// A refused login must leave the old token as it was, and a successful one must replace it with
// the token in the answer, which the following calls then send.
TEST_F(ClientTest, LoginTakesTheIssuedTokenAndSendsNoBearer)
{
    KorvelClient client(sim.base_url(), std::string("stale"));
    const std::optional<ApiError> refused =
        error_of([&] { client.login("admin", "not the password", "desk"); });
    ASSERT_TRUE(refused);
    // Any error status will do, but not 0: the refusal has to come from the server and not from a
    // failed connection.
    EXPECT_GE(refused->status, 400);
    EXPECT_EQ(client.token, "stale");

    const json answer = client.login("admin", password_of("admin"), "desk");
    ASSERT_TRUE(client.token);
    EXPECT_NE(*client.token, "stale");
    EXPECT_EQ(client.token, jr::text_or(answer, "token", ""));
    EXPECT_TRUE(jr::object(answer, "user").is_object());

    // Drops the two login requests, so only_request finds just the call of me(), whose header must
    // show the new token.
    sim.server.clear_requests();
    EXPECT_NO_THROW(client.me());
    EXPECT_EQ(header(only_request(), "authorization"), "Bearer " + *client.token);
}

// Shows how the "token" member is taken over: absent or null gives no token, "" is kept as an
// empty one, and the number 12 becomes the text "12".
TEST_F(ClientTest, LoginTokenForms)
{
    struct Case {
        std::string answer;
        std::optional<std::string> token;
    };
    const Case cases[] = {
        {R"({"token": "t-123", "user": {}})", "t-123"},
        {R"({"user": {}})", std::nullopt},
        {R"({"token": null})", std::nullopt},
        {R"({"token": ""})", ""},
        {R"({"token": 12})", "12"},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        // Starts with an old token to show that an accepted login replaces it even when the answer
        // names none: after {"user": {}} the client has no token, not "old".
        KorvelClient client(sim.base_url(), std::string("old"));
        sim.server.add_fault(answer_fault("POST", "/api/auth/login", 200, c.answer));
        client.login("admin", "x");
        EXPECT_EQ(client.token, c.token);
        sim.server.clear_faults();

        // An empty or absent token sends no Authorization at all.
        sim.server.clear_requests();
        (void)error_of([&] { client.status(); });
        const std::optional<std::string> expected =
            c.token && !c.token->empty() ? std::optional<std::string>("Bearer " + *c.token)
                                         : std::nullopt;
        EXPECT_EQ(header(only_request(), "authorization"), expected);
    }

    // A list is no valid answer although the status is 200. The login fails, and the old token has
    // to survive it, as after a refused login.
    KorvelClient client(sim.base_url(), std::string("old"));
    sim.server.add_fault(answer_fault("POST", "/api/auth/login", 200, "[]"));
    EXPECT_TRUE(error_of([&] { client.login("admin", "x"); }));
    EXPECT_EQ(client.token, "old");
}

// The token is forgotten in three situations: the server accepts, it answers 500, and it cannot be
// reached. logout() reports none of these failures, so the caller needs no handling of its own.
TEST_F(ClientTest, LogoutClearsTheTokenWhateverHappens)
{
    KorvelClient client(sim.base_url(), sim.token("admin"));
    client.logout();
    EXPECT_EQ(client.token, std::nullopt);

    KorvelClient refused(sim.base_url(), sim.token("admin"));
    sim.server.add_fault(answer_fault("POST", "/api/auth/logout", 500, R"({"error": "nej"})"));
    EXPECT_NO_THROW(refused.logout());
    EXPECT_EQ(refused.token, std::nullopt);

    // The port is read before the server stops, so the client points at an address that was valid
    // and then refuses the connection.
    KorvelClient unreachable("http://127.0.0.1:" + std::to_string(sim.server.port()),
                             std::string("t"));
    sim.server.stop();
    EXPECT_NO_THROW(unreachable.logout());
    EXPECT_EQ(unreachable.token, std::nullopt);
}

// A line break in the token would end the Authorization header and turn the rest into a header of
// its own. The call must therefore fail with status 0 before anything goes out, which the empty
// recording confirms.
TEST_F(ClientTest, TokenWithLineBreaksIsNeverSent)
{
    // The last token is built with its length, 3, because a string made from the bare literal
    // would end at the NUL and become a harmless "a".
    const std::string tokens[] = {"abc\r\nX-Injected: 1", "abc\ndef", std::string("a\0b", 3)};
    for (const std::string& token : tokens) {
        KorvelClient client(sim.base_url(), token);
        sim.server.clear_requests();
        const std::optional<ApiError> error = error_of([&] { client.status(); });
        ASSERT_TRUE(error);
        EXPECT_EQ(error->status, 0);
        EXPECT_TRUE(sim.server.requests().empty());
    }
}

// Two calls in a row on one client use the same connection, while another client opens its own.
// The calls run one after the other, so the order of the recorded requests is the order of the
// calls.
TEST_F(ClientTest, CallsOfOneClientShareAConnection)
{
    KorvelClient client(sim.base_url(), sim.token("admin"));
    KorvelClient other(sim.base_url(), sim.token("admin"));
    sim.server.clear_requests();
    client.status();
    client.tree_status();
    other.status();
    const std::vector<RecordedRequest> requests = sim.server.requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].connection, requests[1].connection);
    EXPECT_NE(requests[0].connection, requests[2].connection);
}

// The login itself carries no cookie, the next call of the same client returns the one it
// received, and the other client, which talks to the same server, sends none. Cookies thus belong
// to a client and not to the process.
TEST_F(ClientTest, CookiesGoBackToTheServerOfTheSameClientOnly)
{
    KorvelClient client(sim.base_url());
    KorvelClient other(sim.base_url(), sim.token("admin"));
    sim.server.clear_requests();
    client.login("admin", password_of("admin")); // the server sets its session cookie here
    client.status();
    other.status();
    const std::vector<RecordedRequest> requests = sim.server.requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(header(requests[0], "cookie"), std::nullopt);
    EXPECT_THAT(header(requests[1], "cookie").value_or(""), StartsWith("korvel_session="));
    EXPECT_EQ(header(requests[2], "cookie"), std::nullopt);
}

// A client opens a second connection when two calls overlap, and the cookies must be shared
// between the two. The expected recording is five requests: two overlapping calls, the login, and
// two overlapping calls again.
TEST_F(ClientTest, CookiesReachEveryConnectionOfTheClient)
{
    KorvelClient client(sim.base_url(), sim.token("admin"));
    // A tree call held by the server on one connection while a status call runs on another.
    const auto overlapping_calls = [&] {
        sim.server.add_fault(delay_fault("GET", "/api/tree/status", 1000));
        // Counted before the thread starts, since the helper runs twice and the recording still
        // holds the first round's tree request the second time.
        const std::size_t before = sim.server.requests_to("/api/tree/status").size();
        std::optional<ApiError> slow_error;
        std::thread slow_call([&] { slow_error = error_of([&] { client.tree_status(); }); });
        // Waits until the server has the tree request and is holding it for its 1000 ms. A status
        // call made earlier could run first and leave its connection to the tree call, and then
        // only one would be used.
        EXPECT_TRUE(test::wait_until(
            [&] { return sim.server.requests_to("/api/tree/status").size() > before; }));
        const std::optional<ApiError> error = error_of([&] { client.status(); });
        // `slow_error` is written by the thread, so it may be read only after the join.
        slow_call.join();
        EXPECT_FALSE(slow_error) << slow_error->message;
        EXPECT_FALSE(error) << error->message;
    };
    sim.server.clear_requests();
    overlapping_calls();
    // Only one of the two connections receives the cookie...
    client.login("admin", password_of("admin"));
    // ...and both send it.
    overlapping_calls();

    const std::vector<RecordedRequest> requests = sim.server.requests();
    ASSERT_EQ(requests.size(), 5u);
    // The first three are the opening pair and the login. The login is what brings the cookie, so
    // it cannot carry it yet.
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(header(requests[i], "cookie"), std::nullopt) << i;
    }
    for (std::size_t i = 3; i < 5; ++i) {
        EXPECT_THAT(header(requests[i], "cookie").value_or(""), StartsWith("korvel_session=")) << i;
    }
    const std::set<std::string> first{requests[0].connection, requests[1].connection};
    const std::set<std::string> last{requests[3].connection, requests[4].connection};
    EXPECT_EQ(first.size(), 2u);
    // The second pair must run on exactly the two connections of the first pair. The login used
    // just one of them, so a cookie on both proves that it is kept for the client and not for the
    // connection.
    EXPECT_EQ(first, last);
}

// With `once` false the fault stays in force for all calls until clear_faults. A size of 0 asks
// for a chunked body that never ends, any other for a body of that announced length.
Fault long_body(const std::string& path, std::uint64_t bytes)
{
    Fault fault;
    fault.method = "GET";
    fault.path = path;
    fault.kind = FaultKind::LongBody;
    fault.body_bytes = bytes;
    fault.once = false;
    return fault;
}

constexpr std::uint64_t MB = 1024 * 1024;

// The limit is 1024 MB for the tree and 64 MB for the other calls tried here. It has to hold both
// for a length announced in the head and for an endless chunked body, where only counting what
// arrives can stop it.
TEST_F(ClientTest, AnswersAboveTheirLimitFailWithoutBeingRead)
{
    struct Case {
        const char* name;
        std::function<void(KorvelClient&)> call;
        std::string path;
        std::uint64_t bytes; // 0: a chunked body without end
        int status;
        std::string message;
    };
    // The sizes sit on the edges: 64 * MB + 1 is 67108865 bytes, one too many for status(). The
    // tree of 65 MB exceeds that but not its own limit, so it is read to the end and fails with
    // status 200 instead of 0.
    const Case cases[] = {
        {"status, announced", [](KorvelClient& c) { c.status(); }, "/api/status", 64 * MB + 1, 0,
         NO_ANSWER + "svaret är större än 64 MB"},
        {"status, endless", [](KorvelClient& c) { c.status(); }, "/api/status", 0, 0,
         NO_ANSWER + "svaret är större än 64 MB"},
        {"alarm log, endless", [](KorvelClient& c) { c.alarmlog(); }, "/api/alarmlog", 0, 0,
         NO_ANSWER + "svaret är större än 64 MB"},
        {"tree, announced", [](KorvelClient& c) { c.tree_status(); }, "/api/tree/status",
         1024 * MB + 1, 0, NO_ANSWER + "svaret är större än 1024 MB"},
        // Above the limit of the others, well within the tree's: read, then refused as JSON.
        {"tree, 65 MB", [](KorvelClient& c) { c.tree_status(); }, "/api/tree/status", 65 * MB, 200,
         "Ogiltigt svar från servern (HTTP 200)"},
    };
    // Shared by all the cases and by the last call below, so a body broken off midway must not
    // spoil the client for what comes after.
    KorvelClient client(sim.base_url(), sim.token("admin"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim.server.clear_faults();
        sim.server.add_fault(long_body(c.path, c.bytes));
        const std::optional<ApiError> error = error_of([&] { c.call(client); });
        ASSERT_TRUE(error);
        EXPECT_EQ(error->status, c.status);
        EXPECT_EQ(error->message, c.message);
    }
    // The client goes on as before.
    sim.server.clear_faults();
    EXPECT_NO_THROW(client.status());
}

// The answers whose peak memory the next test measures, each in a child process of its own:
// an endless body for a call of each limit, and a tree of an announced length near its limit,
// read but not decoded.
struct BodyPeakCase {
    // Travels through the environment to the child process, which looks the case up by it, so the
    // names have to differ from each other.
    const char* name;
    std::string path;
    std::uint64_t bytes; // 0: a chunked body without end
    std::size_t limit;
};

const BodyPeakCase BODY_PEAK_CASES[] = {
    {"status-endless", "/api/status", 0, BODY_LIMIT_BYTES},
    {"tree-endless", "/api/tree/status", 0, TREE_BODY_LIMIT_BYTES},
    {"tree-1000MB", "/api/tree/status", 1000 * MB, TREE_BODY_LIMIT_BYTES},
};

// Set by the parent around the start of each child and read by the child's test; its presence is
// what tells a child from an ordinary run.
constexpr const char* BODY_PEAK_CHILD = "KORVEL_BODY_PEAK_CHILD";

// Runs only as the child of the next test, for the case that the environment names.
TEST_F(ClientTest, BodyPeakInAChildProcess)
{
    const char* name = std::getenv(BODY_PEAK_CHILD);
    if (name == nullptr) {
        GTEST_SKIP() << "runs as the child of TheLimitIsThePeak";
    }
    const auto c =
        std::find_if(std::begin(BODY_PEAK_CASES), std::end(BODY_PEAK_CASES),
                     [&](const BodyPeakCase& one) { return one.name == std::string(name); });
    // A name that matches no case fails here; without this check the code below would read past
    // the end of the table.
    ASSERT_NE(c, std::end(BODY_PEAK_CASES)) << name;
    sim.server.add_fault(long_body(c->path, c->bytes));
    KorvelClient client(sim.base_url(), sim.token("admin"));
    // status() is decoded, while the tree is taken as its raw body, so that the peak measured for
    // the 1000 MB answer is the body's own and does not include decoded JSON.
    const auto call = [&] {
        return c->path == "/api/status" ? client.status().dump().size()
                                        : client.tree_status_raw().body.size();
    };
    // An endless body can only end with the limit's message. The tree of 1000 MB lies below its
    // limit and must arrive whole, all 1048576000 bytes of it.
    if (c->bytes == 0) {
        const std::optional<ApiError> error = error_of(call);
        ASSERT_TRUE(error);
        EXPECT_EQ(error->message,
                  NO_ANSWER + "svaret är större än " + std::to_string(c->limit / MB) + " MB");
    } else {
        EXPECT_EQ(call(), c->bytes);
    }
}

// No answer makes the process hold more than the call's limit and a small fixed margin (the
// process itself, curl's buffers, the stand-in server's). Without the limit an endless body would
// never end.
TEST(BodyLimit, TheLimitIsThePeak)
{
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "a sanitizer's shadow memory and quarantine are not the program's own";
#elif defined(_WIN32)
    GTEST_SKIP() << "the child's peak memory is read through wait4, which Windows has not";
#else
    // The link leads to the running executable, so the child is the same build. The filter then
    // confines it to the one test that reads the environment variable.
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    const std::string filter = "--gtest_filter=ClientTest.BodyPeakInAChildProcess";
    // posix_spawn wants pointers to non-const characters and a null pointer at the end. The
    // strings are owned by `self` and `filter`, which must outlive the loop.
    char* const argv[] = {const_cast<char*>(self.c_str()), const_cast<char*>(filter.c_str()),
                          nullptr};
    // In kB, as Linux counts ru_maxrss, so 64 MB. A status call may thus peak at just under 65536
    // + 65536 = 131072 kB.
    constexpr long MARGIN_KB = 64 * 1024;
    for (const BodyPeakCase& c : BODY_PEAK_CASES) {
        SCOPED_TRACE(c.name);
        // Has to come before the spawn, which hands the child this process's environment. The
        // variable is removed right after, ahead of the check on the spawn, so that even a failed
        // start does not leave it set for tests that run later in this process.
        ASSERT_EQ(::setenv(BODY_PEAK_CHILD, c.name, 1), 0);
        pid_t child = 0;
        const int spawned = ::posix_spawn(&child, self.c_str(), nullptr, nullptr, argv, environ);
        ::unsetenv(BODY_PEAK_CHILD);
        // posix_spawn reports failure through its result, and `child` then names no process to
        // wait for.
        ASSERT_EQ(spawned, 0);
        int status = 0;
        rusage usage{};
        // wait4 returns the usage of this one child together with its exit status, so the cases do
        // not mix.
        ASSERT_EQ(::wait4(child, &status, 0, &usage), child);
        // A child that failed early would have a small peak and pass the comparison below, so its
        // success has to be checked as well.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        const auto limit_kb = static_cast<long>(c.limit / 1024);
        EXPECT_LT(usage.ru_maxrss, limit_kb + MARGIN_KB) << usage.ru_maxrss << " kB";
        std::printf("peak of a call meeting %s (limit %zu MB): %ld MB\n", c.name, c.limit / MB,
                    usage.ru_maxrss / 1024);
    }
#endif
}

// Each of 1000 calls brings 40 new cookies, 40000 in all. Neither the time of a call nor the size
// of its Cookie header may grow with the number received.
TEST_F(ClientTest, CookieFloodStaysBoundedAndFast)
{
    Fault flood;
    flood.path = "/api/status";
    flood.kind = FaultKind::Cookies;
    flood.cookies = 40;
    flood.once = false;
    sim.server.add_fault(flood);
    KorvelClient client(sim.base_url(), sim.token("admin"));
    using Clock = std::chrono::steady_clock;
    std::vector<Clock::duration> times;
    for (int n = 0; n < 1000; ++n) {
        const Clock::time_point start = Clock::now();
        client.status();
        times.push_back(Clock::now() - start);
    }
    // Total seconds of the 100 calls from index `from`. With 1000 times recorded, `from` may be at
    // most 900.
    const auto sum = [&](std::size_t from) {
        return std::chrono::duration<double>(
                   std::accumulate(times.begin() + static_cast<std::ptrdiff_t>(from),
                                   times.begin() + static_cast<std::ptrdiff_t>(from + 100),
                                   Clock::duration{}))
            .count();
    };
    const double first = sum(0);
    const double last = sum(900);
    std::printf("cookie flood: first 100 calls %.1f ms, last 100 %.1f ms\n", first * 1000,
                last * 1000);
    // The factor allows for ordinary variation and the fixed 0.05 s for very short times: 20 ms
    // for the first hundred gives a bound of 130 ms. A cost that rose with each cookie received
    // would go far beyond it.
    EXPECT_LT(last, first * 4 + 0.05);

    // The last call carried the newest cookies of this host, no more than 50 of them.
    const std::vector<RecordedRequest> requests = sim.server.requests_to("/api/status");
    const std::string sent = header(requests.back(), "cookie").value_or("");
    // Counting "=" counts cookies, as the value "x" has none. The last request went out after 999
    // answers, that is 39960 cookies numbered from 0, so the newest is 39959 and the 50 kept run
    // from 39910. Number 39909 is the first that must be gone.
    EXPECT_EQ(std::count(sent.begin(), sent.end(), '='), 50) << sent;
    EXPECT_THAT(sent, HasSubstr("flood39959=x"));
    EXPECT_THAT(sent, ::testing::Not(HasSubstr("flood39909=x")));
}

// One answer that sets 50 cookies or more: curl takes the first 50 of them, and it refuses
// every cookie loaded into that handle until its next transfer begins, the jar's own included.
// The jar still sends what it holds on every later call, over the same connection.
TEST_F(ClientTest, ManyCookiesInOneAnswerAreSentBack)
{
    // One below, exactly at, and well above the 50 that curl takes from a single answer.
    for (const int count : {49, 50, 200}) {
        sim.server.clear_requests();
        Fault flood;
        flood.path = "/api/status";
        flood.kind = FaultKind::Cookies;
        flood.cookies = count;
        sim.server.add_fault(flood);
        // A new client for each count, so no cookies remain from the round before. The fault
        // applies to its first call only; the later ones get plain answers.
        KorvelClient client(sim.base_url(), sim.token("admin"));
        client.status();
        constexpr int LATER = 20;
        for (int n = 0; n < LATER; ++n) {
            client.status();
        }
        const std::vector<RecordedRequest> requests = sim.server.requests_to("/api/status");
        ASSERT_EQ(requests.size(), LATER + 1u);
        // What the jar should hold: 49 of 49, 50 of 50, and of 200 only as many as the limit per
        // host.
        const auto held = static_cast<long>(std::min<std::size_t>(count, COOKIES_PER_HOST));
        int carrying = 0;
        // Starts at 1, because request 0 was sent before any cookie had been received. Each later
        // call is checked, the very next one included, since that is where the handle may still
        // refuse cookies.
        for (std::size_t n = 1; n < requests.size(); ++n) {
            const std::string sent = header(requests[n], "cookie").value_or("");
            EXPECT_EQ(std::count(sent.begin(), sent.end(), '='), held) << count << ": " << n;
            carrying += sent.empty() ? 0 : 1;
            EXPECT_EQ(requests[n].connection, requests[0].connection) << count << ": " << n;
        }
        std::printf("%d cookies in one answer: %d of %d later calls carry them\n", count, carrying,
                    LATER);
    }
}

// The names of the cookies that a request carried, in order.
std::vector<std::string> cookie_names(const RecordedRequest& request)
{
    // Cuts at "; " and takes what precedes each "=". For "b=1; a=2" the first part ends at 3 and
    // gives "b", and the next starts at 5. There find returns npos, min turns it into the length
    // 8, and the start of 10 ends the loop. The names are then sorted, so a comparison does not
    // depend on the order in which they were sent.
    std::vector<std::string> names;
    const std::string sent = header(request, "cookie").value_or("");
    for (std::size_t start = 0; start < sent.size();) {
        const std::size_t end = std::min(sent.find("; ", start), sent.size());
        names.push_back(sent.substr(start, sent.find('=', start) - start));
        start = end + 2;
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Cookies with a Max-Age or an Expires date go when their time is up, on the jar's clock
// (moved on by the test, not waited for); session cookies stay; one that the server expires
// goes at once.
TEST_F(ClientTest, CookiesExpireWhenTheirTimeIsUp)
{
    const std::time_t start = std::time(nullptr);
    // Declared before the client, because the clock function keeps a reference to it and the
    // client must not outlive it.
    std::atomic<std::time_t> now{start};
    ClientTestOptions options;
    options.cookie_clock = [&now] { return now.load(); };
    KorvelClient client(sim.base_url(), sim.token("admin"), options);

    char expires[64];
    // Expires needs an absolute date, so it is reckoned from the same `start` as the test's clock;
    // otherwise the steps below would not meet it.
    const std::time_t in_two_minutes = start + 120;
    std::tm utc{};
#ifdef _WIN32
    ASSERT_EQ(gmtime_s(&utc, &in_two_minutes), 0);
#else
    ASSERT_NE(::gmtime_r(&in_two_minutes, &utc), nullptr);
#endif
    // Writes the date in HTTP's form. The names of day and month are English in the default "C"
    // locale. strftime returns 0 if the text does not fit, and the buffer's content could not be
    // used then.
    ASSERT_GT(std::strftime(expires, sizeof expires, "%a, %d %b %Y %H:%M:%S GMT", &utc), 0u);
    Fault setting = answer_fault("GET", "/api/status", 200, "{}");
    // Four lifetimes: 60 s, a date 120 s ahead, a session cookie without end, and one with
    // Max-Age=0, which is over on arrival and so appears in no step below.
    setting.headers = {{"Set-Cookie", "minute=1; Max-Age=60; Path=/"},
                       {"Set-Cookie", std::string("dated=2; Expires=") + expires + "; Path=/"},
                       {"Set-Cookie", "session=3; Path=/"},
                       {"Set-Cookie", "spent=4; Max-Age=0; Path=/"}};
    sim.server.add_fault(setting);
    client.status();

    struct Step {
        std::time_t later;
        std::vector<std::string> sent;
    };
    // Seconds since `start`, placed one second on either side of each end: 59 and 61 around
    // Max-Age=60, 119 and 121 around the date. The exact second is left open.
    const Step steps[] = {
        {0, {"dated", "minute", "session"}},
        {59, {"dated", "minute", "session"}},
        {61, {"dated", "session"}},
        {119, {"dated", "session"}},
        {121, {"session"}},
        {24 * 3600, {"session"}},
    };
    for (const Step& step : steps) {
        // Reckoned from `start` each time, not added to the step before. The clock is set before
        // the call, as the choice of cookies is made for the request that follows.
        now = start + step.later;
        client.status();
        EXPECT_EQ(cookie_names(sim.server.requests_to("/api/status").back()), step.sent)
            << "after " << step.later << " s";
    }

    Fault ending = answer_fault("GET", "/api/status", 200, "{}");
    ending.headers = {{"Set-Cookie", "session=; Max-Age=0; Path=/"}};
    sim.server.add_fault(ending);
    // The first call still carries the session cookie and receives the order to drop it; only the
    // second can show that it is gone.
    client.status();
    client.status();
    EXPECT_EQ(header(sim.server.requests_to("/api/status").back(), "cookie"), std::nullopt);
}

// Eight threads call at the same time through one client. Nothing may fail, get lost or be sent
// twice, and every request must carry the token.
TEST_F(ClientTest, ManyThreadsShareOneClient)
{
    constexpr int THREADS = 8;
    constexpr int CALLS = 12;
    KorvelClient client(sim.base_url(), sim.token("admin"));
    sim.server.clear_requests();
    // One slot for each thread, created before they start, so that they write without a lock. The
    // vector must not change size while they run.
    std::vector<std::string> failures(THREADS);
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; ++t) {
        // `t` is captured by copy because the loop goes on changing it while the thread runs; the
        // rest is shared by reference and outlives the join.
        threads.emplace_back([&, t] {
            for (int i = 0; i < CALLS; ++i) {
                const std::optional<ApiError> error = error_of([&] {
                    const json answer = (i % 2 == 0) ? client.status() : client.tree_status();
                    if (!answer.is_object() || answer.empty()) {
                        // An empty answer is no error to the client, so it is turned into one here
                        // and gets reported with the real failures. The -1 keeps it apart from
                        // status 0 and from HTTP statuses.
                        throw ApiError(-1, "empty answer");
                    }
                });
                if (error) {
                    failures[static_cast<std::size_t>(t)] += error->message + "; ";
                }
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (const std::string& failure : failures) {
        EXPECT_EQ(failure, "");
    }

    const std::vector<RecordedRequest> requests = sim.server.requests();
    // Exactly 8 * 12 = 96: fewer would mean a lost call, more a repeated one.
    EXPECT_EQ(requests.size(), static_cast<std::size_t>(THREADS * CALLS));
    std::set<std::string> connections;
    for (const RecordedRequest& request : requests) {
        connections.insert(request.connection);
        EXPECT_EQ(header(request, "authorization"), "Bearer " + *client.token);
    }
    // One connection per concurrent call at most: the handles are reused.
    EXPECT_LE(connections.size(), static_cast<std::size_t>(THREADS));
}

// The idle limit counts each wait for data on its own, the head's bytes included; the whole
// exchange may take longer. A limit of 1 s here stands for the program's 10 s.
TEST_F(ClientTest, IdleLimitTimesEachWaitForData)
{
    struct Case {
        std::string name;
        int head_delay_ms;
        int body_delay_ms;
        int trickle_ms;
        bool ok;
    };
    // In the first row 700 + 700 ms exceeds the limit in total, but neither wait does. In the
    // second the 8 bytes of the body come 300 ms apart, over 2 s in all, and still pass. The last
    // three have a single wait of 1500 ms at different places.
    const Case cases[] = {
        {"a wait before the head and another before the body", 700, 700, 0, true},
        {"a body trickling in, byte by byte", 0, 0, 300, true},
        {"a stall before the head", 1500, 0, 0, false},
        {"a stall between the head and the body", 0, 1500, 0, false},
        {"a stall within the body", 0, 0, 1500, false},
    };
    ClientTestOptions options;
    options.idle_limit_ms = 1000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KorvelClient client(sim.base_url(), sim.token("admin"), options);
        Fault fault = answer_fault("GET", "/api/status", 200, R"({"n": 1})");
        fault.delay_ms = c.head_delay_ms;
        fault.body_delay_ms = c.body_delay_ms;
        fault.trickle_ms = c.trickle_ms;
        sim.server.add_fault(fault);
        json answer;
        const std::optional<ApiError> error = error_of([&] { answer = client.status(); });
        if (c.ok) {
            EXPECT_FALSE(error) << error->message;
            EXPECT_EQ(answer, json({{"n", 1}}));
        } else {
            // The same message wherever the stall occurs: even when the status line has already
            // arrived, the call ends with status 0 and not with 200.
            ASSERT_TRUE(error);
            EXPECT_EQ(error->status, 0);
            EXPECT_EQ(error->message, NO_ANSWER + "inget svar på 1 s");
        }
        sim.server.clear_faults();
    }
}

// A redirect is a failure that names the new address, and the call goes nowhere else: the
// token stays with the address the user gave.
TEST_F(ClientTest, RedirectsFailAndAreNotFollowed)
{
    // A second server that would record a followed redirect. It must not have received anything by
    // the end of the test.
    test::SimFixture other;
    // Replaces the leading "http", 4 characters, and keeps "://", host and port. This needs a base
    // address with plain http.
    const std::string https = "https" + sim.base_url().substr(4);
    const std::string GO_TO = "Servern svarar med en omdirigering till ";
    const std::string ADVICE = ". Ange den adressen som Server-URL.";
    struct Case {
        std::string name;
        int status;
        std::optional<std::string> location; // "{path}" stands for the call's own path
        std::string body;
        std::string message;
    };
    // When the Location ends in the call's own path, the message names only the part before it,
    // which is what belongs in the setting: ".../api/status" is cut back to the server's address.
    // A Location with another path, such as "/login", is named in full. A body, even valid JSON,
    // makes no difference.
    const Case cases[] = {
        {"301 to another host with a body", 301, other.base_url() + "{path}", "<html>Moved</html>",
         GO_TO + other.base_url() + ADVICE},
        {"301 to another host without a body", 301, other.base_url() + "{path}", "",
         GO_TO + other.base_url() + ADVICE},
        {"308 to https with a body", 308, https + "{path}", R"({"problems": []})",
         GO_TO + https + ADVICE},
        {"308 to https without a body", 308, https + "{path}", "", GO_TO + https + ADVICE},
        {"302 to another path", 302, other.base_url() + "/login", "",
         GO_TO + other.base_url() + "/login" + ADVICE},
        {"307 without a Location", 307, std::nullopt, "",
         "Servern svarar med en omdirigering (HTTP 307)."},
    };
    const std::string token = sim.token("admin");
    for (const Case& c : cases) {
        for (const bool login : {false, true}) {
            SCOPED_TRACE(c.name + (login ? ", login" : ", status"));
            const std::string path = login ? "/api/auth/login" : "/api/status";
            Fault fault = answer_fault(login ? "POST" : "GET", path, c.status, c.body);
            if (c.location) {
                std::string location = *c.location;
                // 6 is the length of "{path}". The filled-in path depends on whether this round is
                // a login, which is why the table holds a mark instead.
                if (const std::size_t at = location.find("{path}"); at != std::string::npos) {
                    location.replace(at, 6, path);
                }
                fault.headers.emplace_back("Location", location);
            }
            sim.server.add_fault(fault);
            // The login starts without a token and status with one, and the check below expects
            // either to be unchanged after the redirect.
            const std::optional<std::string> before = login ? std::nullopt : std::optional(token);
            KorvelClient client(sim.base_url(), before);
            const std::optional<ApiError> error = error_of([&] {
                if (login) {
                    client.login("admin", password_of("admin"));
                } else {
                    client.status();
                }
            });
            ASSERT_TRUE(error);
            EXPECT_EQ(error->status, c.status);
            EXPECT_EQ(error->message, c.message);
            EXPECT_EQ(client.token, before);
            // Exactly one request: the client neither tries again nor asks the same server for the
            // new address.
            EXPECT_EQ(sim.server.requests_to(path).size(), 1u);
            sim.server.clear_requests();
            sim.server.clear_faults();
        }
    }
    // Checked after all rounds, so it covers logins as well, whose bodies would have taken the
    // password along.
    EXPECT_TRUE(other.server.requests().empty());
}

// abort() is final: it breaks off the call under way on another thread, and each later call fails
// at once without contacting the server.
TEST_F(ClientTest, AbortEndsTheCallInFlightAndEveryLaterCall)
{
    sim.server.add_fault(delay_fault("GET", "/api/status", 30000));
    KorvelClient client(sim.base_url(), sim.token("admin"));
    sim.server.clear_requests();
    std::optional<ApiError> in_flight;
    std::thread caller([&] { in_flight = error_of([&] { client.status(); }); });
    // The abort must meet a call that has really begun. Once the server has recorded the request,
    // the caller is waiting for an answer held back for 30 s.
    ASSERT_TRUE(test::wait_until([&] { return !sim.server.requests().empty(); }));
    EXPECT_FALSE(client.aborted());
    client.abort();
    // After the abort the call has to return soon, or the test would be held up here; the join
    // also makes `in_flight` readable from this thread.
    caller.join();
    ASSERT_TRUE(in_flight);
    EXPECT_EQ(in_flight->status, 0);
    EXPECT_EQ(in_flight->message, ABORTED);
    EXPECT_TRUE(client.aborted());

    sim.server.clear_requests();
    for (const Operation& op : operations()) {
        SCOPED_TRACE(op.name);
        const std::optional<ApiError> later = error_of([&] { op.call(client); });
        // logout() swallows its failures, so it is the one operation without an error here. The
        // check after the loop still covers it: it sends nothing either.
        if (op.name == "logout") {
            EXPECT_FALSE(later);
            continue;
        }
        ASSERT_TRUE(later);
        EXPECT_EQ(later->status, 0);
        EXPECT_EQ(later->message, ABORTED);
    }
    EXPECT_TRUE(sim.server.requests().empty());
}

#if KORVEL_SIM_TLS
// The certificates are made once for the suite and shared by its tests, which only read them. Each
// test starts its own server, since the certificate and the TLS versions are given as that
// server's options.
class HttpsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { pki = new test::TestPki(); }
    static void TearDownTestSuite()
    {
        delete pki;
        pki = nullptr;
    }
    static test::TestPki* pki;
};

test::TestPki* HttpsTest::pki = nullptr;

// A server limited to old TLS gives a reason that the user can pass on to whoever runs it, instead
// of the general text about a failed handshake.
TEST_F(HttpsTest, AnOldTlsVersionIsNamed)
{
    sim::ServerOptions server_options;
    server_options.cert_file = pki->good.cert_file;
    server_options.key_file = pki->good.key_file;
    server_options.old_tls = true;
    test::SimFixture sim(server_options);
    ClientTestOptions options;
    // The authority is trusted and the certificate good, so the TLS version is the only thing left
    // that can fail.
    options.ca_file = pki->ca_file;
    KorvelClient client(sim.base_url(), sim.token("admin"), options);
    const std::optional<ApiError> error = error_of([&] { client.status(); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->status, 0);
    // The user's reason first, then curl's own text.
    EXPECT_THAT(error->message,
                StartsWith(NO_ANSWER + "servern använder en för gammal TLS-version ("));
    EXPECT_THAT(error->message, HasSubstr("OpenSSL"));
    // The handshake fails before HTTP begins, so neither the request nor its token has been sent.
    EXPECT_TRUE(sim.server.requests().empty());
}

TEST_F(HttpsTest, CertificatesAreVerified)
{
    struct Case {
        std::string name;
        // A pointer to a member, which selects one of the certificates in TestPki. The table
        // thereby stays free of the object itself, and the loop applies it to `pki`.
        test::CertFiles test::TestPki::*cert;
        bool trust_test_authority;
        std::string failure; // part of curl's text; "" for success
    };
    // The good certificate passes only when its authority is trusted. Trusting that authority does
    // not help the self-signed one, which it has not issued, nor one for another host or one that
    // has expired.
    const Case cases[] = {
        {"good", &test::TestPki::good, true, ""},
        {"good, authority not trusted", &test::TestPki::good, false, "SSL certificate problem"},
        {"self-signed", &test::TestPki::self_signed, false, "self-signed certificate"},
        {"self-signed, authority trusted", &test::TestPki::self_signed, true,
         "self-signed certificate"},
        {"wrong host", &test::TestPki::wrong_host, true, "subject name"},
        {"expired", &test::TestPki::expired, true, "certificate has expired"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const test::CertFiles& files = (*pki).*c.cert;
        sim::ServerOptions server_options;
        server_options.cert_file = files.cert_file;
        server_options.key_file = files.key_file;
        test::SimFixture sim(server_options);
        // Makes sure that the server really speaks TLS on the address tested; over plain HTTP the
        // "good" row would succeed without any certificate being checked.
        ASSERT_THAT(sim.base_url(), StartsWith("https://127.0.0.1:"));
        ClientTestOptions options;
        if (c.trust_test_authority) {
            options.ca_file = pki->ca_file;
        }
        KorvelClient client(sim.base_url(), sim.token("admin"), options);
        const std::optional<ApiError> error = error_of([&] { client.status(); });
        if (c.failure.empty()) {
            EXPECT_FALSE(error) << error->message;
            EXPECT_EQ(sim.server.requests_to("/api/status").size(), 1u);
        } else {
            ASSERT_TRUE(error);
            EXPECT_EQ(error->status, 0);
            EXPECT_THAT(error->message, StartsWith(NO_ANSWER));
            EXPECT_THAT(error->message, HasSubstr(c.failure));
            // A refused certificate must stop the call before the request, so that the token does
            // not reach a server whose identity was not established.
            EXPECT_TRUE(sim.server.requests().empty());
        }
    }
}
#else
TEST(HttpsTest, Skipped)
{
    GTEST_SKIP() << test::NO_HTTPS;
}
#endif

} // namespace
} // namespace korvel
