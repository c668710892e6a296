// The built-in WHOIS server table: which server answers for a top-level domain, and how some
// servers want their question. Both are kept in whois_servers.list; the build turns it into
// whois/whois_server_table.h.
#pragma once

#include <span>
#include <string_view>

#include "text/text.h"

namespace tessaly {

struct WhoisServerEntry {
    std::string_view key;     // one label, no dot: lower-case ASCII or GBK bytes
    std::string_view server;  // host name, no scheme, no port
};

// A server's line of the list's [server options] section.
struct WhoisServerOptions {
    std::string_view host;          // lower case
    std::string_view domainQuery;   // "%s" stands for the domain; empty: the domain alone
    std::string_view addressQuery;  // "%s" stands for the address; empty: the address alone
    std::string_view charset;       // the charset of its answers (iconv's name); empty: none
};

}  // namespace tessaly

// Defines registrarWhoisHost (a constexpr std::string_view): the WHOIS server of the domain
// registrar that answers for the common generic domains, "cn" and the Chinese-language keys,
// the list's @registrar. Web WHOIS service B names the same host. Also the entries behind
// whoisServerTable() and the options behind whoisServerOptions().
#include "whois/whois_server_table.h"

namespace tessaly {

// Every entry in table order; each key occurs once.
std::span<const WhoisServerEntry> whoisServerTable();

// The server whose key equals label byte for byte (no case folding, no trimming, no
// code-page conversion); the empty text when there is none.
Text whoisServerFor(std::string_view label);

// The options of host (ASCII letters in any case), or nullptr when the list gives none.
const WhoisServerOptions* whoisServerOptions(std::string_view host);

// The charset the list names for host's answers, or empty.
std::string_view whoisServerCharset(std::string_view host);

}  // namespace tessaly
