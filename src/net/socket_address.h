// Numeric IPv4 and IPv6 addresses as the socket calls take them. No name is ever looked up
// here: a DNS server, for one, is always given by its address.
#pragma once

#include <sys/socket.h>

#include <optional>
#include <string_view>

namespace tessaly {

struct SocketAddress {
    sockaddr_storage storage{};
    socklen_t length = 0;
    int family() const { return storage.ss_family; }
    const sockaddr* get() const { return reinterpret_cast<const sockaddr*>(&storage); }
};

// The socket address of a numeric IPv4 or IPv6 address ("192.0.2.1", "2001:db8::1", a scope
// such as "fe80::1%eth0" allowed) and port; nullopt for anything else, a name included.
std::optional<SocketAddress> numericSocketAddress(std::string_view address, int port);

}  // namespace tessaly
