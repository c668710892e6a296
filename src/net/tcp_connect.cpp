/*
 * Opens TCP connections within a time limit: to a host name or dotted address over IPv4, or to a
 * numeric IPv4 or IPv6 address, both through connectWithin, a non-blocking connect waited on with
 * poll until a deadline. A name goes through the caller's resolver, or else through resolveIpv4,
 * which runs getaddrinfo on a detached thread and waits on a condition variable, so a slow lookup
 * is cut off by the time-out. An optional abandoned callback is asked in slices of
 * abandonCheckInterval during both the lookup and the connect, so the attempt can give up early.
 * openTcpConnection reports a failure as text; openNumericTcpConnection reports it as a
 * TcpConnectError kind with its errno.
 */
#include "net/tcp_connect.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

#include "net/deadline.h"
#include "net/socket_address.h"

namespace tessaly {
namespace {

using Clock = SocketClock;

// inet_pton accepts only the full four-part dotted form here, so a shorter form such as "127.1"
// counts as a name and goes to the lookup.
bool isDottedIpv4(const std::string& host) {
    in_addr address{};
    return inet_pton(AF_INET, host.c_str(), &address) == 1;
}

// Only the first IPv4 result is used; a failed lookup or a failed inet_ntop gives the empty text.
Text firstIpv4Of(const std::string& name) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(name.c_str(), nullptr, &hints, &found) != 0 || found == nullptr) {
        return Text();
    }
    char dotted[INET_ADDRSTRLEN] = {};
    const auto* address = reinterpret_cast<const sockaddr_in*>(found->ai_addr);
    Text result;
    if (inet_ntop(AF_INET, &address->sin_addr, dotted, sizeof dotted) != nullptr) {
        result = dotted;
    }
    freeaddrinfo(found);
    return result;
}

// The system lookup has no time limit of its own, so it runs on a helper thread that owns
// its share of the result and may outlive the wait.
struct PendingLookup {
    std::mutex mutex;
    std::condition_variable done;
    // finished and address are set together under the mutex, so the waiter never sees a finished
    // lookup without its final address.
    bool finished = false;
    Text address;
};

// How one connect ended: the connected socket, or why there is none.
struct Connect {
    // timedOut also covers a failing poll.
    enum class End { connected, noSocket, refused, timedOut, abandoned };
    End end = End::connected;
    int fd = -1;
    int error = 0;  // errno of noSocket and refused
};

