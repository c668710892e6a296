/*
 * Implements the connected UDP socket with nonblocking POSIX sockets. connect creates and connects
 * the descriptor, send hands it one datagram, and receive waits in poll until the deadline before
 * each recv. Failures come back as errno values, through an out-parameter or in Received; a socket
 * that is not open reports EBADF. hasIpv6Route is built on connect.
 */
#include "net/udp_socket.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace tessaly {

UdpSocket UdpSocket::connect(const SocketAddress& address, int* error) {
    // Nonblocking, so recv never waits by itself: every wait is the poll bounded by the deadline.
    UdpSocket socket(::socket(address.family(), SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (socket.isOpen() && ::connect(socket.fd_.get(), address.get(), address.length) == 0) {
        return socket;
    }
    // errno is from whichever failed, socket or connect.
    if (error != nullptr) {
        *error = errno;
    }
    return UdpSocket();
}

bool UdpSocket::send(std::span<const std::uint8_t> datagram, int* error) {
    if (fd_.isOpen() && ::send(fd_.get(), datagram.data(), datagram.size(), 0) >= 0) {
        return true;
    }
    if (error != nullptr) {
        *error = fd_.isOpen() ? errno : EBADF;
    }
    return false;
}

UdpSocket::Received UdpSocket::receive(std::span<std::uint8_t> buffer,
                                       SocketClock::time_point deadline) {
    Received received;
    if (!fd_.isOpen()) {
        received.error = EBADF;
        return received;
    }
    for (;;) {
        pollfd waiting{fd_.get(), POLLIN, 0};
        // The wait is worked out from the deadline on every pass, so a retry after EINTR does not
        // extend it.
        const int ready = ::poll(&waiting, 1, pollMilliseconds(deadline));
        if (ready == 0) {
            received.end = Received::End::deadline;
            return received;
        }
        if (ready < 0 && errno != EINTR) {
            received.error = errno;
            return received;
        }
        if (ready < 0) {
            continue;
        }
        const ssize_t n = ::recv(fd_.get(), buffer.data(), buffer.size(), 0);
        if (n >= 0) {
            received.end = Received::End::datagram;
            received.size = static_cast<std::size_t>(n);
            return received;
        }
        // A datagram that poll saw but recv did not find again sends the loop back to poll.
        if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
            received.error = errno;
            return received;
        }
    }
}

bool hasIpv6Route(std::string_view probeAddress) {
    const std::optional<SocketAddress> address = numericSocketAddress(probeAddress, 53);
    // Port 53 only fills the address; connecting a UDP socket sends nothing.
    return address && address->family() == AF_INET6 && UdpSocket::connect(*address).isOpen();
}

}  // namespace tessaly
