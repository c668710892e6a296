// An RDAP server's answer (RFC 9082, 9083) for one domain or one address, read into a small
// record of what a WHOIS user looks for, then written as the plain lines a WHOIS user reads at
// a glance. Pure functions of the bytes they are given; the requests are rdap_query's.
#pragma once

#include <string>
#include <string_view>

#include "whois/rdap_json.h"  // rdapBodyLimit, rdapNestingLimit

namespace tessaly {

enum class RdapAnswerKind {
    notRdap,    // nothing to show: not RDAP JSON, an error other than "not found", a bad type
    domain,     // the registration data of the domain
    ipNetwork,  // the registration of the address block that holds the address asked for
    notFound,   // the server holds no such domain (or address)
};

struct RdapAnswer {
    RdapAnswerKind kind = RdapAnswerKind::notRdap;
    // UTF-8 lines, each ending CR LF, from the source line "% RDAP <url>" on.
    std::string text;
    // (domain) The registrar's RDAP record of the same domain, when the answer links to it:
    // a "related" link of type application/rdap+json to an HTTPS URL ending in
    // "/domain/<name>".
    std::string registrarUrl;
    // (notRdap) Why, for the diagnostics.
    std::string why;
};

// The answer of a request for url: its body and HTTP status. aLabelName is the domain asked
// for (lower-case A-labels), or the address; shownName the same domain as the user typed it,
// in UTF-8, for the not-found line, where it stands in capitals. A domain object is read for
// a domain; for an address (asAddress), an "ip network" object.
RdapAnswer readRdapAnswer(std::string_view body, long status, std::string_view url,
                          std::string_view aLabelName, std::string_view shownName,
                          bool asAddress = false);

}  // namespace tessaly
