// What every HTTP request of the run shares: libcurl's one set-up, the bounds of a request,
// the cookie store, the memory of the hosts whose connect timed out, the origin of a URL and
// whether the environment names a proxy for it. The request object (request.h) and the
// connections made ahead of a chain's web steps (connect_ahead.h) both stand on it.
#pragma once

#include <curl/curl.h>

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>

namespace tessaly {

// Bounds that keep a web service from holding a worker or the memory forever.
struct RequestPolicy {
    // A host that answers at all answers a connect within a round trip or two; one whose
    // connects are dropped (a firewall, a filter) would hold each request this long. Five
    // seconds leave room for two lost SYNs.
    long connectTimeoutMs = 5'000;
    long totalTimeoutMs = 30'000;
    // A host whose connect timed out is not connected to again for this long: a request to
    // it fails at once, as it would after its connect bound. Run-wide, in memory only.
    long connectFailureMemoryMs = 60'000;
    // A connection made ahead that has waited this long for its request is not used: a
    // server or a middlebox may have dropped it without a word, and the request connects
    // afresh instead.
    long standingIdleMs = 30'000;
    std::size_t maxBodyBytes = 16u << 20;  // a larger body fails the request
    long maxRedirects = 5;
    // Only HTTPS, for the request and every redirect: for data whose source must be the
    // server asked (RDAP), a redirect to plain HTTP fails the request.
    bool httpsOnly = false;
    // Trust anchors (PEM file) used in place of the system's store, for tests; empty keeps
    // the system's trust store.
    std::string caFile;
};

// Sets libcurl up and makes the run's cookie store and memory of failed connects. The first
// request does it on its own thread, so start-up pays nothing for it; libcurl's global set-up
// is thread-safe (7.84 and later) and runs once. Later calls do nothing.
void initRequests();

// "Mozilla/5.0 (compatible; Tessaly/<version>)", sent with every request.
const std::string& userAgent();

// The run's one cookie store, which every request shares as a system's HTTP stack keeps one
// for its process; nullptr when libcurl could not make it. In memory only.
CURLSH* cookieShare();

// Empties the run's cookie store, for tests that must not see one another's cookies.
void forgetCookies();

// The hosts whose connect timed out lately, by origin text, for the whole run: how long ago
// origin's connect timed out, while that is less than memoryMs.
std::optional<std::chrono::steady_clock::duration> connectTimedOutLately(const std::string& origin,
                                                                         long memoryMs);
void rememberConnectTimeOut(const std::string& origin);

// Forgets the hosts whose connect timed out, for tests that reuse an address.
void forgetFailedConnects();

// Where a request goes: the scheme, the host as libcurl writes it (an IPv6 address in
// brackets) and the port, written out even where it is the scheme's own.
struct Origin {
    std::string scheme;
    std::string host;
    std::string port;
    // "scheme://host:port", the key of both memories of connects.
    std::string text() const { return scheme + "://" + host + ":" + port; }
};

// The origin of a URL in its wire form; none when libcurl cannot read the URL.
std::optional<Origin> originOf(const std::string& wireUrl);

// Whether libcurl may send a request to origin through a proxy that the environment names
// (http_proxy, https_proxy, all_proxy and their capitals, less the hosts of no_proxy). Errs
// towards yes: a no_proxy entry it cannot read as a host name leaves the answer yes.
bool proxyMayCarry(const Origin& origin);

}  // namespace tessaly
