// korvel-sim over real HTTP on 127.0.0.1, driven with libcurl as the program's client drives it.

#include <atomic>
#include <chrono>
#include <cstdio>
#include <future>
#include <set>
#include <string>
#include <thread>

#ifdef _WIN32
#include <process.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <curl/curl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "server/sim.h"
#include "support/sim_fixture.h"
#if KORVEL_SIM_TLS
#include "support/pki.h"
#endif

namespace korvel::sim {
namespace {

using nlohmann::json;
using ::testing::Contains;
using ::testing::Each;
using ::testing::HasSubstr;

// What one call brought back. code tells whether the transfer itself worked and status what the
// server answered; status stays 0 when no response came at all. value() parses the body anew each
// time and throws when it isn't JSON.
struct Answer {
    CURLcode code = CURLE_OK;
    long status = 0;
    std::string body;
    std::string headers;
    json value() const { return json::parse(body); }
};

// One curl handle: keeps its connection and its cookies between calls, as the client does.
class Http {
public:
    explicit Http(std::string base) : base_(std::move(base)), handle_(curl_easy_init())
    {
        // Keeps curl from using signals for its timeouts, which matters in a process that runs
        // several threads, as the server and the tests here do.
        curl_easy_setopt(handle_, CURLOPT_NOSIGNAL, 1L);
        // Setting this option turns on curl's cookie engine, so a cookie from one answer goes out
        // with the next request.
        curl_easy_setopt(handle_, CURLOPT_COOKIEFILE, "");
        // Limits each transfer as a whole to 30 seconds, so a server that never answers fails a
        // test and doesn't hang it.
        curl_easy_setopt(handle_, CURLOPT_TIMEOUT, 30L);
    }
    ~Http() { curl_easy_cleanup(handle_); }
    // The handle has one owner; a copy would clean it up a second time.
    Http(const Http&) = delete;
    Http& operator=(const Http&) = delete;

    void set_token(std::string token) { token_ = std::move(token); }
    // Makes curl give up when the transfer stays below 1 byte a second for this many seconds. The
    // setting stays on the handle for all later calls.
    void fail_when_silent_for_s(long seconds)
    {
        curl_easy_setopt(handle_, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(handle_, CURLOPT_LOW_SPEED_TIME, seconds);
    }
    // Checks the server's certificate against this authority file in place of the default one.
    // Verification itself stays on, as curl has it by default.
    void trust(const std::string& ca_file)
    {
        curl_easy_setopt(handle_, CURLOPT_CAINFO, ca_file.c_str());
    }

    Answer get(const std::string& target) { return call("GET", target, nullptr, ""); }
    // Hands on a pointer even when the body is empty. call() tells a POST from a GET by that
    // pointer and not by the length, so an empty POST is still sent as one.
    Answer post(const std::string& target, const std::string& body = "",
                const std::string& type = "")
    {
        return call("POST", target, &body, type);
    }
    // Keeps the token of a successful login for later calls. After a refused login the token held
    // before stays in use.
    Answer login(const std::string& user, const std::string& password)
    {
        Answer answer =
            post("/api/auth/login",
                 json{{"username", user}, {"password", password}, {"client", "test"}}.dump(),
                 "application/json");
        if (answer.status == 200) {
            token_ = answer.value()["token"].get<std::string>();
        }
        return answer;
    }

private:
    // Takes both body and header data, since both options are given a string to append to. curl
    // may call it many times for one answer, and any return value other than the number of bytes
    // offered makes it abort the transfer.
    static std::size_t collect(char* data, std::size_t size, std::size_t count, void* out)
    {
        static_cast<std::string*>(out)->append(data, size * count);
        return size * count;
    }

    // Performs one request on the shared handle. Options stay set from call to call, so whatever
    // can differ between two requests is set again here each time. A failed transfer is reported
    // in code and not thrown, which lets tests expect particular curl errors.
    Answer call(const char* method, const std::string& target, const std::string* body,
                const std::string& type)
    {
        Answer answer;
        curl_slist* headers = nullptr;
        if (!token_.empty()) {
            headers = curl_slist_append(headers, ("Authorization: Bearer " + token_).c_str());
        }
        // With an empty type the header has no value, which tells curl to leave it out. Otherwise
        // curl would add its default form type to a POST.
        headers = curl_slist_append(headers, ("Content-Type: " + type).c_str());
        const std::string url = base_ + target;
        curl_easy_setopt(handle_, CURLOPT_URL, url.c_str());
        curl_easy_setopt(handle_, CURLOPT_HTTPHEADER, headers);
        curl_easy_setopt(handle_, CURLOPT_WRITEFUNCTION, &collect);
        // Points into the local answer, which is good for this transfer; the next call sets its
        // own target before it starts.
        curl_easy_setopt(handle_, CURLOPT_WRITEDATA, &answer.body);
        curl_easy_setopt(handle_, CURLOPT_HEADERFUNCTION, &collect);
        curl_easy_setopt(handle_, CURLOPT_HEADERDATA, &answer.headers);
        if (body) {
            curl_easy_setopt(handle_, CURLOPT_POST, 1L);
            // curl keeps this pointer and copies nothing, so the body must live until the transfer
            // ends; it belongs to the caller, who waits. The explicit size stops curl from
            // measuring the body as a C string.
            curl_easy_setopt(handle_, CURLOPT_POSTFIELDS, body->c_str());
            curl_easy_setopt(handle_, CURLOPT_POSTFIELDSIZE, static_cast<long>(body->size()));
        } else {
            // Puts the handle back to a request without a body after an earlier POST.
            curl_easy_setopt(handle_, CURLOPT_HTTPGET, 1L);
        }
        // Replaces just the method word in the request line. It persists like the other options,
        // so it must be set for a GET as well.
        curl_easy_setopt(handle_, CURLOPT_CUSTOMREQUEST, method);
        answer.code = curl_easy_perform(handle_);
        curl_easy_getinfo(handle_, CURLINFO_RESPONSE_CODE, &answer.status);
        // curl uses the header list without copying it, so it can't be freed before
        // curl_easy_perform() has returned.
        curl_slist_free_all(headers);
        return answer;
    }

    std::string base_;
    std::string token_;
    CURL* handle_;
};

// Gives each test its own running server and a client logged in as operator. Tests reach the
// simulation two ways: over HTTP through http, as the program would, and directly through server,
// to set up a state or to see what really happened inside. Since nothing is shared between tests,
// they may change the estate, stop the server or leave faults behind.
class SimTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        server.start();
        http = std::make_unique<Http>(server.base_url());
        // A fatal failure in SetUp() keeps the test body from running, so the tests can count on a
        // valid token.
        ASSERT_EQ(http->login("operator", "operator-demo").status, 200);
    }

