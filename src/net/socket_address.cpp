/*
 * Turns a numeric address and port into a SocketAddress through getaddrinfo; the numeric-only
 * flags make a name such as "localhost" fail instead of being looked up, and only the first result
 * is kept.
 */
#include "net/socket_address.h"

#include <netdb.h>

#include <cstring>
#include <string>

namespace tessaly {

std::optional<SocketAddress> numericSocketAddress(std::string_view address, int port) {
    const std::string text(address);
    if (text.empty() || text.find('\0') != std::string::npos || port < 0 || port > 65535) {
        return std::nullopt;
    }
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    if (getaddrinfo(text.c_str(), service.c_str(), &hints, &found) != 0 || found == nullptr) {
        return std::nullopt;
    }
    SocketAddress result;
    std::memcpy(&result.storage, found->ai_addr, found->ai_addrlen);
    result.length = found->ai_addrlen;
    freeaddrinfo(found);
    return result;
}

}  // namespace tessaly
