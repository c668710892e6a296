/*
 * Looks up the built-in WHOIS server table by linear scan, with the first match winning.
 * whoisServerFor matches a top-level label with sameText and gives empty text when nothing
 * matches. whoisServerOptions matches hosts ignoring ASCII case, and whoisServerCharset is built
 * on it.
 */
#include "whois/whois_servers.h"

#include "text/ascii.h"

namespace tessaly {

std::span<const WhoisServerEntry> whoisServerTable() {
    return whois_server_list::entries;
}

Text whoisServerFor(std::string_view label) {
    for (const WhoisServerEntry& entry : whois_server_list::entries) {
        if (sameText(entry.key, label)) {
            return Text(entry.server);
        }
    }
    return Text();
}

const WhoisServerOptions* whoisServerOptions(std::string_view host) {
    for (const WhoisServerOptions& options : whois_server_list::options) {
        if (sameIgnoringAsciiCase(options.host, host)) {
            return &options;
        }
    }
    return nullptr;
}

// An unlisted host (nullptr) and a listed host with no charset both give an empty view, so callers
// cannot tell them apart.
std::string_view whoisServerCharset(std::string_view host) {
    const WhoisServerOptions* options = whoisServerOptions(host);
    return options != nullptr ? options->charset : std::string_view();
}

}  // namespace tessaly
