#include "net/connect_ahead.h"

#include <netinet/in.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "base/log.h"

namespace tessaly {
namespace {

using Clock = std::chrono::steady_clock;

// How much longer than its connect bound a request waits for a connection still being made,
// in case the thread that makes it is slow to say how it went.
constexpr std::chrono::milliseconds settleGrace{1'000};

long msSince(Clock::time_point start) {
    return static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

bool sameAddress(const sockaddr_storage& a, const sockaddr_storage& b) {
    if (a.ss_family != b.ss_family) {
        return false;
    }
    if (a.ss_family == AF_INET) {
        const auto& x = reinterpret_cast<const sockaddr_in&>(a);
        const auto& y = reinterpret_cast<const sockaddr_in&>(b);
        return x.sin_port == y.sin_port && x.sin_addr.s_addr == y.sin_addr.s_addr;
    }
    if (a.ss_family == AF_INET6) {
        const auto& x = reinterpret_cast<const sockaddr_in6&>(a);
        const auto& y = reinterpret_cast<const sockaddr_in6&>(b);
        return x.sin6_port == y.sin6_port &&
               std::memcmp(&x.sin6_addr, &y.sin6_addr, sizeof x.sin6_addr) == 0;
    }
    return false;
}

// An idle connection of HTTP has nothing to read: data, the end of the stream or an error
// there means the server has closed it or broken it off.
bool stillOpen(int fd) {
    pollfd idle{fd, POLLIN | POLLRDHUP, 0};
    return poll(&idle, 1, 0) == 0;
}

}  // namespace

// ---- one standing connection, handed to libcurl -----------------------------------------

StandingConnection::StandingConnection(int fd, Origin origin, std::string address)
    : fd_(fd), origin_(std::move(origin)), address_(std::move(address)) {
    peerLength_ = sizeof peer_;
    if (getpeername(fd_, reinterpret_cast<sockaddr*>(&peer_), &peerLength_) != 0) {
        peerLength_ = 0;
    }
}

StandingConnection::~StandingConnection() {
    if (fd_ >= 0 && !handedOver_) {
        close(fd_);
    }
    curl_slist_free_all(resolve_);
}

StandingConnection::StandingConnection(StandingConnection&& other) noexcept {
    *this = std::move(other);
}

StandingConnection& StandingConnection::operator=(StandingConnection&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0 && !handedOver_) {
            close(fd_);
        }
        curl_slist_free_all(resolve_);
        fd_ = std::exchange(other.fd_, -1);
        origin_ = std::move(other.origin_);
        address_ = std::move(other.address_);
        peer_ = other.peer_;
        peerLength_ = other.peerLength_;
        handedOver_ = std::exchange(other.handedOver_, false);
        justHanded_ = std::exchange(other.justHanded_, false);
        resolve_ = std::exchange(other.resolve_, nullptr);
    }
    return *this;
}

bool StandingConnection::lendTo(CURL* easy) {
    if (fd_ < 0 || peerLength_ == 0) {
        return false;
    }
    // The request's host goes to the address already connected to, without a second lookup
    // that might name another. An address literal in the URL is not looked up at all.
    if (!origin_.host.starts_with('[')) {
        const std::string address =
            address_.find(':') != std::string::npos ? "[" + address_ + "]" : address_;
        curl_slist* entry = curl_slist_append(
            resolve_, (origin_.host + ":" + origin_.port + ":" + address).c_str());
        if (entry == nullptr) {
            return false;
        }
        resolve_ = entry;
    }
    return (resolve_ == nullptr || curl_easy_setopt(easy, CURLOPT_RESOLVE, resolve_) == CURLE_OK) &&
           curl_easy_setopt(easy, CURLOPT_OPENSOCKETFUNCTION, openSocket) == CURLE_OK &&
           curl_easy_setopt(easy, CURLOPT_OPENSOCKETDATA, this) == CURLE_OK &&
           curl_easy_setopt(easy, CURLOPT_SOCKOPTFUNCTION, socketOptions) == CURLE_OK &&
           curl_easy_setopt(easy, CURLOPT_SOCKOPTDATA, this) == CURLE_OK;
}

// libcurl asks for a socket for each connect it makes: the first one to this connection's
// address gets the standing socket, every other one (a redirect elsewhere, a connect again
// after libcurl closed the first) a fresh socket, as libcurl would make it itself.
curl_socket_t StandingConnection::openSocket(void* self, curlsocktype purpose,
                                             curl_sockaddr* address) {
    auto* standing = static_cast<StandingConnection*>(self);
    sockaddr_storage asked{};
    std::memcpy(&asked, &address->addr, std::min<std::size_t>(address->addrlen, sizeof asked));
    if (!standing->handedOver_ && purpose == CURLSOCKTYPE_IPCXN &&
        sameAddress(asked, standing->peer_)) {
        standing->handedOver_ = true;
        standing->justHanded_ = true;
        return standing->fd_;
    }
    const int fd = socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
    return fd >= 0 ? fd : CURL_SOCKET_BAD;
}

// Asked right after each socket is opened: only the socket just handed over is connected
// already. (Once libcurl has closed it, a fresh socket may get the same number.)
int StandingConnection::socketOptions(void* self, curl_socket_t socket, curlsocktype) {
    auto* standing = static_cast<StandingConnection*>(self);
    if (standing->justHanded_ && socket == standing->fd_) {
        standing->justHanded_ = false;
        return CURL_SOCKOPT_ALREADY_CONNECTED;
    }
    return CURL_SOCKOPT_OK;
}

// ---- the connections of one chain --------------------------------------------------------

struct ConnectAhead::State {
    struct Entry {
        enum class Phase { connecting, standing, timedOut, failed, taken };
        Origin origin;
        std::string key;
        Phase phase = Phase::connecting;
        int fd = -1;
        std::string address;
        Clock::time_point started;
        Clock::time_point connected;
        std::string why;
        // Only the connecting thread touches these.
        curl_socket_t kept = CURL_SOCKET_BAD;
        std::array<char, CURL_ERROR_SIZE> error{};
    };

