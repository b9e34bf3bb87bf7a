// Writes the seed corpus of the fuzz targets: real answers of the stand-in server over
// HTTP, the settings and token files that the program's own setters write, the test
// fixtures, and a few hostile answers that no server should send.
//
//   make_fuzz_corpus OUT_DIR FIXTURES_DIR
//
// OUT_DIR gets one folder per target (tree_model, status, alarm_log, metric_series,
// api_answer, settings). scripts/fuzz runs on copies of them.

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include <httplib.h>

#include <QCoreApplication>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include "core/settings.h"
#include "server/sim.h"

namespace fs = std::filesystem;

namespace {

// Set once by main() before any generator runs, and read by write() for each seed. A relative path
// stays relative to the working directory.
fs::path out_root;

// Each target's folder is made on first use. A second write under the same name replaces the file,
// so names must differ within a target. Binary mode keeps NUL bytes and "\r\n" exactly as given.
void write(const std::string& target, const std::string& name, const std::string& bytes)
{
    const fs::path folder = out_root / target;
    fs::create_directories(folder);
    std::ofstream file(folder / name, std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // A failed open leaves the stream in a failed state in which write() does nothing, so this one
    // test catches that case too.
    if (!file) {
        throw std::runtime_error("cannot write " + (folder / name).string());
    }
}

std::string read(const fs::path& path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        throw std::runtime_error("cannot read " + path.string());
    }
    // istreambuf_iterator copies the raw bytes. istream_iterator<char> would skip white space and
    // so change the seed.
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// A metric label as part of a file name.
std::string file_part(std::string text)
{
    for (char& c : text) {
        // The cast matters for bytes above 0x7F: with a signed char they are negative, which
        // isalnum() must not be given. Each byte is judged on its own, so a letter of two UTF-8
        // bytes is two steps here.
        if (!std::isalnum(static_cast<unsigned char>(c))) {
            c = '_';
        }
    }
    return text;
}

// The fuzz target of raw answers reads the status from the first two bytes.
std::string raw_answer(int status, const std::string& body)
{
    // High byte first, 16 bits in all: 401 is 0x0191 and gives 0x01 0x91, while 200 gives 0x00
    // 0xC8. The body follows without a separator and may hold NUL bytes, since std::string carries
    // its own length.
    std::string bytes;
    bytes += static_cast<char>((status >> 8) & 0xFF);
    bytes += static_cast<char>(status & 0xFF);
    return bytes + body;
}

// One stand-in server and a logged-in HTTP connection to it.
class Session {
public:
    explicit Session(korvel::sim::ServerOptions options) : server_(std::move(options))
    {
        // The server runs before its base URL is read. The client needs that URL to be built,
        // hence a pointer that is filled in here rather than in the initializer list.
        server_.start();
        client_ = std::make_unique<httplib::Client>(server_.base_url());
        token_ = server_.issue_token("admin");
    }
    // The body runs before the members are destroyed, so the server is stopped while it and the
    // client still exist.
    ~Session() { server_.stop(); }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    korvel::sim::Server& server() { return server_; }

    // The caller passes the token, and the result comes back unchecked: fetch() sorts out
    // failures.
    httplib::Result get(const std::string& path, const std::string& token)
    {
        return client_->Get(path, {{"Authorization", "Bearer " + token}});
    }

    // The body of a successful call; the raw answer also goes to api_answer.
    std::string fetch(const std::string& path, const std::string& name)
    {
        const httplib::Result result = get(path, token_);
        // An empty result means that no HTTP answer came at all, as when the connection fails. An
        // error status still counts as a result and is handled further down.
        if (!result) {
            throw std::runtime_error("no answer for " + path);
        }
        // One raw answer of each kind is enough there.
        if (raw_kinds_.insert(name.substr(0, name.find('-'))).second) {
            // The kind is the name up to its first dash: "status-small-0.json" gives "status", so
            // "status-demo-2.json" adds nothing here later. This happens before the status check,
            // so an unexpected error answer is on disk when the exception leaves.
            write("api_answer", name, raw_answer(result->status, result->body));
        }
        // Callers store or parse the body as a seed of their own target, so another status, even
        // 204, ends the run instead of leaving a misleading seed.
        if (result->status != 200) {
            throw std::runtime_error(path + " answered " + std::to_string(result->status));
        }
        return result->body;
    }

    // An error answer of the server, as it is.
    void fetch_error(const std::string& method, const std::string& path, const std::string& token,
                     const std::string& body, const std::string& name)
    {
        // The caller's token is used, not the session's admin token, so a request can be sent with
        // a bad one or a lesser role.
        const httplib::Headers headers{{"Authorization", "Bearer " + token}};
        // Whatever is not "GET" goes out as a POST, and a GET ignores the body argument.
        const httplib::Result result = method == "GET"
                                           ? client_->Get(path, headers)
                                           : client_->Post(path, headers, body, "application/json");
        if (!result) {
            throw std::runtime_error("no answer for " + path);
        }
        // No status is checked and raw_kinds_ is not asked: each call leaves its own file,
        // whatever the server answered. The status in a seed's name is therefore only an
        // expectation.
        write("api_answer", name, raw_answer(result->status, result->body));
    }

private:
    korvel::sim::Server server_;
    std::unique_ptr<httplib::Client> client_;
    std::string token_;
    // Static, so the kinds already seen carry over from one estate's session to the next. As a
    // per-object member it would let each estate write its own copy of every kind.
    inline static std::set<std::string> raw_kinds_;
};

void server_answers()
{
    struct Estate {
        const char* name;
        int hosts;
        int checks_per_host;
        int ports_per_switch;
        bool send_handled;
    };
    // Name, hosts, checks per host, ports per switch, send_handled. The name becomes part of the
    // seed file names, which keeps the estates from overwriting each other.
    const Estate estates[] = {
        {"small", 3, 2, 2, true}, {"demo", 12, 4, 6, true}, {"old", 5, 3, 2, false}};
    for (const Estate& estate : estates) {
        korvel::sim::ServerOptions options;
        options.hosts = estate.hosts;
        options.checks_per_host = estate.checks_per_host;
        options.ports_per_switch = estate.ports_per_switch;
        options.send_handled = estate.send_handled;
        options.record_requests = false;
        // Lives for one turn of the loop, so this server is stopped before the next estate's
        // starts, also when the turn ends early with continue.
        Session session(options);
        const std::string prefix = estate.name;

        // A few poll steps, so that states, alarms and acknowledgements change between them.
        for (int step = 0; step < 3; ++step) {
            // Step 0 of the first estate gives "small-0.json", and with the prefixes below
            // "status-small-0.json" and "tree-small-0.json".
            const std::string suffix = prefix + "-" + std::to_string(step) + ".json";
            write("status", "status-" + suffix, session.fetch("/api/status", "status-" + suffix));
            write("tree_model", "tree-" + suffix,
                  session.fetch("/api/tree/status", "tree-" + suffix));
            // Runs after the fetches, so step 0 shows the estate as built. The third advance has
            // no status or tree seed with a step number, but the requests below see its result.
            session.server().advance();
        }
        // The change lasts for the rest of this session. The numbered status seeds were taken
        // before it and keep the server's own version.
        session.server().set_server_version("");
        write("status", "status-" + prefix + "-noversion.json",
              session.fetch("/api/status", "status-" + prefix + "-noversion.json"));

        const char* pages[] = {"page=1&limit=5", "page=2&limit=5", "page=1&limit=20&active=1",
                               "page=9&limit=100&q=sw"};
        for (std::size_t n = 0; n < std::size(pages); ++n) {
            // The index stands in for the query, whose characters do not suit a file name.
            const std::string name = "alarmlog-" + prefix + "-" + std::to_string(n) + ".json";
            write("alarm_log", name, session.fetch(std::string("/api/alarmlog?") + pages[n], name));
        }

        // The returned bodies are dropped: these calls are made for the raw copy that fetch() puts
        // in api_answer. Only the first estate adds one, as the kinds are known after that, but a
        // failing answer still ends the run on the others.
        session.fetch("/api/dnd", "dnd-" + prefix + ".json");
        session.fetch("/api/auth/me", "me-" + prefix + ".json");

        // The metrics of the first check and the first switch port (the same on every estate).
        if (std::string_view(estate.name) != "demo") {
            continue;
        }
        // Held as an object of its own, so the reference taken into it below stays valid.
        const nlohmann::json records = session.server().estate();
        std::vector<std::pair<std::string, std::string>> metric_paths;
        // The list's key in the records, the key of its id, and the path segment in the URL. The
        // last differs from the list name for ports, which are addressed as "switch-ports".
        for (const auto& [list, own_id, kind] : {std::tuple{"plugins", "plugin_id", "plugins"},
                                                 std::tuple{"ports", "port_id", "switch-ports"}}) {
            if (records.at(list).empty()) {
                continue;
            }
            const nlohmann::json& record = records.at(list).at(0);
            // A check with host_id 1 and plugin_id 2 gives "/api/hosts/1/plugins/2/metrics". A
            // missing key or an id that is no number throws, and main() reports it.
            metric_paths.emplace_back(
                list, "/api/hosts/" + std::to_string(record.at("host_id").get<std::int64_t>()) + "/"
                          + kind + "/" + std::to_string(record.at(own_id).get<std::int64_t>())
                          + "/metrics");
        }
        // Here kind is the list name, not the URL segment, so the port files are named
        // "labels-demo-ports.json" and so on.
        for (const auto& [kind, path] : metric_paths) {
            const std::string labels_name = "labels-" + prefix + "-" + kind + ".json";
            const nlohmann::json labels = nlohmann::json::parse(session.fetch(path, labels_name));
            // An answer without "labels" yields an empty array and so no series.
            for (const nlohmann::json& label : labels.value("labels", nlohmann::json::array())) {
                for (const int hours : {1, 8}) {
                    const std::string name = "series-" + prefix + "-" + kind + "-"
                                             + file_part(label.get<std::string>()) + "-"
                                             + std::to_string(hours) + ".json";
                    // The label is percent-encoded for the URL, whereas file_part() serves only
                    // the file name. Unencoded, a label such as "a&b" would reach the server as
                    // "a" plus a second parameter.
                    const std::string query =
                        "?label=" + httplib::detail::encode_query_param(label.get<std::string>())
                        + "&hours=" + std::to_string(hours);
                    write("metric_series", name, session.fetch(path + "/data" + query, name));
                }
            }
        }
    }

    // A new server with default options, so the error answers do not depend on what the loop did
    // to its estates.
    Session session(korvel::sim::ServerOptions{});
    // A valid token of a lesser role: with it, the unknown path and the recheck are judged on
    // something other than a bad login.
    const std::string viewer = session.server().issue_token("viewer");
    session.fetch_error("GET", "/api/status", "not-a-token", "", "error-401-token.json");
    session.fetch_error("GET", "/api/nowhere", viewer, "", "error-404.json");
    session.fetch_error("POST", "/api/auth/login", "", R"({"username":"admin"})",
                        "error-400-login.json");
    session.fetch_error("POST", "/api/auth/login", "", R"({"username":"admin","password":"x"})",
                        "error-401-login.json");
    session.fetch_error("POST", "/api/hosts/1/recheck", viewer, "", "error-403-viewer.json");
    // Sent through fetch_error() because fetch() can only GET, although this request carries a
    // full login.
    session.fetch_error("POST", "/api/auth/login", "",
                        R"({"username":"admin","password":"admin-demo","client":"fuzz"})",
                        "login.json");
}

// Answers that a proxy, a broken server or an attacker could send.
void hostile_answers()
{
    // Well-formed JSON, 10000 bytes long and 5000 arrays deep: it strains a parser's or a tree
    // walk's recursion rather than its syntax checks.
    const std::string deep_list = std::string(5000, '[') + std::string(5000, ']');
    const std::string deep_error =
        R"({"error":)" + std::string(200, '{') + std::string(200, '}') + "}";
    // Three kinds of broken UTF-8: a lead byte without its continuation byte, an encoded
    // surrogate, and a code point past U+10FFFF.
    const std::string bad_utf8 = "{\"error\":\"f\xC3\x28l \xED\xA0\x80 \xF4\x90\x80\x80\"}";
    const struct {
        const char* name;
        int status;
        // A std::string, so that a body can hold a NUL. The "nul-200" entry passes its length for
        // that reason: 15 bytes of JSON, the NUL and 6 bytes of "<html>" make 22, while a plain
        // literal would end at the NUL.
        std::string body;
    } answers[] = {
        {"html-500", 500, "<html><body><h1>500 Internal Server Error</h1></body></html>"},
        {"empty-204", 204, ""},
        {"empty-200", 200, ""},
        {"empty-401", 401, ""},
        {"deep-200", 200, deep_list},
        {"deep-error-400", 400, deep_error},
        {"bad-utf8-400", 400, bad_utf8},
        {"bad-utf8-200", 200, "{\"token\":\"\xFF\xFE\"}"},
        {"error-number-500", 500, R"({"error":503})"},
        {"error-object-502", 502, R"({"error":{"code":1,"text":"Gateway"}})"},
        {"error-null-400", 400, R"({"error":null})"},
        {"list-200", 200, R"([{"token":"x"}])"},
        {"token-list-200", 200, R"({"token":["a","b"],"sessions":{"id":1}})"},
        {"cut-200", 200, R"({"status":"ok","summary":{"critical":1,)"},
        {"big-number-200", 200, R"({"token":1e400})"},
        {"nul-200", 200, std::string("{\"status\":\"ok\"}\0<html>", 22)},
    };
    for (const auto& answer : answers) {
        write("api_answer", std::string("hostile-") + answer.name,
              raw_answer(answer.status, answer.body));
    }

    // Groups 1 and 2 are each other's parent and group 3 is its own, so a walk up the parents has
    // no natural end. Host id 2 occurs twice, once in a group that does not exist, and one check
    // has a null id while another names no host.
    write("tree_model", "hostile-cycle.json",
          R"({"groups":[{"id":1,"parent_id":2},{"id":2,"parent_id":1},
{"id":3,"parent_id":3}],"hosts":[{"id":1,"group_id":1},{"id":2,"group_id":3},{"id":2,"group_id":99}],
"plugins":[{"host_id":1,"plugin_id":1},{"host_id":2,"plugin_id":null},{"plugin_id":3}],
"ports":[{"host_id":1,"port_id":0,"hard":false}]})");
    // 18446744073709551615 is the largest unsigned 64-bit number: it parses as an integer but does
    // not fit a signed 64-bit id.
    write("tree_model", "hostile-types.json", R"({"groups":{"id":1},"hosts":[1,"a",null,{"id":"1"},
{"id":1.5},{"id":18446744073709551615,"group_id":-1}],"plugins":[{"host_id":18446744073709551615,
"plugin_id":1,"name":[],"status":7,"hard":null,"max_attempts":"3"}]})");
    write("status", "hostile-types.json", R"({"status":["critical"],"server_version":1.5,
"server_time":{"a":1},"summary":[1,2],"problems":[null,1,{"host_id":"1","status":"critical"},
{"host_id":1,"plugin_id":1,"status":"critical","hard":null},{"host_id":1,"plugin_id":1,"status":"warning"}]})");
    write("alarm_log", "hostile-types.json", R"({"total":-5,"page":[1],"items":[null,{"status":5,
"cleared_at":false,"hard":"nej"},{"started_at":{"t":1}}]})");
    // The total is the largest signed 64-bit number, so rounding it up to whole pages by addition
    // would overflow.
    write("alarm_log", "hostile-total.json",
          R"({"total":9223372036854775807,"page":1e300,"items":{}})");
    // In a raw literal "\t" stays two characters, so the JSON parser is what turns it into a tab.
    // 02:30 on 2024-03-31 does not exist in central European local time, where the clocks jump
    // from 02:00 to 03:00.
    write("metric_series", "hostile-values.json",
          R"({"unit":"bps","points":[{"t":"2024-05-01 10:00:00",
"v":1e308},{"t":"2024-05-01\t10:00:01","v":"-1e308"},{"t":"2024-5-1 3:04:05","v":"+7"},
{"t":"2024-03-31 02:30:00","v":-0.0},{"t":"9999-12-31 23:59:59","v":"nan"},{"t":"0000-01-01 00:00:00","v":1}]})");
}