// One non-blocking connect to address, waited for until the deadline; abandoned, when given,
// is asked every abandonCheckInterval at most (and before the wait starts). The one connect of
// openTcpConnection and openNumericTcpConnection.
Connect connectWithin(const SocketAddress& address, Clock::time_point deadline,
                      const std::function<bool()>& abandoned) {
    // fail closes any socket already made, so a Connect that did not end as connected always holds
    // fd -1.
    Connect result;
    const auto fail = [&result](Connect::End end, int error) {
        if (result.fd >= 0) {
            close(result.fd);
            result.fd = -1;
        }
        result.end = end;
        result.error = error;
        return result;
    };
    result.fd = socket(address.family(), SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (result.fd < 0) {
        return fail(Connect::End::noSocket, errno);
    }
    // A non-blocking connect may complete at once; EINPROGRESS means it goes on in the background,
    // and any other errno ends it as refused.
    if (connect(result.fd, address.get(), address.length) == 0) {
        return result;
    }
    if (errno != EINPROGRESS) {
        return fail(Connect::End::refused, errno);
    }
    for (;;) {
        if (abandoned && abandoned()) {
            return fail(Connect::End::abandoned, 0);
        }
        const int left = pollMilliseconds(deadline);  // -1: no deadline
        const int slice = static_cast<int>(abandonCheckInterval.count());
        // With abandoned given and 100 ms left, each poll waits 20 ms, and every timeout that
        // still leaves time loops back to ask abandoned again; with 15 ms left it waits 15, and a
        // timeout then ends the connect. Without abandoned the wait is the time left, and -1 waits
        // without limit.
        const int wait = abandoned && (left < 0 || left > slice) ? slice : left;
        pollfd waiting{result.fd, POLLOUT, 0};
        const int ready = poll(&waiting, 1, wait);
        if (ready > 0) {
            break;
        }
        if (ready == 0 && (left < 0 || left > wait)) {
            continue;  // a slice of the wait has passed; ask again whether to go on
        }
        // On EINTR the loop recomputes the time left from the deadline and polls again.
        if (ready == 0 || errno != EINTR) {
            return fail(Connect::End::timedOut, 0);  // timed out, or poll itself failed
        }
    }
    // Writability only says the connect has ended; SO_ERROR says whether it succeeded, for
    // instance ECONNREFUSED.
    int error = 0;
    socklen_t length = sizeof error;
    if (getsockopt(result.fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0) {
        return fail(Connect::End::refused, error);
    }
    return result;
}

}  // namespace

// strerror may share a buffer between threads; glibc's descriptions do not.
std::string socketErrorName(int error) {
    // strerrordesc_np returns null for a number it does not know, which then reads as "error N".
    const char* name = strerrordesc_np(error);
    return name != nullptr ? name : "error " + std::to_string(error);
}

Text resolveIpv4(std::string_view host, std::chrono::milliseconds timeout,
                 const std::function<bool()>& abandoned) {
    const std::string name(host);
    // A NUL inside the name would cut it short for getaddrinfo, so such a host fails instead of
    // resolving a shorter name.
    if (name.empty() || name.find('\0') != std::string::npos) {
        return Text();
    }
    if (isDottedIpv4(name)) {
        return name;
    }
    // The state is shared so that the detached thread can still write into it after this function
    // has returned on a time-out or an abandon; whichever side finishes last frees it.
    auto lookup = std::make_shared<PendingLookup>();
    try {
        std::thread([lookup, name] {
            Text address = firstIpv4Of(name);
            std::lock_guard lock(lookup->mutex);
            lookup->address = std::move(address);
            lookup->finished = true;
            lookup->done.notify_all();
        }).detach();
    } catch (const std::system_error&) {
        return Text();
    }
    const auto deadline = Clock::now() + timeout;
    std::unique_lock lock(lookup->mutex);
    while (!lookup->finished) {
        if (Clock::now() >= deadline || (abandoned && abandoned())) {
            return Text();
        }
        // Each wait lasts at most abandonCheckInterval: a 50 ms timeout waits 20, 20 and then 10
        // ms, asking abandoned in between; a spurious wake-up just loops.
        const auto slice = std::min<Clock::duration>(deadline - Clock::now(), abandonCheckInterval);
        lookup->done.wait_for(lock, slice);
    }
    return lookup->address;
}

int openTcpConnection(std::string_view host, int port, std::chrono::milliseconds timeout,
                      const HostResolver& resolver, std::string* failure,
                      const std::function<bool()>& abandoned) {
    // The deadline is taken before resolving, so the connect only gets what the lookup left: with
    // 1000 ms and a 700 ms lookup, it has 300 ms.
    const auto deadline = deadlineAfter(timeout);
    auto fail = [failure](std::string why) {
        if (failure != nullptr) {
            *failure = std::move(why);
        }
        return -1;
    };
    if (host.empty()) {
        return fail("no host");
    }
    if (port < 1 || port > 65535) {
        return fail("port " + std::to_string(port) + " is out of range");
    }
    const std::string name(host);
    Text dotted;
    if (isDottedIpv4(name)) {
        dotted = name;
    } else if (resolver) {
        dotted = resolver(host);
    } else {
        dotted = resolveIpv4(host, timeout, abandoned);
    }
    // Asked once after resolving, so an abandoned attempt does not start a connect.
    if (abandoned && abandoned()) {
        return fail("given up for a newer connect");
    }
    // Whatever the resolver returned must itself be a dotted IPv4 address; an empty text or any
    // other form fails here.
    const std::optional<SocketAddress> address =
        isDottedIpv4(dotted) ? numericSocketAddress(dotted, port) : std::nullopt;
    if (!address) {
        return fail("the name has no IPv4 address (or its lookup took too long)");
    }
    const Connect connect = connectWithin(*address, deadline, abandoned);
    switch (connect.end) {
        case Connect::End::connected:
            return connect.fd;
        case Connect::End::noSocket:
            return fail(std::string("no socket: ") + socketErrorName(connect.error));
        case Connect::End::refused:
            return fail(dotted + ": " + socketErrorName(connect.error));
        case Connect::End::abandoned:
            return fail(dotted + ": given up for a newer connect");
        case Connect::End::timedOut:
            // A time-out falls through to the message after the switch.
            break;
    }
    return fail(dotted + ": no connection within " + std::to_string(timeout.count()) + " ms");
}

// Gives no connection failure as text; every outcome, success included, is written into *error,
// with kind none on success.
int openNumericTcpConnection(std::string_view address, int port, std::chrono::milliseconds timeout,
                             TcpConnectError* error) {
    const auto deadline = deadlineAfter(timeout);
    TcpConnectError why;
    const std::optional<SocketAddress> numeric =
        port >= 1 ? numericSocketAddress(address, port) : std::nullopt;
    int fd = -1;
    if (!numeric) {
        why.kind = TcpConnectError::Kind::notNumeric;
    } else {
        // With no abandoned callback, abandoned cannot be the end here; it is mapped anyway so
        // every End has a kind.
        const Connect connect = connectWithin(*numeric, deadline, {});
        // connect.fd is -1 for every end other than connected.
        fd = connect.fd;
        why.error = connect.error;
        switch (connect.end) {
            case Connect::End::connected:
                break;
            case Connect::End::noSocket:
                why.kind = TcpConnectError::Kind::noSocket;
                break;
            case Connect::End::refused:
                why.kind = TcpConnectError::Kind::refused;
                break;
            case Connect::End::timedOut:
            case Connect::End::abandoned:
                why.kind = TcpConnectError::Kind::timedOut;
                break;
        }
    }
    if (error != nullptr) {
        *error = why;
    }
    return fd;
}

}  // namespace tessaly
