// ldns's names and texts as the DNS messages hand them on: a name in its canonical presentation,
// and presentation text made safe for the box. For the DNS messages and the DNSSEC checks;
// included only by net/ sources.
#pragma once

// The standard headers first: some of ldns's break them when they come before.
#include <string>
#include <string_view>

#include <ldns/ldns.h>

namespace tessaly {

// A string ldns allocated, taken over and freed; the empty text for none.
std::string takeLdnsString(char* s);

// Presentation text as the box may show it: printable ASCII and tabs, anything else as a \DDD
// escape (ldns escapes such bytes itself; this keeps it so whatever the data).
std::string printableAscii(std::string_view text);

// The canonical presentation of an ldns name: lower case, final dot ("example.com.", "."),
// printable ASCII. The empty text when it is no name or ldns cannot copy or write it.
std::string canonicalNameOf(const ldns_rdf* name);

}  // namespace tessaly
