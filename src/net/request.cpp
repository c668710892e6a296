/*
 * Carries the requests of a RequestObject through libcurl's easy interface: open sets the method
 * and the URL in wire form, setRequestHeader gathers cleaned headers, and send hands them to
 * perform. perform first finds why the request may not go: no URL, a method other than GET or
 * POST, a connect to its origin that timed out lately, or a connection made ahead that timed out.
 * Otherwise it builds a Transfer, sets its options, lends it any connection made ahead and runs
 * it, gathering the body into a Sink bounded by the policy. A connect time-out on a fresh
 * connection is remembered run-wide, and every outcome is logged.
 */
#include "net/request.h"

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "base/log.h"
#include "text/codepage.h"

namespace tessaly {
namespace {

struct EasyDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct ListDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using HeaderList = std::unique_ptr<curl_slist, ListDeleter>;

// Where collect writes: overLimit tells a write refused for size apart from any other curl
// failure.
struct Sink {
    Bytes* body;
    std::size_t limit;
    bool overLimit = false;
};

std::size_t collect(char* data, std::size_t size, std::size_t count, void* user) {
    auto* sink = static_cast<Sink*>(user);
    const std::size_t n = size * count;
    // The room left is limit less what is kept, clamped at zero so it cannot wrap: with limit 16
    // and 10 bytes kept, a chunk of 7 exceeds the room of 6 and the transfer stops.
    if (n > sink->limit - std::min(sink->limit, sink->body->size())) {
        sink->overLimit = true;
        return 0;  // curl ends the transfer with a write error
    }
    sink->body->append(data, n);
    return n;
}

// The C0 controls and DEL; tab counts as one, so callers that keep tabs test for it apart.
bool isControlByte(unsigned char c) {
    return c < 0x20 || c == 0x7F;
}

// Our headers in the order set; an empty "Expect:" keeps curl from adding
// "Expect: 100-continue", and our Accept replaces curl's own. Empty when memory ran out.
HeaderList headerList(const std::vector<std::pair<std::string, std::string>>& headers) {
    HeaderList list;
    auto add = [&list](const std::string& line) {
        curl_slist* next = curl_slist_append(list.get(), line.c_str());
        // On failure the list is left as it was, still owned here and freed by the nullptr return.
        if (next == nullptr) {
            return false;
        }
        // Once a list exists, append hands back the same head; releasing first keeps reset from
        // freeing the list it is given back.
        list.release();
        list.reset(next);
        return true;
    };
    for (const auto& [name, value] : headers) {
        // "Name;" is curl's way of sending a header with an empty value.
        if (!add(value.empty() ? name + ";" : name + ": " + value)) {
            return nullptr;
        }
    }
    // Expect: goes last; an empty headers vector still yields a one-entry list.
    return add("Expect:") ? std::move(list) : nullptr;
}

// One transfer on libcurl's easy interface: the handle and what it writes into, which must
// live as long as the handle.
struct Transfer {
    // sink's body pointer refers to this object's own received, so a Transfer is not to be copied
    // or moved once built.
    explicit Transfer(std::size_t limit) : sink{&received, limit} {}

    std::unique_ptr<CURL, EasyDeleter> easy{curl_easy_init()};
    HeaderList headers;
    Bytes received;
    Sink sink;
    // Zeroed so that a buffer libcurl never wrote reads as empty in failure.
    char errorText[CURL_ERROR_SIZE] = {};

