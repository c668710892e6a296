// The HTTP request object every web lookup goes through: one object per request,
// synchronous on the calling worker, on libcurl's easy interface. A request to a host that a
// chain connected to ahead (connect_ahead.h) goes over that connection.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "net/connect_ahead.h"
#include "net/http_shared.h"
#include "text/text.h"

namespace tessaly {

// The header values the web lookups share.
inline constexpr std::string_view xRequestedWithValue = "XMLHttpRequest";
inline constexpr std::string_view acceptValue = "application/json, text/javascript, */*; q=0.01";
inline constexpr std::string_view formContentTypeValue =
    "application/x-www-form-urlencoded; charset=UTF-8";

// On the wire, texts go as UTF-8. In a URL only what may not stand raw is percent-encoded:
// space, control bytes, bytes outside ASCII and "#" (which would cut the URL short);
// "&", "=", "$", "|", "%" and the rest stand as typed.
std::string urlWireForm(std::string_view url);

class RequestObject {
public:
    // connections: those made ahead for the chain whose step sends this request, if any.
    explicit RequestObject(const RequestPolicy& policy = RequestPolicy{},
                           ConnectAhead* connections = nullptr);
    ~RequestObject();
    RequestObject(const RequestObject&) = delete;
    RequestObject& operator=(const RequestObject&) = delete;

    // method "GET" or "POST" (any other fails the request); url as the box's text
    // (text/codepage.h).
    void open(std::string_view method, std::string_view url);
    // Headers are sent in the order they were set; name and value as the box's text. A Referer
    // value is a URL and goes in the URL's wire form; other values lose control bytes.
    void setRequestHeader(std::string_view name, std::string_view value);
    // Sends without a body.
    void send();
    // Sends the body (the box's text), on the wire as UTF-8 (a GET sends no body).
    void send(std::string_view body);
    // The body exactly as received, whatever the status; empty after any failure.
    const Bytes& responseBody() const { return body_; }
    // For the diagnostics only (a step looks at neither): the HTTP status of the last
    // response (0 when none came), and why the request failed (empty when it did not).
    long status() const { return status_; }
    const std::string& failure() const { return failure_; }

private:
    void perform(const std::string* body);
    // Why the request may not go: an unknown method, no URL, or a host whose connect timed
    // out lately. Empty when it may.
    std::string whyNotSent(const std::string& origin) const;

    RequestPolicy policy_;
    ConnectAhead* connections_;
    std::string method_;
    std::string url_;
    std::vector<std::pair<std::string, std::string>> headers_;
    Bytes body_;
    long status_ = 0;
    std::string failure_;
};

// Sets the lookups' common headers on an opened request, in the order Referer,
// X-Requested-With (only when asked for), Accept, Content-Type.
void setLookupHeaders(RequestObject& request, std::string_view referer, bool withXRequestedWith);

}  // namespace tessaly
