#pragma once
// The server's accepted connections, found through the operating system: the server library
// keeps its sockets to itself.

#include <optional>
#include <string>
#include <utility>

namespace korvel::sim::detail {

// Shuts every connected socket of this process whose local port is `port` (the listening socket
// has no peer and stays); `peer` (address, port) limits it to one client connection.
void shut_connections(int port, const std::optional<std::pair<std::string, int>>& peer);

} // namespace korvel::sim::detail