    RequestPolicy policy;
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<Entry> entries;  // no entry is added once the thread runs
    bool closing = false;
    CURLM* multi = nullptr;  // while the thread drives it

    void settle(Entry& entry, CURLcode result, const std::string& address);
    void giveUpConnecting(const std::string& why);
};

namespace {

using Entry = ConnectAhead::State::Entry;
using Phase = Entry::Phase;

struct EasyDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
using Easy = std::unique_ptr<CURL, EasyDeleter>;

// libcurl closes each socket of a connect-only transfer through this when the transfer lets
// it go; the one the entry keeps stays open.
int keepOrClose(void* entry, curl_socket_t socket) {
    if (socket == static_cast<Entry*>(entry)->kept) {
        return 0;
    }
    return close(socket);
}

// A connect-only transfer to the entry's host and port: TCP alone, whatever the scheme (TLS
// is made later, by the request's own handle, on the socket), and never through a proxy.
Easy connectorFor(Entry& entry, long connectTimeoutMs) {
    Easy easy(curl_easy_init());
    if (!easy) {
        return easy;
    }
    CURL* h = easy.get();
    const std::string url = "http://" + entry.origin.host + ":" + entry.origin.port + "/";
    const bool ok = curl_easy_setopt(h, CURLOPT_URL, url.c_str()) == CURLE_OK &&
                    curl_easy_setopt(h, CURLOPT_CONNECT_ONLY, 1L) == CURLE_OK &&
                    curl_easy_setopt(h, CURLOPT_PROXY, "") == CURLE_OK &&
                    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L) == CURLE_OK &&
                    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, connectTimeoutMs) == CURLE_OK &&
                    curl_easy_setopt(h, CURLOPT_CLOSESOCKETFUNCTION, keepOrClose) == CURLE_OK &&
                    curl_easy_setopt(h, CURLOPT_CLOSESOCKETDATA, &entry) == CURLE_OK &&
                    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, entry.error.data()) == CURLE_OK &&
                    curl_easy_setopt(h, CURLOPT_PRIVATE, &entry) == CURLE_OK;
    if (!ok) {
        easy.reset();
    } else {
        // A name lookup still under way when the transfer is given up is left to end on its
        // own instead of being waited for (libcurl 7.87 and later; earlier ones wait).
        curl_easy_setopt(h, CURLOPT_QUICK_EXIT, 1L);
    }
    return easy;
}

