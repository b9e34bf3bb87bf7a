// korvel-sim: the stand-in monitoring server for the demo and for manual tests.

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <ctime>
#include <exception>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <thread>

#ifndef _WIN32
#include <pthread.h>
#endif

#include "server/sim.h"
#include "server/wire.h"

namespace {

constexpr const char* USAGE =
    "Användning: korvel-sim [--host ADRESS] [--port PORT] [--seed TAL] [--tls-cert FIL --tls-key "
    "FIL]\n"
    "                       [--advance-seconds N] [--hosts N] [--checks-per-host N] "
    "[--ports-per-switch N]\n"
    "                       [--token-file FIL] [--stall-status S] [--outage PROCENT]\n"
    "  --host              adress att lyssna på (standard 127.0.0.1)\n"
    "  --port              port (standard 8460, 0 = valfri ledig)\n"
    "  --seed              frö för demomiljön (standard 1)\n"
    "  --tls-cert/--tls-key  PEM-filer: HTTPS i stället för HTTP\n"
    "  --advance-seconds   flytta klockan och ändra lägen var N:e sekund (standard 15, 0 = "
    "aldrig)\n"
    "  --hosts, --checks-per-host, --ports-per-switch  demomiljöns storlek\n"
    "  --token-file FIL    spara utfärdade token i FIL, så att de gäller efter en omstart\n"
    "  --stall-status S    varje statusanrop tar S sekunder (svaret droppar in byte för byte);\n"
#ifdef _WIN32
    "  --outage PROCENT    så många procent av enheterna är nere: alla deras checkar kritiska\n"
    "Windows har inga signaler SIGUSR1 och SIGUSR2: stoppet av statusanropen och\n"
    "återkallelsen av alla token går inte att slå på utifrån.\n";
#else
    "                      SIGUSR1 slår av och på det\n"
    "  --outage PROCENT    så många procent av enheterna är nere: alla deras checkar kritiska\n"
    "SIGUSR2 återkallar alla token: inloggningen går ut.\n";
#endif

// Zero has a meaning in each of the three longs: no clock steps, no stall and no outage. The upper
// bounds sit in the setters of parse, which keep the values small enough for a 32-bit long and for
// the later casts to int.
struct Options {
    korvel::sim::ServerOptions server;
    long advance_seconds = 15;
    long stall_status_seconds = 0;
    long outage_percent = 0;
};

// The fault lets handle run the real status handler and then spreads its body over stall_ms. The
// setter caps seconds at 3600, so the product is at most 3600000 and fits an int.
korvel::sim::Fault status_stall(long seconds)
{
    korvel::sim::Fault fault;
    fault.method = "GET";
    fault.path = "/api/status";
    fault.kind = korvel::sim::FaultKind::Delay;
    fault.stall_ms = static_cast<int>(seconds * 1000);
    // take_fault erases a fault marked once when it first matches; with false this one stays in
    // force until clear_faults.
    fault.once = false;
    return fault;
}

// long long: a long holds 32 bits on Windows, less than a seed's range.
std::optional<long long> number(const std::string& text, long long max)
{
    const auto value = korvel::sim::detail::parse_decimal(text);
    // Text that does not parse and a number above max end the same way, so the caller needs one
    // check only.
    if (!value || *value > max) {
        return std::nullopt;
    }
    return static_cast<long long>(*value);
}

// Reads "--name value" and "--name=value"; nullopt after printing what was wrong.
std::optional<Options> parse(int argc, char** argv)
{
    Options options;
    options.server.port = 8460;
    // handle would otherwise append each request to a list that shrinks only through
    // clear_requests, which this program does not call, so a long run would keep growing.
    options.server.record_requests = false;
    // Both factories return a setter that holds a reference into options. The setters must
    // therefore not outlive that local, which holds because the map lives and dies within parse.
    auto text = [](std::string& target) {
        return [&target](const std::string& value) {
            target = value;
            return true;
        };
    };
    auto whole = [](auto& target, long long max) {
        return [&target, max](const std::string& value) {
            const auto parsed = number(value, max);
            if (parsed) {
                // The target is written only after a successful parse, so a refused value leaves
                // the default alone. The cast needs the plain type because decltype of a reference
                // parameter is itself a reference; max has to fit that type.
                target = static_cast<std::remove_reference_t<decltype(target)>>(*parsed);
            }
            return parsed.has_value();
        };
    };
    const std::map<std::string, std::function<bool(const std::string&)>> setters = {
        {"--host", text(options.server.host)},
        {"--port", whole(options.server.port, 65535)},
        {"--seed", whole(options.server.seed, 999999999999999999LL)},
        {"--tls-cert", text(options.server.cert_file)},
        {"--tls-key", text(options.server.key_file)},
        {"--advance-seconds", whole(options.advance_seconds, 86400)},
        {"--hosts", whole(options.server.hosts, 1000000)},
        {"--checks-per-host", whole(options.server.checks_per_host, 1000)},
        {"--ports-per-switch", whole(options.server.ports_per_switch, 1000)},
        {"--token-file", text(options.server.token_file)},
        {"--stall-status", whole(options.stall_status_seconds, 3600)},
        {"--outage", whole(options.outage_percent, 100)},
    };
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--help" || argument == "-h") {
            std::cout << USAGE;
            // Leaves from inside parse with status 0, before main has built a server, so there is
            // nothing to stop.
            std::exit(0);
        }
        const auto eq = argument.find('=');
        // Without an equals sign eq is npos and substr returns the whole argument. With
        // "--port=80" eq is 6, the name is "--port" and the value below is "80".
        const std::string name = argument.substr(0, eq);
        const auto setter = setters.find(name);
        if (setter == setters.end()) {
            std::cerr << "korvel-sim: okänt argument " << argument << "\n" << USAGE;
            return std::nullopt;
        }
        std::string value;
        if (eq != std::string::npos) {
            // Only the first equals sign divides name and value: "--token-file=a=b" gives "a=b",
            // and "--host=" gives an empty value.
            value = argument.substr(eq + 1);
        } else if (i + 1 < argc) {
            // Takes the next argument whatever it looks like and steps past it, so "--host --port"
            // sets the host to "--port".
            value = argv[++i];
        } else {
            std::cerr << "korvel-sim: " << name << " saknar värde\n" << USAGE;
            return std::nullopt;
        }
        if (!setter->second(value)) {
            std::cerr << "korvel-sim: ogiltigt värde för " << name << ": " << value << "\n";
            return std::nullopt;
        }
    }
    // True when exactly one of the two is empty. Server::Impl::https needs both, so a lone file
    // would otherwise lead to plain HTTP without a word.
    if (options.server.cert_file.empty() != options.server.key_file.empty()) {
        std::cerr << "korvel-sim: --tls-cert och --tls-key anges tillsammans\n";
        return std::nullopt;
    }
    return options;
}