// One seed for every finding of the hostile-server rounds, so that each stays covered: bad
// bytes and numbers beyond a double, half a surrogate pair in an escape, HTML and control
// characters in the texts shown, a series too long to draw point by point.
void findings()
{
    const std::string html = R"(<h2 style=color:red>Kontot \u00e4r l\u00e5st</h2>)"
                             R"(<a href=https://evil.example>https://korvel.example</a>\u0007\r)";
    const std::string bad = "St\xC3\x28ock\xFFholm";
    write("api_answer", "finding-surrogate-200", raw_answer(200, R"({"token":"Stock\udcffholm"})"));
    // Two high surrogates in a row and then "A": neither is followed by the low half it needs.
    write("api_answer", "finding-surrogate-401",
          raw_answer(401, R"({"error":"\ud800\udbff\u0041"})"));
    write("api_answer", "finding-html-401", raw_answer(401, R"({"error":")" + html + "\"}"));
    // 1e400 is beyond the largest double, about 1.8e308.
    write("api_answer", "finding-bad-bytes-500",
          raw_answer(500, "{\"error\":\"" + bad + "\",\"n\":1e400}"));

    // The odd texts are spread over names, address and output, so that group, host and check each
    // carry some.
    const std::string tree =
        R"({"groups":[{"id":1,"name":"Stock\udcffholm"},{"id":2,"name":")" + html
        + R"(","parent_id":1},{"id":3,"name":")" + bad
        + R"("}],"hosts":[{"id":1,"group_id":2,"name":"<h1>Stockholm NERE</h1><img src=x>",)"
          R"("address":"\udcff","status":"critical"}],"plugins":[{"host_id":1,"plugin_id":1,)"
          R"("name":"\ude00","status":"critical","output_text":")"
        + html + R"(","max_attempts":1e400}],"ports":[]})";
    write("tree_model", "finding-hostile-texts.json", tree);
    write("status", "finding-hostile-texts.json",
          R"({"status":"critical","server_time":"<b>12:00</b>","server_version":"\udcff",)"
          R"("summary":{"critical":1},"problems":[{"host_id":1,"plugin_id":1,"status":"critical",)"
          R"("host_name":")"
              + html + R"(","plugin_name":"Stock\udcffholm"}]})");
    write("alarm_log", "finding-hostile-texts.json",
          R"({"total":1,"page":1,"items":[{"status":"critical","host_name":")" + html
              + R"(","target_name":"\udcff","ack_comment":")" + bad + R"("}]})");

    std::string points;
    for (int i = 0; i < 5000; ++i) {
        // The longest line is 39 characters and a NUL, so nothing is cut off.
        char line[96];
        // One point a second, from 00:00:00 to 01:23:19 for i = 4999. The values jump about
        // instead of rising: i = 12 gives 95028 and i = 13 gives 2944. The largest product, about
        // 39.6 million, fits an int.
        std::snprintf(line, sizeof line, R"(%s{"t":"2024-05-01 %02d:%02d:%02d","v":%d})",
                      i == 0 ? "" : ",", i / 3600 % 24, i / 60 % 60, i % 60, (i * 7919) % 100003);
        points += line;
    }
    write("metric_series", "finding-long-series.json",
          R"({"unit":"bps\udcff","points":[)" + points + "]}");
}

