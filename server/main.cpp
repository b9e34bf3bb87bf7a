// korvel-sim: the stand-in monitoring server for the demo and for manual tests.

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <ctime>
#include <exception>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <string>

#include <pthread.h>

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
    "                      SIGUSR1 slår av och på det\n"
    "  --outage PROCENT    så många procent av enheterna är nere: alla deras checkar kritiska\n"
    "SIGUSR2 återkallar alla token: inloggningen går ut.\n";

struct Options {
    korvel::sim::ServerOptions server;
    long advance_seconds = 15;
    long stall_status_seconds = 0;
    long outage_percent = 0;
};

korvel::sim::Fault status_stall(long seconds)
{
    korvel::sim::Fault fault;
    fault.method = "GET";
    fault.path = "/api/status";
    fault.kind = korvel::sim::FaultKind::Delay;
    fault.stall_ms = static_cast<int>(seconds * 1000);
    fault.once = false;
    return fault;
}

std::optional<long> number(const std::string& text, long max)
{
    const auto value = korvel::sim::detail::parse_decimal(text);
    if (!value || *value > max) {
        return std::nullopt;
    }
    return static_cast<long>(*value);
}

// Reads "--name value" and "--name=value"; nullopt after printing what was wrong.
std::optional<Options> parse(int argc, char** argv)
{
    Options options;
    options.server.port = 8460;
    options.server.record_requests = false;
    auto text = [](std::string& target) {
        return [&target](const std::string& value) {
            target = value;
            return true;
        };
    };
    auto whole = [](auto& target, long max) {
        return [&target, max](const std::string& value) {
            const auto parsed = number(value, max);
            if (parsed) {
                target = static_cast<std::remove_reference_t<decltype(target)>>(*parsed);
            }
            return parsed.has_value();
        };
    };
    const std::map<std::string, std::function<bool(const std::string&)>> setters = {
        {"--host", text(options.server.host)},
        {"--port", whole(options.server.port, 65535)},
        {"--seed", whole(options.server.seed, 999999999999999999L)},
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
            std::exit(0);
        }
        const auto eq = argument.find('=');
        const std::string name = argument.substr(0, eq);
        const auto setter = setters.find(name);
        if (setter == setters.end()) {
            std::cerr << "korvel-sim: okänt argument " << argument << "\n" << USAGE;
            return std::nullopt;
        }
        std::string value;
        if (eq != std::string::npos) {
            value = argument.substr(eq + 1);
        } else if (i + 1 < argc) {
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
    if (options.server.cert_file.empty() != options.server.key_file.empty()) {
        std::cerr << "korvel-sim: --tls-cert och --tls-key anges tillsammans\n";
        return std::nullopt;
    }
    return options;
}

} // namespace

int main(int argc, char** argv)
{
    try {
        const auto options = parse(argc, argv);
        if (!options) {
            return 2;
        }
        // SIGINT and SIGTERM are taken by sigtimedwait below; every thread started from here on
        // inherits the blocked mask, so none of them is interrupted by the signals.
        sigset_t signals;
        sigemptyset(&signals);
        sigaddset(&signals, SIGINT);
        sigaddset(&signals, SIGTERM);
        sigaddset(&signals, SIGUSR1);
        sigaddset(&signals, SIGUSR2);
        pthread_sigmask(SIG_BLOCK, &signals, nullptr);

        korvel::sim::ServerOptions server_options = options->server;
        server_options.start_time =
            std::chrono::time_point_cast<std::chrono::seconds>(std::chrono::system_clock::now());
        korvel::sim::Server server(server_options);
        if (options->outage_percent > 0) {
            server.take_down_hosts(static_cast<int>(options->outage_percent));
        }
        bool stalled = options->stall_status_seconds > 0;
        if (stalled) {
            server.add_fault(status_stall(options->stall_status_seconds));
        }
        server.start();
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

        while (true) {
            int received = 0;
            if (options->advance_seconds > 0) {
                const timespec wait{options->advance_seconds, 0};
                received = sigtimedwait(&signals, nullptr, &wait);
                if (received < 0) {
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
                server.clear_faults();
                if (stalled) {
                    server.add_fault(status_stall(std::max(options->stall_status_seconds, 30L)));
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
        std::cout << "korvel-sim avslutas\n";
        server.stop();
        return 0;
    } catch (const std::exception& error) {
        std::cerr << error.what() << "\n";
        return 1;
    }
}