// When the transfer connected, marks its socket as the one the entry keeps and gives the
// address it connected to; else the empty text.
std::string keepConnected(Entry& entry, CURLcode result, CURL* easy) {
    curl_socket_t socket = CURL_SOCKET_BAD;
    char* address = nullptr;
    if (result != CURLE_OK || curl_easy_getinfo(easy, CURLINFO_ACTIVESOCKET, &socket) != CURLE_OK ||
        socket == CURL_SOCKET_BAD ||
        curl_easy_getinfo(easy, CURLINFO_PRIMARY_IP, &address) != CURLE_OK || address == nullptr) {
        return std::string();
    }
    entry.kept = socket;
    return address;
}

// Drives the connect-only transfers until each has connected or failed, or the chain's web
// steps are over. Owns its share of the state, so it may outlive the ConnectAhead.
void connectAll(const std::shared_ptr<ConnectAhead::State>& state) {
    CURLM* multi = curl_multi_init();
    if (multi == nullptr) {
        state->giveUpConnecting("libcurl could not make a multi handle");
        return;
    }
    std::vector<Easy> transfers;
    for (Entry& entry : state->entries) {
        if (entry.phase != Phase::connecting) {
            continue;
        }
        Easy easy = connectorFor(entry, state->policy.connectTimeoutMs);
        if (easy && curl_multi_add_handle(multi, easy.get()) == CURLM_OK) {
            transfers.push_back(std::move(easy));
        }
    }
    {
        std::lock_guard lock(state->mutex);
        state->multi = multi;
    }
    for (int running = 1;;) {
        curl_multi_perform(multi, &running);
        int queued = 0;
        while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
            if (message->msg != CURLMSG_DONE) {
                continue;
            }
            CURL* easy = message->easy_handle;
            const CURLcode result = message->data.result;
            void* entry = nullptr;
            curl_easy_getinfo(easy, CURLINFO_PRIVATE, &entry);
            const std::string address = keepConnected(*static_cast<Entry*>(entry), result, easy);
            // The transfer lets its connection go; the socket kept stays open for a request.
            curl_multi_remove_handle(multi, easy);
            state->settle(*static_cast<Entry*>(entry), result, address);
        }
        {
            std::lock_guard lock(state->mutex);
            if (state->closing || running == 0) {
                state->multi = nullptr;  // no wake-up reaches it from now on
                break;
            }
        }
        curl_multi_poll(multi, nullptr, 0, 1'000, nullptr);
    }
    // What is still under way is given up; its sockets close as the transfers go.
    for (Easy& easy : transfers) {
        curl_multi_remove_handle(multi, easy.get());
    }
    transfers.clear();
    curl_multi_cleanup(multi);
    state->giveUpConnecting("given up: the chain's web steps are over");
}

}  // namespace

// Runs on the connecting thread, once the transfer has let its connection go.
void ConnectAhead::State::settle(Entry& entry, CURLcode result, const std::string& address) {
    const long ms = msSince(entry.started);
    std::lock_guard lock(mutex);
    if (entry.kept != CURL_SOCKET_BAD && closing) {
        close(entry.kept);  // the web steps are over: nobody will take it
        entry.phase = Phase::failed;
    } else if (entry.kept != CURL_SOCKET_BAD) {
        entry.phase = Phase::standing;
        entry.fd = entry.kept;
        entry.address = address;
        entry.connected = Clock::now();
        logLine(LogTopic::http, "connected ahead to ", entry.key, " (", entry.address, ") in ", ms,
                " ms");
    } else if (result == CURLE_OPERATION_TIMEDOUT) {
        entry.phase = Phase::timedOut;
        entry.why =
            "the connect to " + entry.key + " timed out after " + std::to_string(ms) + " ms";
        rememberConnectTimeOut(entry.key);
        logLine(LogTopic::http, "the connect ahead to ", entry.key, " timed out after ", ms,
                " ms; its requests fail at once, and it is not tried again for ",
                policy.connectFailureMemoryMs / 1000, " s");
    } else {
        entry.phase = Phase::failed;
        entry.why = entry.error[0] != '\0' ? entry.error.data() : curl_easy_strerror(result);
        logLine(LogTopic::http, "the connect ahead to ", entry.key, " failed after ", ms, " ms (",
                entry.why, "); its request connects itself");
    }
    changed.notify_all();
}

