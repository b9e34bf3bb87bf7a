#include "server/sockets.h"

#include <cstdint>
#include <vector>

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
// After winsock2.h, which windows.h must not precede.
#include <windows.h>
#else
#include <arpa/inet.h>
#include <charconv>
#include <filesystem>
#include <netinet/in.h>
#include <sys/socket.h>
#endif

namespace korvel::sim::detail {

namespace {

#ifdef _WIN32
using Socket = SOCKET;
using AddressLength = int;
constexpr int SHUT_BOTH = SD_BOTH;

// A socket is a handle of the process. Handle values are multiples of four and take the lowest
// free slots of the process's table, so past the last handle in use a long run of free values
// is the end. (Wine counts no handles: GetProcessHandleCount says 0.)
std::vector<Socket> open_handles()
{
    constexpr std::uintptr_t STEP = 4;
    constexpr std::uintptr_t FREE_RUN = 4096;
    std::vector<Socket> handles;
    std::uintptr_t last = 0;
    for (std::uintptr_t value = STEP; value <= last + FREE_RUN * STEP; value += STEP) {
        DWORD flags = 0;
        if (GetHandleInformation(reinterpret_cast<HANDLE>(value), &flags)) {
            handles.push_back(static_cast<Socket>(value));
            last = value;
        }
    }
    return handles;
}
#else
using Socket = int;
using AddressLength = socklen_t;
constexpr int SHUT_BOTH = SHUT_RDWR;

std::vector<Socket> open_handles()
{
    std::vector<Socket> handles;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
        const std::string name = entry.path().filename().string();
        int fd = -1;
        if (std::from_chars(name.data(), name.data() + name.size(), fd).ec == std::errc{}) {
            handles.push_back(fd);
        }
    }
    return handles;
}
#endif

std::optional<int> socket_port(const sockaddr_storage& address, std::string* text)
{
    char buffer[INET6_ADDRSTRLEN] = {};
    if (address.ss_family == AF_INET) {
        const auto& in = reinterpret_cast<const sockaddr_in&>(address);
        if (text) {
            inet_ntop(AF_INET, &in.sin_addr, buffer, sizeof buffer);
            *text = buffer;
        }
        return ntohs(in.sin_port);
    }
    if (address.ss_family == AF_INET6) {
        const auto& in6 = reinterpret_cast<const sockaddr_in6&>(address);
        if (text) {
            inet_ntop(AF_INET6, &in6.sin6_addr, buffer, sizeof buffer);
            *text = buffer;
        }
        return ntohs(in6.sin6_port);
    }
    return std::nullopt;
}

} // namespace

void shut_connections(int port, const std::optional<std::pair<std::string, int>>& peer)
{
    const std::vector<Socket> handles = open_handles();
    std::vector<std::pair<std::string, int>> shut_peers;
    for (const Socket socket : handles) {
        sockaddr_storage local{};
        AddressLength length = sizeof local;
        if (getsockname(socket, reinterpret_cast<sockaddr*>(&local), &length) != 0
            || socket_port(local, nullptr) != port) {
            continue;
        }
        sockaddr_storage remote{};
        length = sizeof remote;
        if (getpeername(socket, reinterpret_cast<sockaddr*>(&remote), &length) != 0) {
            continue;
        }
        std::string address;
        const auto remote_port = socket_port(remote, &address);
        if (!remote_port || (peer && (address != peer->first || remote_port != peer->second))) {
            continue;
        }
        ::shutdown(socket, SHUT_BOTH);
        shut_peers.emplace_back(address, *remote_port);
    }
#ifdef _WIN32
    // Windows (and Wine) does not wake a wait on a socket that is shut itself, only on the
    // peer's end: at a stop, a server worker would sit in its kept-alive wait until the
    // time-out. Where the client end is in this process (the tests' in-process server), its
    // sending side is shut too, which ends the wait as a client's hang-up does; what it reads
    // is the server's end, as on Linux. (One connection cut in an answer's place ends as its
    // handler returns.)
    if (peer) {
        return;
    }
    for (const Socket socket : handles) {
        sockaddr_storage local{};
        AddressLength length = sizeof local;
        std::string address;
        if (getsockname(socket, reinterpret_cast<sockaddr*>(&local), &length) != 0) {
            continue;
        }
        const auto local_port = socket_port(local, &address);
        for (const auto& [peer_address, peer_port] : shut_peers) {
            if (local_port == peer_port && address == peer_address) {
                ::shutdown(socket, SD_SEND);
            }
        }
    }
#endif
}

} // namespace korvel::sim::detail