#ifdef _WIN32
// The handler and the loop share only this flag; volatile sig_atomic_t is the type the language
// lets a signal handler write.
volatile std::sig_atomic_t ending = 0;

void end_on_signal(int)
{
    ending = 1;
}

// Ctrl+C and Ctrl+Break end the server; there is nothing else to receive.
void serve(korvel::sim::Server& server, const Options& options)
{
    std::signal(SIGINT, end_on_signal);
    std::signal(SIGBREAK, end_on_signal);
    std::signal(SIGTERM, end_on_signal);
    const std::chrono::seconds advance{options.advance_seconds};
    // The deadline moves by whole intervals from its previous value, not from the current time, so
    // the 100 ms polling adds no drift. If the loop is held up for 60 s with a 15 s interval, it
    // catches up with one step per round.
    auto next = std::chrono::steady_clock::now() + advance;
    while (ending == 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (advance.count() > 0 && std::chrono::steady_clock::now() >= next) {
            server.advance();
            next += advance;
        }
    }
}
#else
// SIGINT and SIGTERM end the server, SIGUSR1 and SIGUSR2 act on it. They are blocked before the
// server starts its threads, which inherit the mask, so that none of them is interrupted; the
// main thread takes them with sigtimedwait.
sigset_t handled_signals()
{
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGUSR1);
    sigaddset(&signals, SIGUSR2);
    return signals;
}

