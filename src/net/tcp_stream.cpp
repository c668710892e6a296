/*
 * Handles a connected socket for one query and its answer: sending every byte within a time-out,
 * and reading until the peer closes, a byte limit, an overall deadline, a silence gap or a stop
 * signal. TcpStream takes its socket from openTcpConnection or openNumericTcpConnection and holds
 * it in fd_. StopSignal is an eventfd that read polls alongside the socket, so writing to it wakes
 * a waiting read at once. exchangeTcp runs the whole sequence: open, send the query, gather the
 * answer into a string, and describe any end other than the server's close.
 */
#include "net/tcp_stream.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

#include "net/deadline.h"

namespace tessaly {
namespace {

using Clock = SocketClock;

void say(std::string* failure, std::string why) {
    if (failure != nullptr) {
        *failure = std::move(why);
    }
}

}  // namespace

StopSignal::StopSignal() : fd_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

// Writing adds one to the eventfd counter; nothing here reads it back, so once signalled it stays
// readable.
void StopSignal::signal() {
    if (fd_.isOpen()) {
        const std::uint64_t one = 1;
        (void)!::write(fd_.get(), &one, sizeof one);
    }
}

// A zero-timeout poll checks the counter without blocking and without consuming it.
bool StopSignal::signalled() const {
    if (!fd_.isOpen()) {
        return false;
    }
    pollfd waiting{fd_.get(), POLLIN, 0};
    return ::poll(&waiting, 1, 0) > 0;
}

// failed, and any value outside the enum, fall through to the last line.
std::string_view tcpReadEndName(TcpReadEnd end) {
    switch (end) {
        case TcpReadEnd::closed:
            return "the server closed the connection";
        case TcpReadEnd::limit:
            return "the byte limit was reached";
        case TcpReadEnd::deadline:
            return "the time for the answer ran out";
        case TcpReadEnd::silence:
            return "the server fell silent";
        case TcpReadEnd::stopped:
            return "the reading was stopped";
        case TcpReadEnd::failed:
            break;
    }
    return "the connection broke";
}

// The socket, or -1 on failure, goes into the stream as it stands; callers check isOpen.
TcpStream TcpStream::open(std::string_view host, int port, std::chrono::milliseconds timeout,
                          const HostResolver& resolver, std::string* failure,
                          const std::function<bool()>& abandoned) {
    return TcpStream(openTcpConnection(host, port, timeout, resolver, failure, abandoned));
}

TcpStream TcpStream::openNumeric(std::string_view address, int port,
                                 std::chrono::milliseconds timeout, TcpConnectError* error) {
    return TcpStream(openNumericTcpConnection(address, port, timeout, error));
}

bool TcpStream::sendAll(std::string_view bytes, std::chrono::milliseconds timeout,
                        std::string* failure) {
    if (!fd_.isOpen()) {
        say(failure, "no connection");
        return false;
    }
    // One deadline for the whole send: with a 5000 ms timeout and a first chunk taking 4000 ms,
    // the rest has 1000 ms.
    const Clock::time_point deadline = deadlineAfter(timeout);
    while (!bytes.empty()) {
        // MSG_NOSIGNAL makes a peer that has closed give EPIPE instead of raising SIGPIPE.
        const ssize_t n = ::send(fd_.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(n));
            continue;
        }
        // A full send buffer or an interruption falls through to wait for room.
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
            say(failure, "send: " + socketErrorName(errno));
            return false;
        }
        pollfd waiting{fd_.get(), POLLOUT, 0};
        const int ready = ::poll(&waiting, 1, pollMilliseconds(deadline));
        if (ready == 0) {
            say(failure, "send: not taken within " + std::to_string(timeout.count()) + " ms");
            return false;
        }
        // On EINTR the loop goes back to send.
        if (ready < 0 && errno != EINTR) {
            say(failure, "send: " + socketErrorName(errno));
            return false;
        }
    }
    return true;
}

