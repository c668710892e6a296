// One question to one DNS server: over UDP with EDNS (or without), again over TCP when the reply
// comes back truncated, every wait bounded. The sockets are those of net/ (udp_socket.h,
// tcp_stream.h); this file holds only the protocol.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "net/dns_message.h"

namespace tessaly {

// Where a query goes: an IPv4 or IPv6 address in numeric form and a port.
struct DnsServer {
    std::string address;
    int port = 53;
};

struct DnsExchange {
    enum class Outcome {
        reply,        // a reply that matches the query; in reply
        timedOut,     // nothing that matches within the time
        unreachable,  // the query could not be sent, or the server refused it (ICMP, RST)
        failed,       // a TCP exchange that broke off or brought no readable reply
    };
    Outcome outcome = Outcome::timedOut;
    std::optional<DnsReply> reply;
    bool overTcp = false;                  // the reply came over TCP (after a truncated one)
    std::chrono::milliseconds elapsed{0};  // from the first send to the reply or the end
    std::string failure;                   // why, when there is no reply (for the diagnostics)
};

// Asks server the question over UDP and waits at most timeout for the matching reply; a
// reply with another id or question, or one ldns cannot read, is ignored and the wait goes
// on. A truncated reply is asked again over TCP within what is left of the same time. The
// caller's thread is held for at most timeout (and a few milliseconds).
DnsExchange exchangeDns(const DnsServer& server, const DnsQuestion& question,
                        std::chrono::milliseconds timeout);

// The UDP payload size every query advertises: small enough to pass without fragments.
inline constexpr std::uint16_t dnsUdpPayload = 1232;

}  // namespace tessaly