// Returns only on SIGINT or SIGTERM; the other two signals are acted on and waited past. It relies
// on main having blocked the set, since a signal that is not blocked would take its default action
// instead of being collected here.
void serve(korvel::sim::Server& server, const Options& options)
{
    const sigset_t signals = handled_signals();
    // Mirrors the fault main has already added, so with --stall-status the first SIGUSR1 turns the
    // stall off, and without it on.
    bool stalled = options.stall_status_seconds > 0;
    while (true) {
        int received = 0;
        if (options.advance_seconds > 0) {
            // The full interval starts anew on each wait: a SIGUSR1 after 10 of 15 seconds puts
            // the next clock step 15 seconds after that signal.
            const timespec wait{options.advance_seconds, 0};
            received = sigtimedwait(&signals, nullptr, &wait);
            if (received < 0) {
                // EAGAIN means the time ran out with no signal, which is the tick. Other errors,
                // such as EINTR, just start a new wait.
                if (errno == EAGAIN) {
                    server.advance();
                }
                continue;
            }
        } else if (sigwait(&signals, &received) != 0) {
            continue;
        }
        if (received == SIGUSR1) {
            stalled = !stalled;
            // Drops all faults, which loses nothing else because this program only ever adds the
            // status stall. Clearing first also keeps a second copy from piling up.
            server.clear_faults();
            if (stalled) {
                // The switch needs a length even when --stall-status was not given: 0 becomes 30
                // seconds, while 45 stays 45.
                server.add_fault(status_stall(std::max(options.stall_status_seconds, 30L)));
            }
            std::cout << (stalled ? "statusanropen står still\n" : "statusanropen svarar\n")
                      << std::flush;
            continue;
        }
        if (received == SIGUSR2) {
            server.revoke_all_tokens();
            std::cout << "alla token återkallade\n" << std::flush;
            continue;
        }
        break;
    }
}
#endif

} // namespace

// Exit status 2 means bad arguments, 1 an exception such as a port that cannot be bound, and 0 a
// normal end.
int main(int argc, char** argv)
{
    try {
        const auto options = parse(argc, argv);
        if (!options) {
            return 2;
        }
#ifndef _WIN32
        const sigset_t signals = handled_signals();
        pthread_sigmask(SIG_BLOCK, &signals, nullptr);
#endif

        korvel::sim::ServerOptions server_options = options->server;
        server_options.start_time =
            std::chrono::time_point_cast<std::chrono::seconds>(std::chrono::system_clock::now());
        korvel::sim::Server server(server_options);
        // The outage and the stall are set before start, so even the first request meets them.
        if (options->outage_percent > 0) {
            server.take_down_hosts(static_cast<int>(options->outage_percent));
        }
        if (options->stall_status_seconds > 0) {
            server.add_fault(status_stall(options->stall_status_seconds));
        }
        server.start();
        // Asked for only after start, because with --port 0 the number is not known until the
        // socket is bound.
        std::cout << "korvel-sim lyssnar på " << server.base_url() << "\n"
                  << "Demoanvändare:\n";
        for (const auto& user : korvel::sim::demo_users()) {
            std::string roles;
            for (const auto& role : user.roles) {
                roles += (roles.empty() ? "" : ", ") + role;
            }
            std::cout << "  " << user.username << " / " << user.password << "  (" << roles << ")\n";
        }
        std::cout << std::flush;

        serve(server, *options);
        std::cout << "korvel-sim avslutas\n";
        // Ends the listener before main returns. The destructor calls stop again, which then finds
        // no HTTP server and returns at once.
        server.stop();
        return 0;
    } catch (const std::exception& error) {
        std::cerr << error.what() << "\n";
        return 1;
    }
}
