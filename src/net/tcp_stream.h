// A connected TCP stream and the one exchange every WHOIS-style server is asked with: connect
// within a bound, send every byte, read until the server closes, a byte limit, a deadline or a
// bound of silence. Every wait on a TCP connection of the program's own protocols is here (or
// in the connect of tcp_connect.h), DNS over TCP's included; those of UDP are in udp_socket.h.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <limits>
#include <string>
#include <string_view>

#include "net/owned_descriptor.h"
#include "net/tcp_connect.h"

namespace tessaly {

// Wakes a thread that waits on a stream, from any other thread: once signalled, it stays so.
class StopSignal {
public:
    StopSignal();
    StopSignal(const StopSignal&) = delete;
    StopSignal& operator=(const StopSignal&) = delete;

    void signal();
    bool signalled() const;
    int fd() const { return fd_.get(); }  // readable once signalled; -1 when none could be made

private:
    OwnedDescriptor fd_;
};

// Why a read ended.
enum class TcpReadEnd {
    closed,    // the server closed its side: the answer is whole
    limit,     // maxBytes arrived; the rest is not read
    deadline,  // the deadline passed
    silence,   // no byte for the bound of silence
    stopped,   // the stop signal was given
    failed,    // the connection broke (reset, or another socket error)
};

std::string_view tcpReadEndName(TcpReadEnd end);

struct TcpReadBounds {
    using Clock = std::chrono::steady_clock;
    std::size_t maxBytes = std::numeric_limits<std::size_t>::max();
    Clock::time_point deadline = Clock::time_point::max();
    std::chrono::milliseconds silence = std::chrono::milliseconds::max();
};

class TcpStream {
public:
    TcpStream() = default;
    explicit TcpStream(int fd) : fd_(fd) {}

    // The bounded connect of openTcpConnection; a stream that is not open when it fails
    // (*failure then says why).
    static TcpStream open(std::string_view host, int port, std::chrono::milliseconds timeout,
                          const HostResolver& resolver = {}, std::string* failure = nullptr,
                          const std::function<bool()>& abandoned = {});

    // The bounded connect of openNumericTcpConnection: a numeric IPv4 or IPv6 address, no name
    // looked up.
    static TcpStream openNumeric(std::string_view address, int port,
                                 std::chrono::milliseconds timeout,
                                 TcpConnectError* error = nullptr);

    bool isOpen() const { return fd_.isOpen(); }

    // Hands every byte to the connection within timeout; false otherwise (*failure says why).
    bool sendAll(std::string_view bytes, std::chrono::milliseconds timeout,
                 std::string* failure = nullptr);

    // Reads what arrives, handing each piece to onBytes as it comes, until one of the bounds
    // ends it or stop (when given) is signalled. maxBytes counts the bytes of this call.
    TcpReadEnd read(const TcpReadBounds& bounds,
                    const std::function<void(std::string_view)>& onBytes,
                    std::string* failure = nullptr, const StopSignal* stop = nullptr);

    // Ends both directions of the connection at once, while the descriptor stays open: the
    // server reads the end of the stream, and a thread waiting on it wakes. The caller makes
    // sure the stream is not being closed at the same time.
    void shutdown();
    // Closes the connection now, the usual way (the server reads the end of the stream).
    void close();
    // Closes the connection now and throws away what it holds unread: the server's next send
    // fails, so a server that is still sending stops.
    void abort();

private:
    OwnedDescriptor fd_;
};

// One question and its whole answer on a connection of its own.
struct TcpExchangeBounds {
    std::chrono::milliseconds connectTimeout{10'000};
    std::chrono::milliseconds answerTimeout{10'000};  // from the connect to the answer's end
    std::size_t maxBytes = std::size_t{1} << 20;
};

struct TcpExchange {
    bool connected = false;
    TcpReadEnd end = TcpReadEnd::failed;
    std::string answer;   // what arrived, at most maxBytes
    std::string failure;  // why there is no whole answer, for the diagnostics
    bool complete() const { return connected && end == TcpReadEnd::closed; }
};

// Connects to host:port, sends query and reads the answer until the server closes the
// connection (a whole answer), within the bounds.
TcpExchange exchangeTcp(std::string_view host, int port, std::string_view query,
                        const TcpExchangeBounds& bounds, const HostResolver& resolver = {});

}  // namespace tessaly
