#include "net/url_host.h"

#include <curl/curl.h>

#include <memory>

namespace tessaly {

std::optional<std::string> urlHost(std::string_view text) {
    const std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> url(curl_url(), curl_url_cleanup);
    if (!url || text.empty() || text.find('\0') != std::string_view::npos) {
        return std::nullopt;
    }
    const std::string whole(text);
    // Any scheme, not only those libcurl speaks; without one, the text is read as a host.
    if (curl_url_set(url.get(), CURLUPART_URL, whole.c_str(),
                     CURLU_NON_SUPPORT_SCHEME | CURLU_GUESS_SCHEME) != CURLUE_OK) {
        return std::nullopt;
    }
    char* host = nullptr;
    if (curl_url_get(url.get(), CURLUPART_HOST, &host, CURLU_URLDECODE) != CURLUE_OK ||
        host == nullptr) {
        return std::nullopt;
    }
    std::string result(host);
    curl_free(host);
    if (result.empty()) {
        return std::nullopt;
    }
    return result;
}

}  // namespace tessaly
