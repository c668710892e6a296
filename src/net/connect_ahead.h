// Connections made ahead: when the first of a chain's web steps is to run, the TCP connections
// to the hosts of the later ones are opened at once, side by side with the first step's own
// connect, so that hosts whose connects are dropped cost one connect bound for the whole chain
// instead of one for each step in turn. No byte is sent on them: each step still sends its
// request only when its turn comes, and the request object hands the standing connection to
// libcurl in place of a connect of its own. TLS is made on it then, by libcurl, as on any
// connection.
//
// libcurl can neither reuse a connection that its connect-only mode made nor fill its
// connection cache without a transfer (a request), so the connections are made by libcurl in
// connect-only mode on a multi handle of their own, kept from closing when that handle lets
// them go (CURLOPT_CLOSESOCKETFUNCTION), and handed to the request's handle as a socket that
// is already connected (CURLOPT_OPENSOCKETFUNCTION and CURLOPT_SOCKOPTFUNCTION answering
// CURL_SOCKOPT_ALREADY_CONNECTED), with its address pinned (CURLOPT_RESOLVE). libcurl makes
// the connects as for any request: its resolver, its IPv6 and IPv4 attempts, its connect bound.
#pragma once

#include <curl/curl.h>
#include <sys/socket.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "net/http_shared.h"

namespace tessaly {

// One connection made ahead, once a request has taken it. It closes its socket when it goes
// unless libcurl took the socket, which libcurl then closes itself.
class StandingConnection {
public:
    StandingConnection() = default;
    StandingConnection(int fd, Origin origin, std::string address);
    ~StandingConnection();
    StandingConnection(StandingConnection&& other) noexcept;
    StandingConnection& operator=(StandingConnection&& other) noexcept;
    StandingConnection(const StandingConnection&) = delete;
    StandingConnection& operator=(const StandingConnection&) = delete;

    explicit operator bool() const { return fd_ >= 0; }
    const std::string& address() const { return address_; }

    // Makes easy's first connect to this connection's address take its socket. The object
    // must stay where it is and live until the transfer has ended. False when libcurl
    // refused an option.
    bool lendTo(CURL* easy);
    // Whether libcurl took the socket.
    bool taken() const { return handedOver_; }

private:
    static curl_socket_t openSocket(void* self, curlsocktype purpose, curl_sockaddr* address);
    static int socketOptions(void* self, curl_socket_t socket, curlsocktype purpose);

    int fd_ = -1;
    Origin origin_;
    std::string address_;  // numeric, as libcurl wrote it
    sockaddr_storage peer_{};
    socklen_t peerLength_ = 0;
    bool handedOver_ = false;
    bool justHanded_ = false;  // handed over, and libcurl has not yet asked its options
    curl_slist* resolve_ = nullptr;
};

// What a request gets of the connections made ahead.
struct AheadForRequest {
    enum class Kind {
        none,      // nothing made ahead for its host (or already taken): it connects itself
        standing,  // the connection, to be used
        timedOut,  // its host's connect timed out: the request fails at once
    };
    Kind kind = Kind::none;
    StandingConnection connection;
    std::string why;  // for timedOut, for the diagnostics
};

class ConnectAhead {
public:
    // Starts one connection to the origin of each URL (in its wire form), all at once on a
    // thread of its own, each bounded by the policy's connect bound. A host whose connect
    // timed out within the run's memory is not connected to; a URL whose request may go
    // through a proxy gets no connection. A time-out goes into the run's memory.
    ConnectAhead(const std::vector<std::string>& urls, const RequestPolicy& policy);
    // Closes every connection that no request took. Connects still under way are given up
    // by the thread, which ends at once; nothing waits for it.
    ~ConnectAhead();
    ConnectAhead(const ConnectAhead&) = delete;
    ConnectAhead& operator=(const ConnectAhead&) = delete;

    // For a request to origin (Origin::text()): a standing connection of that origin that no
    // request has taken, after waiting for one still being made (at most its connect bound);
    // or word that the origin's connect timed out. A connection the server has closed, or
    // one idle past the policy's standingIdleMs, is closed and not handed out.
    AheadForRequest take(const std::string& origin);

    struct State;

private:
    std::shared_ptr<State> state_;
};

}  // namespace tessaly