    // The options of one request; false when libcurl refused one.
    bool setUp(const RequestPolicy& policy, const std::string& url, bool post,
               const std::string* body) {
        CURL* h = easy.get();
        // Each step runs only while ok holds, so the first refused option skips the rest and setUp
        // returns false.
        bool ok = curl_easy_setopt(h, CURLOPT_URL, url.c_str()) == CURLE_OK;
        const char* protocols = policy.httpsOnly ? "https" : "http,https";
        ok = ok && curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, protocols) == CURLE_OK;
        ok = ok && curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, protocols) == CURLE_OK;
        ok = ok && curl_easy_setopt(h, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1) == CURLE_OK;
        // Without signals for its time-outs, which libcurl needs on a worker thread.
        ok = ok && curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L) == CURLE_OK;
        ok = ok && curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get()) == CURLE_OK;
        // Where the HTTP stack puts its own User-Agent: after Host, before the step's headers.
        ok = ok && curl_easy_setopt(h, CURLOPT_USERAGENT, userAgent().c_str()) == CURLE_OK;
        // The cookie engine on, without a file: the run's store only.
        if (CURLSH* share = cookieShare()) {
            ok = ok && curl_easy_setopt(h, CURLOPT_SHARE, share) == CURLE_OK;
            ok = ok && curl_easy_setopt(h, CURLOPT_COOKIEFILE, "") == CURLE_OK;
        }
        ok = ok && curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L) == CURLE_OK;
        ok = ok && curl_easy_setopt(h, CURLOPT_MAXREDIRS, policy.maxRedirects) == CURLE_OK;
        ok = ok &&
             curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, policy.connectTimeoutMs) == CURLE_OK;
        ok = ok && curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, policy.totalTimeoutMs) == CURLE_OK;
        // This rejects a body whose announced size is over the limit; collect also bounds a body
        // sent without a size.
        ok = ok && curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE,
                                    static_cast<curl_off_t>(policy.maxBodyBytes)) == CURLE_OK;
        ok = ok && curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L) == CURLE_OK;
        ok = ok && curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L) == CURLE_OK;
        if (!policy.caFile.empty()) {
            ok = ok && curl_easy_setopt(h, CURLOPT_CAINFO, policy.caFile.c_str()) == CURLE_OK;
        }
        ok = ok && curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, collect) == CURLE_OK;
        ok = ok && curl_easy_setopt(h, CURLOPT_WRITEDATA, &sink) == CURLE_OK;
        ok = ok && curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorText) == CURLE_OK;
        if (!post) {
            return ok && curl_easy_setopt(h, CURLOPT_HTTPGET, 1L) == CURLE_OK;
        }
        // A POST without a body sends an empty one of size 0.
        static const std::string none;
        const std::string& data = body != nullptr ? *body : none;
        ok = ok && curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE,
                                    static_cast<curl_off_t>(data.size())) == CURLE_OK;
        // COPYPOSTFIELDS makes libcurl copy the data, so body need not outlive setUp.
        return ok && curl_easy_setopt(h, CURLOPT_COPYPOSTFIELDS, data.c_str()) == CURLE_OK;
    }

    // A time-out before any connection to the host was made: its connect was not answered.
    bool connectTimedOut(CURLcode result) const {
        // CONNECT_TIME_T stays 0 until a connection is made; after a redirect an earlier hop had
        // answered, so a time-out then says nothing of the first host's connect.
        curl_off_t connectedAfter = 0;
        long redirects = 0;
        curl_easy_getinfo(easy.get(), CURLINFO_CONNECT_TIME_T, &connectedAfter);
        curl_easy_getinfo(easy.get(), CURLINFO_REDIRECT_COUNT, &redirects);
        return result == CURLE_OPERATION_TIMEDOUT && connectedAfter == 0 && redirects == 0;
    }

    // Why the transfer failed; empty when it did not.
    std::string failure(CURLcode result, std::size_t maxBodyBytes) const {
        // A write refused for size shows as curl's write error; the size is reported in its place.
        if (sink.overLimit) {
            return "the body is larger than " + std::to_string(maxBodyBytes) + " bytes";
        }
        if (result != CURLE_OK) {
            return errorText[0] != '\0' ? errorText : curl_easy_strerror(result);
        }
        return std::string();
    }
};

}  // namespace

// Percent-encodes, once the box text is UTF-8, every control byte, space, DEL and above, and '#',
// so libcurl takes no fragment from it; byte 0xC3 becomes %C3 ('C' from 0xC3 >> 4 = 12, '3' from
// 0xC3 & 0x0F). '%' itself is kept, so escapes already written pass through.
std::string urlWireForm(std::string_view url) {
    static constexpr char hex[] = "0123456789ABCDEF";
    const std::string utf8 = boxTextToUtf8(url);
    std::string out;
    out.reserve(utf8.size());
    for (unsigned char c : utf8) {
        if (c <= 0x20 || c >= 0x7F || c == '#') {
            out.push_back('%');
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 0x0F]);
        } else {
            out.push_back(static_cast<char>(c));
        }
    }
    return out;
}

RequestObject::RequestObject(const RequestPolicy& policy, ConnectAhead* connections)
    : policy_(policy), connections_(connections) {}

RequestObject::~RequestObject() = default;

// Starts afresh: earlier headers and the received body are dropped, while status and failure stay
// until the next send.
void RequestObject::open(std::string_view method, std::string_view url) {
    method_.assign(method);
    url_ = urlWireForm(url);
    headers_.clear();
    body_.clear();
}

void RequestObject::setRequestHeader(std::string_view name, std::string_view value) {
    std::string wireName;
    // Controls, colons and spaces would break or split the header line, so they are dropped; a
    // name left empty adds no header.
    for (unsigned char c : boxTextToUtf8(name)) {
        if (!isControlByte(c) && c != ':' && c != ' ') {
            wireName.push_back(static_cast<char>(c));
        }
    }
    std::string wireValue;
    // Referer holds a URL and takes the request URL's encoding; other values keep tabs and drop
    // other controls, so no value can start a new header line.
    if (wireName == "Referer") {
        wireValue = urlWireForm(value);
    } else {
        for (unsigned char c : boxTextToUtf8(value)) {
            if (!isControlByte(c) || c == '\t') {
                wireValue.push_back(static_cast<char>(c));
            }
        }
    }
    if (!wireName.empty()) {
        headers_.emplace_back(std::move(wireName), std::move(wireValue));
    }
}

