// A connected UDP socket: datagrams to and from one numeric address and port, every wait
// bounded by a deadline. Together with tcp_stream.h, every socket wait of the program's own
// protocols is in net/ (libcurl waits on its own sockets).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "net/deadline.h"
#include "net/owned_descriptor.h"
#include "net/socket_address.h"

namespace tessaly {

class UdpSocket {
public:
    UdpSocket() = default;

    // A socket connected to address: it takes datagrams from there only, and learns of the
    // peer's refusal (ICMP). Connecting sends nothing. Not open when it fails; *error then
    // holds the socket error (errno).
    static UdpSocket connect(const SocketAddress& address, int* error = nullptr);

    bool isOpen() const { return fd_.isOpen(); }

    // Sends one datagram; false (and *error) when it cannot be sent.
    bool send(std::span<const std::uint8_t> datagram, int* error = nullptr);

    // One datagram, waited for until the deadline.
    struct Received {
        enum class End { datagram, deadline, failed };
        End end = End::failed;
        std::size_t size = 0;  // the datagram's bytes at the start of the buffer
        int error = 0;         // failed: the socket error (errno), a refusal among them
    };
    // A datagram larger than the buffer is cut to it.
    Received receive(std::span<std::uint8_t> buffer, SocketClock::time_point deadline);

private:
    explicit UdpSocket(int fd) : fd_(fd) {}
    OwnedDescriptor fd_;
};

// Whether the machine has a route to that IPv6 address: a UDP socket is connected to it, which
// sends nothing. False for an empty or malformed address, and for one that is not IPv6.
bool hasIpv6Route(std::string_view probeAddress);

}  // namespace tessaly