    json tree() { return http->get("/api/tree/status").value(); }

    // The first record of `list` whose members hold `pred`.
    template <typename Pred>
    static json first(const json& list, Pred pred)
    {
        for (const json& item : list) {
            if (pred(item)) {
                return item;
            }
        }
        // The ASSERT macros need a function returning void, so this marks the test failed and lets
        // it go on with an empty object.
        ADD_FAILURE() << "no such record";
        return json::object();
    }

    static json by_id(const json& list, const char* member, std::int64_t id)
    {
        // value() gives -1 for a record without the member, where a lookup by at() would throw, so
        // such records are simply passed over.
        return first(list,
                     [&](const json& item) { return item.value(member, std::int64_t{-1}) == id; });
    }

    // Declared before http and therefore destroyed after it: the client closes its connection
    // while the server still exists.
    Server server;
    std::unique_ptr<Http> http;
};

TEST_F(SimTest, LoginAnswersUserTokenAndVersionUntilTheTokenIsRevoked)
{
    // A client of its own, so revoking its token leaves the fixture's login alone.
    Http admin(server.base_url());
    const Answer login = admin.login("admin", "admin-demo");
    ASSERT_EQ(login.status, 200);
    EXPECT_EQ(login.value()["user"], (json{{"username", "admin"}, {"roles", {"admin"}}}));
    EXPECT_EQ(login.value()["server_version"], KORVEL_VERSION);
    EXPECT_THAT(login.headers, HasSubstr("Content-Type: application/json"));

    const Answer me = admin.get("/api/auth/me");
    ASSERT_EQ(me.status, 200);
    EXPECT_EQ(me.value()["user"]["username"], "admin");
    EXPECT_FALSE(me.value().contains("token"));

    // Revokes behind the client's back. The client goes on sending the old token, and the answer
    // has to change from 200 to 401.
    server.revoke_token(login.value()["token"].get<std::string>());
    const Answer revoked = admin.get("/api/auth/me");
    EXPECT_EQ(revoked.status, 401);
    EXPECT_EQ(revoked.value(), (json{{"error", "Ogiltig eller återkallad token"}}));

    // A token issued by the test works like one from a login; logout revokes it.
    admin.set_token(server.issue_token("viewer"));
    EXPECT_EQ(admin.get("/api/auth/me").value()["user"]["roles"], json({"viewer"}));
    EXPECT_EQ(admin.post("/api/auth/logout").status, 200);
    EXPECT_EQ(admin.get("/api/status").status, 401);
}

TEST_F(SimTest, LoginRefusesWrongCredentialsAndMalformedBodies)
{
    struct Case {
        std::string body;
        std::string type;
        long status;
    };
    // 401 is for a well-formed login that doesn't match, 400 for a body that can't be read as one:
    // a missing password, a number for a password, an array, a form, and text that isn't JSON.
    const Case cases[] = {
        {R"({"username":"admin","password":"fel","client":""})", "application/json", 401},
        {R"({"username":"ingen","password":"admin-demo","client":""})", "application/json", 401},
        {R"({"username":"admin"})", "application/json", 400},
        {R"({"username":"admin","password":7})", "application/json", 400},
        {R"(["admin","admin-demo"])", "application/json", 400},
        {"username=admin&password=admin-demo", "application/x-www-form-urlencoded", 400},
        {"{inte json", "application/json", 400},
    };
    for (const Case& c : cases) {
        // A new client for each case, so no token or cookie from another case goes along.
        Http anonymous(server.base_url());
        const Answer answer = anonymous.post("/api/auth/login", c.body, c.type);
        EXPECT_EQ(answer.status, c.status) << c.body;
        // value() throws on a body that isn't JSON. Caught here, that names the case and ends the
        // test cleanly.
        ASSERT_NO_THROW(answer.value()) << c.body;
        EXPECT_TRUE(answer.value()["error"].is_string()) << c.body;
        if (c.status == 401) {
            // Wrong password and unknown user get the same text, so the answer doesn't tell which
            // of the two was wrong.
            EXPECT_EQ(answer.value()["error"], "Fel användarnamn eller lösenord");
        }
    }
}

TEST_F(SimTest, EveryApiRouteNeedsALiveBearerTokenAndUnknownRoutesAre404)
{
    const char* targets[] = {"/api/auth/me",     "/api/status",
                             "/api/tree/status", "/api/alarmlog?page=1&limit=100",
                             "/api/dnd",         "/api/hosts/1/plugins/1/metrics"};
    // A missing token and one that was never issued must be refused alike, on each of these
    // routes.
    for (const std::string token : {"", "kv_ingen-sadan"}) {
        Http stranger(server.base_url());
        stranger.set_token(token);
        for (const char* target : targets) {
            const Answer answer = stranger.get(target);
            EXPECT_EQ(answer.status, 401) << target;
            EXPECT_EQ(answer.value()["error"], "Ogiltig eller återkallad token") << target;
        }
    }
    // Asked with the fixture's valid token, so a 404 can't be hidden behind a 401. The list
    // includes a host id that isn't a number and a known route with a slash added, which doesn't
    // count as the same route.
    for (const char* target :
         {"/api/finns-inte", "/", "/api/hosts/-/plugins/1/metrics", "/api/status/"}) {
        const Answer answer = http->get(target);
        EXPECT_EQ(answer.status, 404) << target;
        EXPECT_EQ(answer.value()["error"], "Hittades inte") << target;
    }
}

TEST_F(SimTest, RecordsRawRequestsAndWhichConnectionCarriedThem)
{
    // Drops the login made by SetUp(), so the requests below can be counted from 0.
    server.clear_requests();
    http->get("/api/alarmlog?page=2&limit=100&q=core+sw%2F1");
    http->post("/api/dnd", "scope=host&host_id=5&reason=Byte+av+fl%C3%A4kt",
               "application/x-www-form-urlencoded");
    http->get("/api/status");
    Http other(server.base_url());
    // This client has no token and is refused, but its request is recorded all the same.
    other.get("/api/status");

    const std::vector<RecordedRequest> requests = server.requests();
    // Fatal, since the lines below index into the list.
    ASSERT_EQ(requests.size(), 4U);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].path, "/api/alarmlog");
    EXPECT_TRUE(requests[0].has_query);
    // The query is kept as sent, with "+" and "%2F" not decoded.
    EXPECT_EQ(requests[0].query, "page=2&limit=100&q=core+sw%2F1");
    EXPECT_EQ(requests[1].body, "scope=host&host_id=5&reason=Byte+av+fl%C3%A4kt");
    EXPECT_EQ(requests[1].headers.find("content-type")->second,
              "application/x-www-form-urlencoded");
    EXPECT_THAT(requests[1].headers.find("authorization")->second, HasSubstr("Bearer kv_"));
    // has_query is separate from the text, so a target with no "?" can be told from one where
    // nothing follows it.
    EXPECT_FALSE(requests[2].has_query);
    EXPECT_EQ(requests[2].query, "");
    // One kept-alive connection for the first client, another one for the second.
    EXPECT_EQ(requests[0].connection, requests[2].connection);
    EXPECT_NE(requests[0].connection, requests[3].connection);
    EXPECT_EQ(server.requests_to("/api/status").size(), 2U);
    // The form's "+" is a space, so the session carries the decoded reason.
    EXPECT_EQ(server.dnd_sessions().back()["reason"], "Byte av fläkt");
}