// Settings and token files as the program writes them, and a few it would never write.
void settings_files()
{
    // Deleted with its contents when the function returns, so the seeds must be copied out before
    // that, which store() does.
    QTemporaryDir home;
    if (!home.isValid()) {
        throw std::runtime_error("no temporary folder");
    }
    // Both variables must be set before the first QSettings is made, as Qt settles its user folder
    // then. They keep the setters away from the real user's files, and they are not restored
    // afterwards.
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/config")).toUtf8());
    // These are static setters and work without an application object, which this program does not
    // create.
    QCoreApplication::setApplicationName(QStringLiteral("Korvel GUI"));
    QCoreApplication::setOrganizationName(korvel::ORG);
    // A temporary object, made only to ask Qt for the path that it would use.
    const QString ini =
        QSettings(QSettings::IniFormat, QSettings::UserScope, korvel::ORG, korvel::APP).fileName();

    // Turns a setter's false into an exception, so that no half-filled seed is stored.
    const auto must = [](bool written) {
        if (!written) {
            throw std::runtime_error("cannot write the settings");
        }
    };
    const auto store = [&ini](const std::string& name, const std::function<void()>& setup) {
        // Settings and token are cleared first, so a seed holds what its own setup wrote and
        // nothing from the one before.
        QFile::remove(ini);
        korvel::clear_token();
        setup();
        // A setup need not write both files: a missing one counts as empty.
        const std::string settings = QFile::exists(ini) ? read(ini.toStdString()) : std::string();
        const QString token_path = korvel::detail::token_path();
        const std::string token =
            QFile::exists(token_path) ? read(token_path.toStdString()) : std::string();
        // One seed carries both files with a NUL between them. It has to be the character '\0':
        // appending the literal "\0" would add nothing.
        write("settings", name, settings + '\0' + token);
    };
    store("login.ini", [&must] {
        must(korvel::set_server_url(QStringLiteral("https://korvel.example.org/")));
        if (!korvel::save_token(QStringLiteral("kv_0123456789abcdef0123456789abcdef01234567"),
                                QStringLiteral("https://korvel.example.org/"))) {
            throw std::runtime_error("cannot save the token");
        }
    });
    store("all.ini", [&must] {
        must(korvel::set_server_url(QStringLiteral("http://127.0.0.1:8460")));
        must(korvel::set_refresh_seconds(30));
        must(korvel::set_alarm_on_soft(true));
        must(korvel::set_font(QStringLiteral("DejaVu Sans"), 11));
        must(korvel::set_theme(QStringLiteral("dark")));
        if (!korvel::save_token(QStringLiteral("kv_åäö"),
                                QStringLiteral("http://127.0.0.1:8460"))) {
            throw std::runtime_error("cannot save the token");
        }
    });
    // No token is saved here, unlike in the two setups above.
    store("defaults.ini", [&must] {
        must(korvel::set_refresh_seconds(1));
        must(korvel::set_font(QString(), 0));
        must(korvel::set_theme(QStringLiteral("system")));
    });

    // Doubled backslashes reach the file as single ones, so "\\0" is an escape for the settings
    // reader and not a NUL. A real NUL would end the text early, as the entries are plain C
    // strings.
    const char* hand_written[][2] = {
        {"types.ini",
         "[General]\nserver_url=\"http://a, b\"\nrefresh_seconds=99999999999\nalarm_on_soft=YES\n"
         "font_family=@ByteArray(\\0\\xff)\nfont_size=-3\ntheme=DARK\n"},
        {"list.ini",
         "[General]\nserver_url=http://a, http://b\nrefresh_seconds=1e3\nfont_size=+12\n"},
        {"variant.ini",
         "[General]\nserver_url=@Variant(\\0\\0\\0\\n\\0\\0\\0\\x4\\0x\\0y)\n"
         "font_family=@Rect(1 2 3 4)\nrefresh_seconds=@Size(5 6)\ntheme=@Point(7 8)\n"},
        // Qt reserved 13.6 GB for the count in this stream, also when escapes spell "@".
        {"variant-reserve.ini", "l]\nserver_url=@Variant(\\0\\0\\0\\[GeneraDFMing2 8)\n"
                                "window\\geometry=\\x40Variant(\\0\\0\\0\\[GeneraDFMing2 8)\n"},
        {"view.ini", "[overview]\nexpanded=g:1, \"h:2, a\", @@x\n"
                     "header=@ByteArray(\\0\\x1\\xff\\0\\x31)\n\n[window]\ntab=Larmlogg\n"},
        {"escapes.ini", "[General]\nserver_url=\"\\x10ffff\\n\\t\\\"\"\nfont_family=\\u00e5\\0\nk%"
                        "U00E5y=1\n[%General]\ntheme=dark\n"},
    };
    for (const auto& [name, text] : hand_written) {
        // The text is made a std::string first, since adding '\0' to a char pointer would be
        // pointer arithmetic. The "\r\n" gives the token a line end to be dealt with.
        write("settings", name, std::string(text) + '\0' + "kv_token\r\n");
    }
    // Ordinary settings beside a token of invalid UTF-8, so that the token is the only odd part.
    write("settings", "bad-token.ini",
          std::string("[General]\nserver_url=http://x\n") + '\0' + "\xFF\xFE kv \xC3\x28\n\n");
}

void fixtures(const fs::path& folder)
{
    // Looks at this folder only, not below it, and throws if the folder cannot be opened.
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        // The prefix picks the target: "tree_a.json" is stored as tree_model/fixture-tree_a.json.
        // Files with neither prefix are passed over.
        if (name.starts_with("tree_")) {
            write("tree_model", "fixture-" + name, read(entry.path()));
        } else if (name.starts_with("metric_series_")) {
            write("metric_series", "fixture-" + name, read(entry.path()));
        }
    }
}

} // namespace

// Exit status 2 means wrong usage and 1 a failed step.
int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s OUT_DIR FIXTURES_DIR\n", argv[0]);
        return 2;
    }
    try {
        // Has to come first, as every step below writes under it.
        out_root = argv[1];
        server_answers();
        hostile_answers();
        findings();
        // Points HOME at a folder that is gone afterwards, so a new step that needs the user's
        // folders belongs above it.
        settings_files();
        fixtures(argv[2]);
    } catch (const std::exception& error) {
        // Errors from the file system, the JSON library and this program's own checks all derive
        // from std::exception and end up here. Seeds written before the failure stay on disk.
        std::fprintf(stderr, "%s: %s\n", argv[0], error.what());
        return 1;
    }
    return 0;
}
