#include "net/http_shared.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <string_view>

#include "base/version.h"
#include "text/ascii.h"

namespace tessaly {
namespace {

using Clock = std::chrono::steady_clock;

struct EasyDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};

// The run's one cookie store, shared by every request object as a system's HTTP stack keeps
// one for its process: a cookie that a reply sets goes with later requests to that site.
// In memory only; nothing is read from or written to disk. Made once and never released,
// since a worker may still be in a request while the program ends.
class CookieStore {
public:
    CookieStore() : share_(curl_share_init()) {
        if (share_ == nullptr) {
            return;
        }
        const bool ok =
            curl_share_setopt(share_, CURLSHOPT_LOCKFUNC, lock) == CURLSHE_OK &&
            curl_share_setopt(share_, CURLSHOPT_UNLOCKFUNC, unlock) == CURLSHE_OK &&
            curl_share_setopt(share_, CURLSHOPT_USERDATA, this) == CURLSHE_OK &&
            curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE) == CURLSHE_OK;
        if (!ok) {
            curl_share_cleanup(share_);
            share_ = nullptr;
        }
    }
    CURLSH* share() const { return share_; }

private:
    // libcurl asks for the lock of one kind of shared data at a time.
    static void lock(CURL*, curl_lock_data data, curl_lock_access, void* user) {
        static_cast<CookieStore*>(user)->mutexOf(data).lock();
    }
    static void unlock(CURL*, curl_lock_data data, void* user) {
        static_cast<CookieStore*>(user)->mutexOf(data).unlock();
    }
    std::mutex& mutexOf(curl_lock_data data) {
        return data == CURL_LOCK_DATA_COOKIE ? cookies_ : others_;
    }

    CURLSH* share_;
    std::mutex cookies_;
    std::mutex others_;  // the share lock and whatever else libcurl may lock through it
};

CookieStore* cookieStore = nullptr;

// The hosts whose connect timed out lately, by origin, for the whole run. A request to such a
// host within the memory fails at once instead of waiting out its connect bound again:
// service D alone sends up to twelve requests to one host. Made once and never released,
// like the cookie store.
class FailedConnects {
public:
    std::optional<Clock::duration> recent(const std::string& origin, Clock::duration memory) {
        std::lock_guard lock(mutex_);
        const auto found = failed_.find(origin);
        if (found == failed_.end()) {
            return std::nullopt;
        }
        const Clock::duration ago = Clock::now() - found->second;
        if (ago >= memory) {
            failed_.erase(found);
            return std::nullopt;
        }
        return ago;
    }
    void failed(const std::string& origin) {
        std::lock_guard lock(mutex_);
        failed_[origin] = Clock::now();
    }
    void forget() {
        std::lock_guard lock(mutex_);
        failed_.clear();
    }

private:
    std::mutex mutex_;
    std::map<std::string, Clock::time_point> failed_;
};

FailedConnects* failedConnects = nullptr;

// The value of an environment variable; empty when it is not set. libcurl takes an empty
// value as none.
std::string_view environment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? std::string_view(value) : std::string_view();
}

bool isAddressLiteral(const std::string& host) {
    in6_addr address{};
    return inet_pton(AF_INET, host.c_str(), &address) == 1 ||
           inet_pton(AF_INET6, host.c_str(), &address) == 1;
}

// Whether no_proxy's list spares host the proxy: "*", the host itself, or for a host name a
// domain it lies in ("example.com" and ".example.com" both spare www.example.com). An address
// is spared only by itself (libcurl's address ranges are not read here).
bool sparedByNoProxy(std::string_view list, std::string host) {
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
        host = host.substr(1, host.size() - 2);
    }
    host = asciiLowered(host);
    const bool address = isAddressLiteral(host);
    while (!list.empty()) {
        const std::size_t comma = list.find(',');
        std::string_view entry = trimmedBlanks(list.substr(0, comma));
        list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
        if (entry == "*") {
            return true;
        }
        if (!entry.empty() && entry.front() == '.') {
            entry.remove_prefix(1);
        }
        const std::string name = asciiLowered(entry);
        const bool inDomain = !address && host.size() > name.size() && host.ends_with(name) &&
                              host[host.size() - name.size() - 1] == '.';
        if (!name.empty() && (host == name || inDomain)) {
            return true;
        }
    }
    return false;
}

}  // namespace

void initRequests() {
    static std::once_flag once;
    std::call_once(once, [] {
        curl_global_init(CURL_GLOBAL_DEFAULT);
        cookieStore = new CookieStore;
        failedConnects = new FailedConnects;
    });
}

const std::string& userAgent() {
    // Never destroyed: a worker may be in a request while the program ends.
    static const std::string* agent =
        new std::string("Mozilla/5.0 (compatible; Tessaly/" + std::string(tessalyVersion) + ")");
    return *agent;
}

CURLSH* cookieShare() {
    initRequests();
    return cookieStore->share();
}

void forgetCookies() {
    if (cookieShare() == nullptr) {
        return;
    }
    std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
    if (easy && curl_easy_setopt(easy.get(), CURLOPT_SHARE, cookieShare()) == CURLE_OK) {
        curl_easy_setopt(easy.get(), CURLOPT_COOKIELIST, "ALL");
    }
}

std::optional<Clock::duration> connectTimedOutLately(const std::string& origin, long memoryMs) {
    initRequests();
    return failedConnects->recent(origin, std::chrono::milliseconds(memoryMs));
}

void rememberConnectTimeOut(const std::string& origin) {
    initRequests();
    failedConnects->failed(origin);
}

void forgetFailedConnects() {
    initRequests();
    failedConnects->forget();
}

std::optional<Origin> originOf(const std::string& wireUrl) {
    CURLU* handle = curl_url();
    if (handle == nullptr) {
        return std::nullopt;
    }
    std::optional<Origin> origin;
    char* scheme = nullptr;
    char* host = nullptr;
    char* port = nullptr;
    if (curl_url_set(handle, CURLUPART_URL, wireUrl.c_str(), 0) == CURLUE_OK &&
        curl_url_get(handle, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
        curl_url_get(handle, CURLUPART_HOST, &host, 0) == CURLUE_OK &&
        curl_url_get(handle, CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) == CURLUE_OK) {
        origin = Origin{scheme, host, port};
    }
    curl_free(scheme);
    curl_free(host);
    curl_free(port);
    curl_url_cleanup(handle);
    return origin;
}

bool proxyMayCarry(const Origin& origin) {
    // libcurl reads http_proxy only in small letters; the capital form counts here too, which
    // errs towards a proxy.
    const bool https = origin.scheme == "https";
    const char* const named[] = {https ? "https_proxy" : "http_proxy",
                                 https ? "HTTPS_PROXY" : "HTTP_PROXY", "all_proxy", "ALL_PROXY"};
    bool proxy = false;
    for (const char* name : named) {
        proxy = proxy || !environment(name).empty();
    }
    if (!proxy) {
        return false;
    }
    const std::string_view noProxy =
        !environment("no_proxy").empty() ? environment("no_proxy") : environment("NO_PROXY");
    return !sparedByNoProxy(noProxy, origin.host);
}

}  // namespace tessaly