TEST_F(SimTest, CookieSetAtLoginComesBackAndIsRecorded)
{
    Http client(server.base_url());
    const Answer login = client.login("viewer", "viewer-demo");
    EXPECT_THAT(login.headers, HasSubstr("Set-Cookie: korvel_session="));
    EXPECT_THAT(login.headers, HasSubstr("; Path=/; HttpOnly"));
    client.get("/api/status");
    // The login went to another path, so the last record here is the request made after the cookie
    // was set.
    const RecordedRequest last = server.requests_to("/api/status").back();
    ASSERT_EQ(last.headers.count("cookie"), 1U);
    EXPECT_THAT(last.headers.find("cookie")->second, HasSubstr("korvel_session="));
}

TEST_F(SimTest, FaultKindsAnswerAsTold)
{
    // One fault with what curl must then report. code is the transfer's result and status the HTTP
    // status, which a broken transfer may still have received.
    struct Case {
        const char* name;
        Fault fault;
        CURLcode code;
        long status;
        std::string body;
        std::string header; // expected among the answer's headers
    };
    // The first case names no method and must still match a GET. The last two break the connection
    // at different points: a cut-off answer has delivered its 200 before the body ends short,
    // while a closed one delivers nothing, so the status stays 0.
    const Case cases[] = {
        {"json error",
         {.path = "/api/status",
          .kind = FaultKind::Status,
          .status = 500,
          .body = R"({"error":"Databasen svarar inte"})"},
         CURLE_OK,
         500,
         R"({"error":"Databasen svarar inte"})",
         "Content-Type: application/json"},
        {"html page",
         {.method = "GET",
          .path = "/api/status",
          .kind = FaultKind::Status,
          .status = 404,
          .body = "<html><body>Not Found</body></html>",
          .content_type = "text/html"},
         CURLE_OK,
         404,
         "<html><body>Not Found</body></html>",
         "Content-Type: text/html"},
        {"empty",
         {.method = "GET",
          .path = "/api/status",
          .kind = FaultKind::Status,
          .status = 204,
          .content_type = ""},
         CURLE_OK,
         204,
         "",
         ""},
        {"invalid json",
         {.method = "GET", .path = "/api/status", .kind = FaultKind::InvalidJson},
         CURLE_OK,
         200,
         "",
         ""},
        {"cut off",
         {.method = "GET", .path = "/api/tree/status", .kind = FaultKind::CutOff},
         CURLE_PARTIAL_FILE,
         200,
         "",
         ""},
        {"close",
         {.method = "GET", .path = "/api/status", .kind = FaultKind::Close},
         CURLE_GOT_NOTHING,
         0,
         "",
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.add_fault(c.fault);
        // A fresh connection: on a reused one curl itself retries a request whose connection died.
        Http client(server.base_url());
        // Issuing a token directly saves a login, so the faulted request is the first one on this
        // connection.
        client.set_token(server.issue_token("viewer"));
        const Answer answer = client.get(c.fault.path);
        EXPECT_EQ(answer.code, c.code) << curl_easy_strerror(answer.code);
        EXPECT_EQ(answer.status, c.status);
        // Body and header are compared for status faults alone. For the other kinds the table
        // leaves them blank, as it has no expected text to give.
        if (c.fault.kind == FaultKind::Status) {
            EXPECT_EQ(answer.body, c.body);
            EXPECT_THAT(answer.headers, HasSubstr(c.header));
        }
        if (c.fault.kind == FaultKind::InvalidJson) {
            EXPECT_FALSE(answer.body.empty());
            // accept() tests for valid JSON and returns false where parse() would throw.
            EXPECT_FALSE(json::accept(answer.body));
        }
        // Each fault was for one request: the next one is answered normally.
        const Answer next = http->get(c.fault.path);
        EXPECT_EQ(next.status, 200);
        EXPECT_TRUE(json::accept(next.body));
    }
}

TEST_F(SimTest, FaultsMatchMethodPathAndQueryOnceOrUntilCleared)
{
    server.add_fault(
        {.method = "POST", .path = "/api/status", .kind = FaultKind::Status, .status = 503});
    EXPECT_EQ(http->get("/api/status").status, 200) << "method differs";
    // The fault for POST never matched and would otherwise still be waiting.
    server.clear_faults();

    // No status is given, and the requests below expect 500, so that is what a status fault
    // answers unless told otherwise. With once off, the same request fails twice in a row and goes
    // on failing until the faults are cleared.
    server.add_fault({.path = "/api/alarmlog",
                      .query = "page=2&limit=100",
                      .kind = FaultKind::Status,
                      .once = false});
    EXPECT_EQ(http->get("/api/alarmlog?page=1&limit=100").status, 200) << "query differs";
    EXPECT_EQ(http->get("/api/alarmlog?page=2&limit=100").status, 500);
    EXPECT_EQ(http->get("/api/alarmlog?page=2&limit=100").status, 500);
    server.clear_faults();
    EXPECT_EQ(http->get("/api/alarmlog?page=2&limit=100").status, 200);
}

TEST_F(SimTest, DelayedAnswerComesLateWithoutHoldingOthers)
{
    server.add_fault(
        {.method = "GET", .path = "/api/status", .kind = FaultKind::Delay, .delay_ms = 300});
    // The steady clock can't be set back or forward, so the measured time is a true lower bound.
    const auto begin = std::chrono::steady_clock::now();
    const Answer late = http->get("/api/status");
    EXPECT_GE(std::chrono::steady_clock::now() - begin, std::chrono::milliseconds{300});
    EXPECT_EQ(late.status, 200);
    EXPECT_EQ(late.value()["status"].is_string(), true);

    // A long delay holds only its own connection, and stopping the server cuts it short.
    server.add_fault({.method = "GET",
                      .path = "/api/tree/status",
                      .kind = FaultKind::Delay,
                      .delay_ms = 120000});
    // Fetched before the second thread starts, so that thread needn't ask the server for its
    // address while this one is about to stop it.
    const std::string base = server.base_url();
    std::atomic<bool> delayed_done{false};
    // Runs the slow request on its own thread with its own Http, as a curl handle must not be used
    // by two threads at once. If an assertion below ends the test early, the future's destructor
    // still waits for this thread, so the locals it refers to stay alive.
    auto delayed = std::async(std::launch::async, [&] {
        Http client(base);
        client.set_token(server.issue_token("viewer"));
        const Answer answer = client.get("/api/tree/status");
        delayed_done = true;
        return answer;
    });
    // Waits until the server has recorded the request, which shows that the delay is under way.
    // The ten-second limit keeps a lost request from spinning here for good.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds{10};
    while (server.requests_to("/api/tree/status").empty()
           && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::yield();
    }
    ASSERT_FALSE(server.requests_to("/api/tree/status").empty());
    EXPECT_EQ(http->get("/api/status").status, 200);
    // The quick request has been answered while the slow one is still held, so the delay didn't
    // block the server.
    EXPECT_FALSE(delayed_done);

    const auto stopping = std::chrono::steady_clock::now();
    server.stop();
    delayed.wait();
    // The limit sits between two times: the delay is 120 seconds and curl gives up by itself after
    // 30. Finishing within 20 therefore means that stop() ended the request, not the client's own
    // timeout.
    EXPECT_LT(std::chrono::steady_clock::now() - stopping, std::chrono::seconds{20});
    EXPECT_FALSE(server.running());
}

TEST_F(SimTest, StopsWithIdleKeptAliveConnectionsAndStartsAgainOnTheSamePort)
{
    const int port = server.port();
    ASSERT_GT(port, 0);
    EXPECT_EQ(http->get("/api/status").status, 200); // the connection stays open, idle
    server.stop();
    EXPECT_FALSE(server.running());
    // The same client fails now, as neither its kept connection nor a new one finds a server.
    EXPECT_NE(http->get("/api/status").code, CURLE_OK);

    // The port must stay the same, because http was built with the old address and is used again
    // below without a new login.
    server.start();
    EXPECT_TRUE(server.running());
    EXPECT_EQ(server.port(), port);
    EXPECT_EQ(http->get("/api/status").status, 200) << "tokens outlive a restart";
    server.stop();
    // A second stop in a row must do nothing.
    server.stop();
}

// A stalled call: the head at once, the body spread over the stall, never idle for long.
TEST_F(SimTest, StalledAnswerTakesItsTimeWithoutFallingSilent)
{
    server.add_fault(
        {.method = "GET", .path = "/api/status", .kind = FaultKind::Delay, .stall_ms = 1500});
    // Gives up after one silent second, while the answer takes one and a half. Waiting 1.5 seconds
    // and then sending everything would trip this, so bytes must keep coming during the stall.
    http->fail_when_silent_for_s(1);
    const auto begin = std::chrono::steady_clock::now();
    const Answer stalled = http->get("/api/status");
    // 100 ms less than the stall, to leave room for coarse timers.
    EXPECT_GE(std::chrono::steady_clock::now() - begin, std::chrono::milliseconds{1400});
    ASSERT_EQ(stalled.code, CURLE_OK);
    EXPECT_EQ(stalled.value()["status"].is_string(), true);
}

// Tokens in a file outlive the process; a server without the file forgets them.
TEST(SimTokenFileTest, TokensOutliveARestartOfTheProcess)
{
    // The process id keeps test runs at the same time from sharing a file, and the remove() below
    // clears what an earlier run with the same id may have left.
    const std::string file = testing::TempDir() + "sim-tokens-" + std::to_string(::getpid());
    std::remove(file.c_str());
    std::string token;
    int port = 0;
    {
        // The inner block ends this server's life before the next one starts, which frees the port
        // and leaves the token in the file alone.
        Server first({.token_file = file});
        first.start();
        port = first.port();
        Http http(first.base_url());
        const Answer login = http.login("operator", "operator-demo");
        ASSERT_EQ(login.status, 200);
        token = login.value()["token"].get<std::string>();
    }
#ifdef _WIN32
    // Prints a note where GTEST_SKIP() would leave the test, since the checks after this block
    // apply on Windows too.
    std::puts("skipped: the token file's mode 0600 (on Windows it takes its folder's access list)");
#else
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    // The mask leaves the permission bits and drops the file type. 0600 means that the owner alone
    // can read and write the tokens.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
#endif

    // Both rounds use the first server's port and the same token, so the token file is the one
    // thing that differs between 200 and 401.
    for (const bool kept : {true, false}) {
        Server again({.port = port, .token_file = kept ? file : ""});
        again.start();
        Http http(again.base_url());
        http.set_token(token);
        EXPECT_EQ(http.get("/api/auth/me").status, kept ? 200 : 401) << kept;
    }
    // This server is never started: revoking has to reach the file without it. The next server,
    // made afterwards from the same file, must then refuse the token.
    Server revoking({.token_file = file});
    revoking.revoke_all_tokens();
    Server after({.token_file = file});
    after.start();
    Http http(after.base_url());
    http.set_token(token);
    EXPECT_EQ(http.get("/api/auth/me").status, 401);
    std::remove(file.c_str());
}

// An outage takes the same hosts down for the same share: all their checks critical, hard and
// unacknowledged, the other hosts as they were.
TEST_F(SimTest, TakingHostsDownTurnsAllTheirChecksCritical)
{
    // Never started either, since estate() and take_down_hosts() work without HTTP. The fixture's
    // own server is too small to judge a share by.
    Server big({.hosts = 400});
    const json before = big.estate();
    big.take_down_hosts(10);
    const json after = big.estate();
    std::set<std::int64_t> down;
    // Compares by position, which relies on the outage leaving the order of the checks as it was.
    for (std::size_t i = 0; i < after["plugins"].size(); ++i) {
        const json& check = after["plugins"][i];
        if (check != before["plugins"][i]) {
            EXPECT_EQ(check["status"], "critical");
            EXPECT_EQ(check["hard"], true);
            EXPECT_EQ(check["acknowledged"], false);
            down.insert(check["host_id"].get<std::int64_t>());
        }
    }
    // 10 percent of 400 hosts is 40. The bounds accept 21 to 59, so the pick needn't hit the share
    // exactly.
    EXPECT_GT(down.size(), 20u);
    EXPECT_LT(down.size(), 60u);
    // A second pass is needed because the first saw only checks that changed. A host that is down
    // must have no check left in another state, whether it changed or not.
    for (const json& check : after["plugins"]) {
        if (down.contains(check["host_id"].get<std::int64_t>())) {
            EXPECT_EQ(check["status"], "critical");
        }
    }
    // A second server with the same options must pick the same hosts, which makes an outage
    // repeatable between runs.
    Server same({.hosts = 400});
    same.take_down_hosts(10);
    EXPECT_EQ(same.estate(), after);
}

TEST(SimEstateTest, DemoEstateShowsEveryShapeTheClientMustRead)
{
    Server server;
    const json estate = server.estate();
    std::set<std::string> words;
    for (const char* list : {"groups", "hosts", "plugins", "ports"}) {
        for (const json& record : estate[list]) {
            words.insert(record["status"].get<std::string>());
        }
    }
    // Compared as whole sets: a missing word fails, and so does a word outside these eight. The
    // words are gathered over all four lists, so no single list has to show them all.
    EXPECT_EQ(words, (std::set<std::string>{"ok", "warning", "critical", "unknown", "pending",
                                            "stale", "ignored", "none"}));

    std::set<std::int64_t> group_ids;
    for (const json& group : estate["groups"]) {
        group_ids.insert(group["id"].get<std::int64_t>());
    }
    // True for an id that names no group in the estate. Null isn't an integer and so doesn't
    // count: a host without a group and a host whose group is missing are two different shapes.
    auto names_missing = [&](const json& id) {
        return id.is_number_integer() && !group_ids.contains(id.get<std::int64_t>());
    };
    bool nested = false;
    bool orphan_group = false;
    for (const json& group : estate["groups"]) {
        nested = nested
                 || (group["parent_id"].is_number_integer()
                     && group_ids.contains(group["parent_id"].get<std::int64_t>()));
        orphan_group = orphan_group || names_missing(group["parent_id"]);
    }
    EXPECT_TRUE(nested);
    EXPECT_TRUE(orphan_group);
    bool ungrouped = false;
    bool orphan_host = false;
    for (const json& host : estate["hosts"]) {
        ungrouped = ungrouped || host["group_id"].is_null();
        orphan_host = orphan_host || names_missing(host["group_id"]);
    }
    EXPECT_TRUE(ungrouped);
    EXPECT_TRUE(orphan_host);

    // These flags build up over checks and ports together, so each shape has to turn up at least
    // once somewhere in the two lists.
    bool soft = false;
    bool hard_problem = false;
    bool acknowledged = false;
    bool silenced = false;
    bool suppressed = false;
    for (const char* list : {"plugins", "ports"}) {
        for (const json& check : estate[list]) {
            const std::string status = check["status"];
            const bool problem = status == "warning" || status == "critical";
            // Soft means a problem that isn't hard yet and has failed fewer times than
            // max_attempts, for example 1 of 3.
            soft = soft
                   || (problem && check["hard"] == false
                       && check["consecutive_failures"] < check["max_attempts"]);
            hard_problem = hard_problem || (problem && check["hard"] == true);
            acknowledged =
                acknowledged
                || (check["acknowledged"] == true && check["acknowledged_by_name"].is_string());
            silenced = silenced || check["dnd"] == true;
            suppressed = suppressed || check["suppressed_reason"].is_string();
        }
    }
    EXPECT_TRUE(soft && hard_problem && acknowledged && silenced && suppressed);
    EXPECT_FALSE(estate["ports"].empty());

    // The seed decides everything.
    EXPECT_EQ(Server(ServerOptions{}).estate(), estate);
    // Everything but the seed is left at its default, so a difference in the estate comes from the
    // seed alone.
    ServerOptions other;
    other.seed = 2;
    EXPECT_NE(Server(other).estate(), estate);
}

TEST(SimEstateTest, EstatesOfAnySizeBuildAndAdvance)
{
    struct Size {
        int hosts;
        int checks;
        int ports;
    };
    // Starts from an estate with nothing in it. Building and advancing must both cope with no
    // hosts, with hosts that have no checks, and with no ports.
    for (const Size size :
         {Size{0, 0, 0}, Size{1, 0, 0}, Size{3, 1, 0}, Size{7, 2, 1}, Size{40, 12, 50}}) {
        ServerOptions options;
        options.hosts = size.hosts;
        options.checks_per_host = size.checks;
        options.ports_per_switch = size.ports;
        Server server(options);
        server.advance();
        const json estate = server.estate();
        SCOPED_TRACE(size.hosts);
        EXPECT_EQ(estate["hosts"].size(), static_cast<std::size_t>(size.hosts));
        // A set drops repeated pairs, so an equal size means that no two checks share both host
        // and plugin id.
        std::set<std::pair<std::int64_t, std::int64_t>> plugin_keys;
        for (const json& plugin : estate["plugins"]) {
            plugin_keys.insert(
                {plugin["host_id"].get<std::int64_t>(), plugin["plugin_id"].get<std::int64_t>()});
        }
        EXPECT_EQ(plugin_keys.size(), estate["plugins"].size()) << "ids name one check each";
        // The log must be empty exactly when there is nothing that could raise an alarm: one host
        // without checks or ports gives an empty log, three hosts with one check each don't.
        EXPECT_EQ(server.alarm_log().empty(), estate["plugins"].empty() && estate["ports"].empty());
    }
}

TEST_F(SimTest, StatusPayloadCountsAndListsProblemsOfTheEstate)
{
    const json status = http->get("/api/status").value();
    const json estate = server.estate();
    // The time in the answer is compared with one asked for later, so the simulated clock has to
    // stand still between the two.
    EXPECT_EQ(status["server_time"], server.server_time());
    EXPECT_EQ(status["server_version"], KORVEL_VERSION);
    EXPECT_EQ(status["status"], "critical");
    const std::size_t total = estate["plugins"].size() + estate["ports"].size();
    EXPECT_EQ(status["summary"]["total"], total);
    std::size_t alarming = 0;
    for (const char* list : {"plugins", "ports"}) {
        for (const json& check : estate[list]) {
            const std::string word = check["status"];
            // Adds 1 for each check whose status belongs in the problem list. Unknown and stale
            // count as well as warning and critical; pending and ignored don't.
            alarming +=
                word == "warning" || word == "critical" || word == "unknown" || word == "stale";
        }
    }
    EXPECT_EQ(status["problems"].size(), alarming);
    for (const json& problem : status["problems"]) {
        // Comparing the two null tests for inequality demands that exactly one id is set: a
        // problem is either a check or a port, never both or neither.
        EXPECT_NE(problem["plugin_id"].is_null(), problem["port_id"].is_null()) << problem;
        EXPECT_TRUE(problem["host_name"].is_string() && problem["hard"].is_boolean()) << problem;
    }
}

TEST_F(SimTest, AcknowledgeAndDndShowInTheNextTree)
{
    const json before = tree();
    // Picks a check that is neither acknowledged nor silenced, so each flag seen later was set by
    // this test. The lookups further down go by plugin_id alone and thus count on no other host's
    // check sharing that id.
    const json target = first(before["plugins"], [](const json& p) {
        return p["status"] == "critical" && p["acknowledged"] == false && p["dnd"] == false;
    });
    const auto host_id = target["host_id"].get<std::int64_t>();
    const auto plugin_id = target["plugin_id"].get<std::int64_t>();
    const std::string path =
        "/api/hosts/" + std::to_string(host_id) + "/plugins/" + std::to_string(plugin_id);

    ASSERT_EQ(
        http->post(path + "/acknowledge", R"({"comment":"Tittar"})", "application/json").status,
        200);
    json after = tree();
    const json acked =
        first(after["plugins"], [&](const json& p) { return p["plugin_id"] == plugin_id; });
    EXPECT_EQ(acked["acknowledged"], true);
    EXPECT_EQ(acked["acknowledged_by_name"], "operator");
    EXPECT_EQ(acked["handled"], true);
    // The acknowledgement must roll up from the check to its host and on to the host's group.
    const json host = by_id(after["hosts"], "id", host_id);
    EXPECT_EQ(host["has_acked"], true);
    // Checks the group if the host has one in the list. For a host without a listed group the loop
    // finds nothing to compare.
    for (const json& group : after["groups"]) {
        if (group["id"] == host["group_id"]) {
            EXPECT_EQ(group["has_acked"], true);
        }
    }
    // cleared_at is null while an alarm is still going on, so this finds the open row and not an
    // older one of the same check.
    const json row = first(server.alarm_log(), [&](const json& r) {
        return r["plugin_id"] == plugin_id && r["cleared_at"].is_null();
    });
    EXPECT_EQ(row["ack_comment"], "Tittar");

    ASSERT_EQ(http->post(path + "/acknowledge/clear", "", "").status, 200);
    EXPECT_EQ(first(tree()["plugins"],
                    [&](const json& p) { return p["plugin_id"] == plugin_id; })["acknowledged"],
              false);

    // Do-not-disturb on the whole host silences each of its checks until it is cancelled.
    const std::string form =
        "scope=host&host_id=" + std::to_string(host_id) + "&minutes=60&reason=Service";
    const Answer created = http->post("/api/dnd", form, "application/x-www-form-urlencoded");
    ASSERT_EQ(created.status, 200) << created.body;
    after = tree();
    EXPECT_EQ(by_id(after["hosts"], "id", host_id)["dnd"], true);
    // Silencing alone makes a host count as handled, though the acknowledgement has been cleared
    // by now.
    EXPECT_EQ(by_id(after["hosts"], "id", host_id)["handled"], true);
    for (const json& plugin : after["plugins"]) {
        if (plugin["host_id"] == host_id) {
            EXPECT_EQ(plugin["dnd"], true);
        }
    }
    const json sessions = http->get("/api/dnd").value()["sessions"];
    // Found by its reason, since the demo estate may have other sessions.
    const json session = first(sessions, [](const json& s) { return s["reason"] == "Service"; });
    EXPECT_EQ(session["scope"], "host");
    EXPECT_EQ(session["minutes"], 60);
    EXPECT_EQ(session["created_by"], "operator");

    ASSERT_EQ(
        http->post("/api/dnd/" + std::to_string(session["id"].get<std::int64_t>()) + "/cancel")
            .status,
        200);
    after = tree();
    EXPECT_EQ(by_id(after["hosts"], "id", host_id)["dnd"], false);
    // The check wasn't silenced at the start, so cancelling the session must bring it back to
    // false.
    EXPECT_EQ(
        first(after["plugins"], [&](const json& p) { return p["plugin_id"] == plugin_id; })["dnd"],
        false);

    // A port is acknowledged by its id alone.
    const json port =
        first(before["ports"], [](const json& p) { return p["acknowledged"] == false; });
    const std::string port_path =
        "/api/switch-ports/" + std::to_string(port["port_id"].get<std::int64_t>());
    ASSERT_EQ(http->post(port_path + "/acknowledge", "{}", "application/json").status, 200);
    EXPECT_EQ(first(tree()["ports"],
                    [&](const json& p) { return p["port_id"] == port["port_id"]; })["acknowledged"],
              true);
}

TEST_F(SimTest, OperatorActionsRefuseViewersBadBodiesAndUnknownTargets)
{
    // A check that exists, so the first two cases fail because of their bodies and not their
    // target.
    const json plugin = server.estate()["plugins"][0];
    const std::string path = "/api/hosts/" + std::to_string(plugin["host_id"].get<std::int64_t>())
                             + "/plugins/"
                             + std::to_string(plugin["plugin_id"].get<std::int64_t>());
    struct Case {
        std::string target;
        std::string body;
        std::string type;
        long status;
    };
    // 404 is for a well-formed request about something that doesn't exist, 400 for one that can't
    // be understood: no JSON where it is needed, a comment that isn't text, a plugin scope without
    // a plugin, an unknown scope, an id that isn't a number, or JSON where a form is expected.
    const Case cases[] = {
        {path + "/acknowledge", "", "", 400},
        {path + "/acknowledge", R"({"comment": 5})", "application/json", 400},
        {"/api/hosts/999999/plugins/1/acknowledge", "{}", "application/json", 404},
        {"/api/switch-ports/999999/acknowledge", "{}", "application/json", 404},
        {"/api/hosts/999999/recheck", "", "", 404},
        {"/api/dnd/999999/cancel", "", "", 404},
        {"/api/dnd", "scope=host&host_id=999999", "application/x-www-form-urlencoded", 404},
        {"/api/dnd", "scope=plugin&host_id=1", "application/x-www-form-urlencoded", 400},
        {"/api/dnd", "scope=grupp&host_id=1", "application/x-www-form-urlencoded", 400},
        {"/api/dnd", "scope=host&host_id=abc", "application/x-www-form-urlencoded", 400},
        {"/api/dnd", R"({"scope":"host","host_id":1})", "application/json", 400},
    };
    for (const Case& c : cases) {
        const Answer answer = http->post(c.target, c.body, c.type);
        EXPECT_EQ(answer.status, c.status) << c.target << " " << c.body;
        EXPECT_TRUE(answer.value()["error"].is_string()) << c.target;
    }
    Http viewer(server.base_url());
    viewer.login("viewer", "viewer-demo");
    // The path is valid and an operator may use it, so the role is the one reason left for a
    // refusal.
    const Answer refused = viewer.post(path + "/recheck");
    EXPECT_EQ(refused.status, 403);
    EXPECT_TRUE(refused.value()["error"].is_string());
}

TEST_F(SimTest, AlarmLogPagesAndFilters)
{
    // Replaces the log with 250 made-up rows so that the expected counts can be worked out by
    // hand. Row n has id 250 - n, which puts the highest id first.
    server.edit_alarm_log([](json& items) {
        items = json::array();
        for (int n = 0; n < 250; ++n) {
            items.push_back({{"id", 250 - n},
                             {"status", "warning"},
                             {"host_name", n % 50 == 0 ? "Växjö-web-01" : "db-01"},
                             {"target_name", n % 2 ? "Disk /var" : "Ping"},
                             {"started_at", "2026-12-20 10:00:00"},
                             {"cleared_at", n < 7 ? json(nullptr) : json("2026-12-20 11:00:00")}});
        }
    });
    struct Case {
        std::string query;
        std::int64_t total;
        std::int64_t page;
        std::size_t items;
    };
    // Five rows have n divisible by 50 (0, 50, 100, 150, 200), 125 have an odd n, and seven are
    // open. Of the open ones n = 1, 3 and 5 are disk rows, hence 3. Page 3 holds the last 50, and
    // page 4 is empty but still reports the full total.
    const Case cases[] = {
        {"page=1&limit=100", 250, 1, 100},
        {"page=3&limit=100", 250, 3, 50},
        {"page=4&limit=100", 250, 4, 0},
        {"page=1&limit=100&active=1", 7, 1, 7},
        {"page=1&limit=100&q=V%C3%84XJ%C3%96", 5, 1, 5},
        {"page=1&limit=100&q=disk+%2Fvar", 125, 1, 100},
        {"page=1&limit=100&active=1&q=disk+%2Fvar", 3, 1, 3},
    };
    for (const Case& c : cases) {
        const Answer answer = http->get("/api/alarmlog?" + c.query);
        ASSERT_EQ(answer.status, 200) << c.query;
        const json page = answer.value();
        EXPECT_EQ(page["total"], c.total) << c.query;
        EXPECT_EQ(page["page"], c.page) << c.query;
        EXPECT_EQ(page["items"].size(), c.items) << c.query;
    }
    // Page 2 starts at n = 100, which has id 250 - 100 = 150.
    EXPECT_EQ(http->get("/api/alarmlog?page=2&limit=100").value()["items"][0]["id"], 150)
        << "newest first";
    // Page and limit count from 1, and "%zz" is a percent sign without the two hex digits it
    // needs.
    for (const char* bad :
         {"page=0&limit=100", "page=x&limit=100", "page=1&limit=0", "page=1&q=%zz"}) {
        EXPECT_EQ(http->get(std::string("/api/alarmlog?") + bad).status, 400) << bad;
    }
}

TEST_F(SimTest, MetricLabelsAndSeriesCoverTheUnits)
{
    const json estate = server.estate();
    // Builds the path from the first check with this name, so the test doesn't depend on the ids
    // the estate hands out.
    auto plugin_path = [&](const char* name) {
        const json plugin =
            first(estate["plugins"], [&](const json& p) { return p["name"] == name; });
        return "/api/hosts/" + std::to_string(plugin["host_id"].get<std::int64_t>()) + "/plugins/"
               + std::to_string(plugin["plugin_id"].get<std::int64_t>()) + "/metrics";
    };
    const json port = estate["ports"][0];
    const std::string port_path =
        "/api/hosts/" + std::to_string(port["host_id"].get<std::int64_t>()) + "/switch-ports/"
        + std::to_string(port["port_id"].get<std::int64_t>()) + "/metrics";

    EXPECT_EQ(http->get(plugin_path("Ping")).value()["labels"], json({"rtt", "loss"}));
    // A check without measurements answers with an empty list, not with an error.
    EXPECT_EQ(http->get(plugin_path("SSH")).value()["labels"], json::array());
    EXPECT_EQ(http->get(port_path).value()["labels"], json({"in", "out"}));

    struct Case {
        std::string target;
        json unit;
        std::size_t points;
    };
    // The number of points doesn't grow with the span: 1 hour in 60 points is one a minute, 24
    // hours in 240 is one every 6 minutes, and 168 hours in 240 is one every 42. A load has no
    // unit, which is sent as null.
    const Case cases[] = {
        {port_path + "/data?label=in&hours=24", "bps", 240},
        {plugin_path("Ping") + "/data?label=rtt&hours=1", "ms", 60},
        {plugin_path("CPU-last") + "/data?label=load&hours=168", nullptr, 240},
    };
    const std::string now = server.server_time();
    for (const Case& c : cases) {
        const Answer answer = http->get(c.target);
        ASSERT_EQ(answer.status, 200) << c.target;
        const json series = answer.value();
        EXPECT_EQ(series["unit"], c.unit) << c.target;
        ASSERT_EQ(series["points"].size(), c.points) << c.target;
        const std::string last = series["points"].back()["t"];
        // Times are compared as text. That works because every field has a fixed width and the
        // largest unit comes first, and the length check on the next line guards it.
        EXPECT_LE(last, now);
        EXPECT_EQ(last.size(), std::string("2026-12-20 21:40:05").size());
        EXPECT_TRUE(series["points"][0]["v"].is_number());
        // Comparing raw bodies shows that the series is worked out the same way on each request,
        // without fresh random values.
        EXPECT_EQ(http->get(c.target).body, answer.body) << "the same series every time";
    }
    // A label the check doesn't have is 404, as "in" belongs to ports; a span of no hours is 400.
    EXPECT_EQ(http->get(plugin_path("Ping") + "/data?label=in&hours=1").status, 404);
    EXPECT_EQ(http->get(plugin_path("Ping") + "/data?label=rtt&hours=0").status, 400);
}

TEST(SimEstateTest, AdvanceMovesTheClockAndSomeStatesButKeepsEveryWord)
{
    Server server;
    const std::string start = server.server_time();
    const json before = server.estate();
    for (int n = 0; n < 40; ++n) {
        server.advance();
    }
    // The later time is also the greater text, as the format runs from year to second.
    EXPECT_GT(server.server_time(), start);
    const json after = server.estate();
    std::size_t changed = 0;
    std::set<std::string> words;
    for (std::size_t n = 0; n < after["plugins"].size(); ++n) {
        // The comparison adds 0 or 1. It goes by position, so advance() has to keep the order of
        // the checks.
        changed += after["plugins"][n]["status"] != before["plugins"][n]["status"];
        words.insert(after["plugins"][n]["status"].get<std::string>());
    }
    EXPECT_GT(changed, 0U);
    // Together with the line above this asks for movement in moderation: something must change,
    // but fewer than half of the checks may end in another state.
    EXPECT_LT(changed, after["plugins"].size() / 2);
    // After 40 steps each of these states must still be found among the checks, so a long run
    // doesn't drift towards a single state.
    for (const char* word :
         {"ok", "warning", "critical", "unknown", "pending", "stale", "ignored"}) {
        EXPECT_THAT(words, Contains(word));
    }
    // Same seed, same steps: the same estate.
    Server twin;
    for (int n = 0; n < 40; ++n) {
        twin.advance();
    }
    EXPECT_EQ(twin.estate(), after);
}

TEST_F(SimTest, RecheckGivesAFreshResult)
{
    // Picks a soft problem one failure short of its limit, for example 2 of 3, so that a single
    // further failure makes it hard.
    const json soft = first(server.estate()["plugins"], [](const json& p) {
        return p["hard"] == false
               && p["consecutive_failures"].get<int>() + 1 == p["max_attempts"].get<int>();
    });
    const std::string path = "/api/hosts/" + std::to_string(soft["host_id"].get<std::int64_t>())
                             + "/plugins/" + std::to_string(soft["plugin_id"].get<std::int64_t>());
    ASSERT_EQ(http->post(path + "/recheck").status, 200);
    const json after = first(server.estate()["plugins"],
                             [&](const json& p) { return p["plugin_id"] == soft["plugin_id"]; });
    EXPECT_THAT(after["output_text"].get<std::string>(), HasSubstr("omkontroll"));
    EXPECT_EQ(after["hard"], true) << "the last attempt turns the problem hard";

    // Without a plugin in the path the recheck covers the whole host, so each of its checks must
    // carry the new text.
    ASSERT_EQ(
        http->post("/api/hosts/" + std::to_string(soft["host_id"].get<std::int64_t>()) + "/recheck")
            .status,
        200);
    // Kept in a variable because the loop refers into it; a temporary estate could be gone before
    // the first round.
    const json rechecked = server.estate();
    for (const json& plugin : rechecked["plugins"]) {
        if (plugin["host_id"] == soft["host_id"]) {
            EXPECT_THAT(plugin["output_text"].get<std::string>(), HasSubstr("omkontroll"));
        }
    }
}

TEST_F(SimTest, ServerUpTo1018SendsNoHandled)
{
    // Makes the server leave the member out altogether, which a client must tell from a false
    // value. Groups aren't looked at here.
    server.set_send_handled(false);
    const json old = tree();
    for (const char* list : {"hosts", "plugins", "ports"}) {
        EXPECT_THAT(old[list],
                    Each(::testing::Truly([](const json& r) { return !r.contains("handled"); })))
            << list;
    }
    // Switching back must work on the running server, without a restart.
    server.set_send_handled(true);
    for (const char* list : {"hosts", "plugins", "ports"}) {
        EXPECT_THAT(tree()[list],
                    Each(::testing::Truly([](const json& r) { return r["handled"].is_boolean(); })))
            << list;
    }
}

TEST_F(SimTest, EditsShowInTheNextAnswersWithRollUpsWorkedOut)
{
    const json host = server.estate()["hosts"][0];
    const auto host_id = host["id"].get<std::int64_t>();
    // Changes the checks and leaves the host record alone. The host's status in the next tree must
    // then come from the checks, so the server has to work out the roll-up again after an edit.
    server.edit_estate([&](json& estate) {
        for (json& plugin : estate["plugins"]) {
            if (plugin["host_id"] == host_id) {
                plugin["status"] = "ok";
                plugin["dnd"] = false;
            }
        }
    });
    EXPECT_EQ(by_id(tree()["hosts"], "id", host_id)["status"], "ok");
    server.edit_estate([&](json& estate) {
        for (json& plugin : estate["plugins"]) {
            if (plugin["host_id"] == host_id) {
                plugin["status"] = "critical";
                // One critical check is enough: the rest stay ok, and the host must show the worst
                // of them.
                break;
            }
        }
    });
    EXPECT_EQ(by_id(tree()["hosts"], "id", host_id)["status"], "critical");
    // The same edit must reach the problem list as well, not just the tree.
    const json problems = http->get("/api/status").value()["problems"];
    EXPECT_TRUE(std::any_of(problems.begin(), problems.end(), [&](const json& p) {
        return p["host_id"] == host_id && p["status"] == "critical";
    }));
}

#if KORVEL_SIM_TLS
TEST(SimHttpsTest, ServesTlsWithTheGivenCertificate)
{
    // Makes a certificate authority and a server certificate signed by it for this test.
    const test::TestPki pki;
    ServerOptions options;
    options.cert_file = pki.good.cert_file;
    options.key_file = pki.good.key_file;
    Server server(options);
    server.start();
    EXPECT_THAT(server.base_url(), ::testing::StartsWith("https://127.0.0.1:"));

    Http trusting(server.base_url());
    trusting.trust(pki.ca_file);
    EXPECT_EQ(trusting.login("admin", "admin-demo").status, 200);
    EXPECT_EQ(trusting.get("/api/status").status, 200);

    Http stranger(server.base_url());
    // Without the authority file curl refuses the certificate during the handshake, so no HTTP
    // answer is ever read.
    EXPECT_EQ(stranger.get("/api/status").code, CURLE_PEER_FAILED_VERIFICATION);

    ServerOptions broken = options;
    // A certificate file holds no private key, so the server can't use it as one and has to throw
    // at start, before it serves anyone.
    broken.key_file = pki.good.cert_file;
    EXPECT_THROW(Server(broken).start(), std::runtime_error);
}
#else
TEST(SimHttpsTest, ServesTlsWithTheGivenCertificate)
{
    // The test keeps its name in a build without TLS, so it shows up as skipped there and doesn't
    // vanish from the list.
    GTEST_SKIP() << test::NO_HTTPS;
}

// Without TLS a server given a certificate refuses to start rather than answer over HTTP.
TEST(SimHttpsTest, RefusesHttpsWithoutTls)
{
    // The names needn't lead to real files, since the start has to fail for want of TLS support.
    Server server({.cert_file = "cert.pem", .key_file = "key.pem"});
    EXPECT_THROW(server.start(), std::runtime_error);
}
#endif

} // namespace
} // namespace korvel::sim
