// Opening a TCP connection, bounded in time, on the calling thread: to a WHOIS-style server by
// its name or dotted address over IPv4, or to a numeric IPv4 or IPv6 address (a DNS server).
// Both go through the one non-blocking connect here. The WHOIS client hands the open socket to
// its own thread afterwards.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

#include "text/text.h"

namespace tessaly {

// Turns a host name into a dotted IPv4 address; the empty text when it does not resolve.
// The program resolves through the system (resolveIpv4); tests map names to loopback.
using HostResolver = std::function<Text(std::string_view host)>;

// A dotted IPv4 address is returned as it stands; any other name is looked up and its
// first IPv4 address returned, or the empty text when the lookup fails or takes longer
// than timeout. The empty host fails at once.
Text resolveIpv4(std::string_view host, std::chrono::milliseconds timeout,
                 const std::function<bool()>& abandoned = {});

// Resolves host (a dotted address directly, any other name through resolver, or through
// resolveIpv4 when resolver is empty) and connects to port over IPv4. Returns the
// connected, non-blocking socket, or -1 for an empty host, a name that does not resolve,
// a refused connection or a time-out. The time-out covers resolution and connect together.
// When it fails and failure is given, *failure says why, for the diagnostics.
//
// abandoned, when given, is asked while the lookup and the connect wait (every
// abandonCheckInterval at most, and before the connect starts): once it holds, the attempt
// gives up at once and fails like a time-out.
int openTcpConnection(std::string_view host, int port, std::chrono::milliseconds timeout,
                      const HostResolver& resolver = {}, std::string* failure = nullptr,
                      const std::function<bool()>& abandoned = {});

inline constexpr std::chrono::milliseconds abandonCheckInterval{20};

// Why a connect to a numeric address failed, for a caller that answers a time-out otherwise.
struct TcpConnectError {
    enum class Kind {
        none,
        notNumeric,  // the address is no numeric IPv4 or IPv6 address, or the port is out of range
        noSocket,    // no socket could be made
        refused,     // the connect failed (refused, unreachable, ...)
        timedOut,    // no connection within the time
    };
    Kind kind = Kind::none;
    int error = 0;  // the socket error (errno) of noSocket and refused
};

// Connects to a numeric IPv4 or IPv6 address (a scope such as "fe80::1%eth0" allowed) and port
// within timeout; no name is looked up. Returns the connected, non-blocking socket, or -1 with
// *error saying why.
int openNumericTcpConnection(std::string_view address, int port, std::chrono::milliseconds timeout,
                             TcpConnectError* error = nullptr);

// The name of a socket error (errno) for the diagnostics, safe from any thread.
std::string socketErrorName(int error);

}  // namespace tessaly