void ConnectAhead::State::giveUpConnecting(const std::string& why) {
    std::lock_guard lock(mutex);
    for (Entry& entry : entries) {
        if (entry.phase == Phase::connecting) {
            entry.phase = Phase::failed;
            entry.why = why;
        }
    }
    changed.notify_all();
}

ConnectAhead::ConnectAhead(const std::vector<std::string>& urls, const RequestPolicy& policy)
    : state_(std::make_shared<State>()) {
    initRequests();
    state_->policy = policy;
    std::string hosts;
    for (const std::string& url : urls) {
        const std::optional<Origin> origin = originOf(url);
        if (!origin) {
            continue;
        }
        const std::string key = origin->text();
        if (proxyMayCarry(*origin)) {
            logLine(LogTopic::http, "no connection ahead to ", key,
                    ": its request may go through the proxy the environment names");
            continue;
        }
        if (connectTimedOutLately(key, policy.connectFailureMemoryMs)) {
            continue;  // its requests fail at once anyway
        }
        State::Entry& entry = state_->entries.emplace_back();
        entry.origin = *origin;
        entry.key = key;
        entry.started = Clock::now();
        hosts += (hosts.empty() ? "" : ", ") + key;
    }
    if (state_->entries.empty()) {
        return;
    }
    logLine(LogTopic::http, "connects ahead to ", hosts);
    try {
        std::thread([state = state_] { connectAll(state); }).detach();
    } catch (const std::system_error& error) {
        state_->giveUpConnecting(std::string("no thread to connect on: ") + error.what());
    }
}

ConnectAhead::~ConnectAhead() {
    std::lock_guard lock(state_->mutex);
    state_->closing = true;
    int closed = 0;
    for (State::Entry& entry : state_->entries) {
        if (entry.phase == Phase::standing) {
            close(entry.fd);
            entry.phase = Phase::taken;
            ++closed;
        }
    }
    if (state_->multi != nullptr) {
        curl_multi_wakeup(state_->multi);
    }
    if (closed > 0) {
        logLine(LogTopic::http, "closes ", closed, " connection", closed == 1 ? "" : "s",
                " made ahead that no request used");
    }
}

AheadForRequest ConnectAhead::take(const std::string& origin) {
    std::unique_lock lock(state_->mutex);
    const RequestPolicy& policy = state_->policy;
    for (;;) {
        bool pending = false;
        Clock::time_point waitUntil{};
        const State::Entry* timedOut = nullptr;
        for (State::Entry& entry : state_->entries) {
            if (entry.key != origin) {
                continue;
            }
            if (entry.phase == Phase::standing) {
                const long idle = msSince(entry.connected);
                entry.phase = Phase::taken;
                if (idle <= policy.standingIdleMs && stillOpen(entry.fd)) {
                    logLine(LogTopic::http, "the request to ", origin,
                            " takes the connection made ahead (", entry.address, "), idle ", idle,
                            " ms");
                    return {AheadForRequest::Kind::standing,
                            StandingConnection(entry.fd, entry.origin, entry.address),
                            {}};
                }
                close(entry.fd);
                if (idle > policy.standingIdleMs) {
                    logLine(LogTopic::http, "the connection made ahead to ", origin, " waited ",
                            idle, " ms, longer than its bound of ", policy.standingIdleMs,
                            " ms; the request connects afresh");
                } else {
                    logLine(LogTopic::http, "the connection made ahead to ", origin,
                            " was closed by the server (idle ", idle,
                            " ms); the request connects afresh");
                }
            } else if (entry.phase == Phase::connecting) {
                pending = true;
                waitUntil = std::max(
                    waitUntil, entry.started + std::chrono::milliseconds(policy.connectTimeoutMs) +
                                   settleGrace);
            } else if (entry.phase == Phase::timedOut) {
                timedOut = &entry;
            }
        }
        if (!pending) {
            if (timedOut != nullptr) {
                return {AheadForRequest::Kind::timedOut, {}, timedOut->why};
            }
            return {};
        }
        if (state_->changed.wait_until(lock, waitUntil) == std::cv_status::timeout &&
            Clock::now() >= waitUntil) {
            logLine(LogTopic::http, "the connect ahead to ", origin,
                    " did not settle in time; the request connects itself");
            return {};
        }
    }
}

}  // namespace tessaly
