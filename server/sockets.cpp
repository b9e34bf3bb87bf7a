#include "server/sockets.h"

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

// A socket is a handle of the process. Handle values are multiples of four; the scan ends when
// it has met as many open handles as the process holds (a bound guards against handles that
// close meanwhile).
std::vector<Socket> open_handles()
{
    std::vector<Socket> handles;
    DWORD count = 0;
    if (!GetProcessHandleCount(GetCurrentProcess(), &count)) {
        return handles;
    }
    constexpr std::uintptr_t STEP = 4;
    constexpr std::uintptr_t SPARE = 1U << 16;
    DWORD seen = 0;
    for (std::uintptr_t value = STEP; seen < count && value < STEP * (count + SPARE);
         value += STEP) {
        DWORD flags = 0;
        const auto handle = reinterpret_cast<HANDLE>(value);
        if (GetHandleInformation(handle, &flags)) {
            ++seen;
            handles.push_back(static_cast<Socket>(value));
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
    for (const Socket socket : open_handles()) {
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
        if (peer && (address != peer->first || remote_port != peer->second)) {
            continue;
        }
        ::shutdown(socket, SHUT_BOTH);
    }
}

} // namespace korvel::sim::detail