TcpReadEnd TcpStream::read(const TcpReadBounds& bounds,
                           const std::function<void(std::string_view)>& onBytes,
                           std::string* failure, const StopSignal* stop) {
    if (!fd_.isOpen()) {
        say(failure, "no connection");
        return TcpReadEnd::failed;
    }
    std::size_t received = 0;
    // The silence window restarts after each arrival; the overall deadline does not.
    Clock::time_point quietUntil = deadlineAfter(bounds.silence);
    char buffer[64 * 1024];  // one arrival of a WHOIS answer at most
    while (received < bounds.maxBytes) {
        pollfd waiting[2] = {{fd_.get(), POLLIN, 0},
                             {stop != nullptr ? stop->fd() : -1, POLLIN, 0}};
        // The poll waits until whichever comes first, the overall deadline or the end of the
        // silence window.
        const int ready =
            ::poll(waiting, 2, pollMilliseconds(std::min(bounds.deadline, quietUntil)));
        if (ready < 0) {
            if (errno == EINTR) {
                continue;
            }
            say(failure, "poll: " + socketErrorName(errno));
            return TcpReadEnd::failed;
        }
        // The stop is checked before data, so it wins even when bytes are waiting.
        if (waiting[1].revents != 0) {
            return TcpReadEnd::stopped;
        }
        if (ready == 0) {
            // A timeout before the deadline means the silence window ran out first.
            return Clock::now() >= bounds.deadline ? TcpReadEnd::deadline : TcpReadEnd::silence;
        }
        // room keeps the total within maxBytes: with maxBytes 100000 and 65536 received, at most
        // 34464 more are read, after which the loop ends with limit.
        const std::size_t room = std::min(sizeof buffer, bounds.maxBytes - received);
        const ssize_t n = ::recv(fd_.get(), buffer, room, 0);
        if (n == 0) {
            return TcpReadEnd::closed;
        }
        if (n < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) {
                continue;
            }
            say(failure, "receive: " + socketErrorName(errno));
            return TcpReadEnd::failed;
        }
        received += static_cast<std::size_t>(n);
        quietUntil = deadlineAfter(bounds.silence);
        // onBytes gets a view into buffer that is valid only during the call.
        onBytes(std::string_view(buffer, static_cast<std::size_t>(n)));
    }
    return TcpReadEnd::limit;
}

// Ends both directions, but the descriptor stays open until close.
void TcpStream::shutdown() {
    if (fd_.isOpen()) {
        ::shutdown(fd_.get(), SHUT_RDWR);
    }
}

void TcpStream::close() {
    fd_.reset();
}

// SO_LINGER with a zero time makes the close reset the connection and drop unsent data.
void TcpStream::abort() {
    if (fd_.isOpen()) {
        const linger reset{1, 0};  // a close that resets the connection
        ::setsockopt(fd_.get(), SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
        close();
    }
}

TcpExchange exchangeTcp(std::string_view host, int port, std::string_view query,
                        const TcpExchangeBounds& bounds, const HostResolver& resolver) {
    TcpExchange exchange;
    std::string why;
    TcpStream stream = TcpStream::open(host, port, bounds.connectTimeout, resolver, &why);
    if (!stream.isOpen()) {
        exchange.failure = "no connection: " + why;
        return exchange;
    }
    exchange.connected = true;
    TcpReadBounds reading;
    reading.maxBytes = bounds.maxBytes;
    // The read deadline counts from before the send, so with a 5000 ms answerTimeout and a 1000 ms
    // send, the read has at most 4000 ms.
    reading.deadline = deadlineAfter(bounds.answerTimeout);
    if (!stream.sendAll(query, bounds.answerTimeout, &why)) {
        exchange.failure = why;
        return exchange;
    }
    exchange.end = stream.read(
        reading, [&](std::string_view bytes) { exchange.answer.append(bytes); }, &why);
    // Only the server's close counts as a full answer; any other end keeps the partial answer and
    // connected, and adds a failure such as "the byte limit was reached after 100000 bytes", or
    // the socket error for failed.
    if (exchange.end != TcpReadEnd::closed) {
        exchange.failure = exchange.end == TcpReadEnd::failed
                               ? why
                               : std::string(tcpReadEndName(exchange.end)) + " after " +
                                     std::to_string(exchange.answer.size()) + " bytes";
    }
    return exchange;
}

}  // namespace tessaly