void RequestObject::send() {
    // Without a body, a POST sends an empty one.
    perform(nullptr);
}

void RequestObject::send(std::string_view body) {
    const std::string wireBody = boxTextToUtf8(body);
    perform(&wireBody);
}

std::string RequestObject::whyNotSent(const std::string& origin) const {
    // Empty means the request may go. An empty origin, where libcurl cannot read the URL, skips
    // the memory of failed connects and leaves the URL to fail in libcurl.
    if (url_.empty()) {
        return "not sent, no URL";
    }
    if (method_ != "POST" && method_ != "GET") {
        return "not sent, method " + method_ + " is neither GET nor POST";
    }
    if (origin.empty()) {
        return std::string();
    }
    if (const auto ago = connectTimedOutLately(origin, policy_.connectFailureMemoryMs)) {
        // The age is whole seconds, cut down: 59.9 s shows as 59.
        return "not sent: the connect to " + origin + " timed out " +
               std::to_string(std::chrono::duration_cast<std::chrono::seconds>(*ago).count()) +
               " s ago";
    }
    return std::string();
}

void RequestObject::perform(const std::string* body) {
    // Reset first, so a request that is never sent reads as status 0 with no body.
    body_.clear();
    status_ = 0;
    initRequests();
    const std::optional<Origin> parsed = originOf(url_);
    const std::string origin = parsed ? parsed->text() : std::string();
    failure_ = whyNotSent(origin);
    AheadForRequest ahead;
    // A connection made ahead is taken only for a request that may go; one that timed out fails
    // the request as its own connect would have.
    if (failure_.empty() && connections_ != nullptr && !origin.empty()) {
        ahead = connections_->take(origin);
        if (ahead.kind == AheadForRequest::Kind::timedOut) {
            failure_ = "not sent: " + ahead.why;
        }
    }
    Transfer transfer(policy_.maxBodyBytes);
    if (failure_.empty()) {
        transfer.headers = headerList(headers_);
        if (!transfer.easy || !transfer.headers) {
            failure_ = "not sent, libcurl could not make the request";
        } else if (!transfer.setUp(policy_, url_, method_ == "POST", body) ||
                   (ahead.connection && !ahead.connection.lendTo(transfer.easy.get()))) {
            failure_ = "not sent, libcurl refused an option";
        }
    }
    if (!failure_.empty()) {
        logLine(LogTopic::http, method_, " ", url_, ": ", failure_);
        return;
    }
    const auto start = std::chrono::steady_clock::now();
    const CURLcode result = curl_easy_perform(transfer.easy.get());
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now() - start)
                        .count();
    // status_ stays 0 when no response came.
    curl_easy_getinfo(transfer.easy.get(), CURLINFO_RESPONSE_CODE, &status_);
    // A connection made ahead was connected already: a time-out on it is a slow answer.
    if (!ahead.connection.taken() && transfer.connectTimedOut(result) && !origin.empty()) {
        rememberConnectTimeOut(origin);
        logLine(LogTopic::http, "the connect to ", origin, " timed out; it is not tried again for ",
                policy_.connectFailureMemoryMs / 1000, " s");
    }
    // Recomputed from the transfer, in place of the empty text from whyNotSent.
    failure_ = transfer.failure(result, policy_.maxBodyBytes);
    const char* over = ahead.connection.taken() ? " over the connection made ahead" : "";
    if (failure_.empty()) {
        // Only a transfer without failure leaves its body; a failed one leaves body_ empty even
        // when part of it came.
        body_ = std::move(transfer.received);
        logLine(LogTopic::http, method_, " ", url_, ": status ", status_, ", ", body_.size(),
                " bytes in ", ms, " ms", over);
    } else {
        logLine(LogTopic::http, method_, " ", url_, ": failed after ", ms, " ms", over, " (status ",
                status_, "): ", failure_);
    }
}

// The headers go in this order: Referer, X-Requested-With when asked, Accept, Content-Type.
void setLookupHeaders(RequestObject& request, std::string_view referer, bool withXRequestedWith) {
    request.setRequestHeader("Referer", referer);
    if (withXRequestedWith) {
        request.setRequestHeader("X-Requested-With", xRequestedWithValue);
    }
    request.setRequestHeader("Accept", acceptValue);
    request.setRequestHeader("Content-Type", formContentTypeValue);
}

}  // namespace tessaly
