// Where the described WHOIS query gives up or gives too little, Tessaly goes on to the
// registration data, or says in one line why there is none. Each of these writes only over what
// made it run (lookup/box_claim.h), and the described answer always stays at the top, byte for
// byte.
//
// - No connection could be made (the box not holding exactly "未知", which the web services
//   answer): for an IP address, IANA names the regional registry, which is asked for the
//   address (one "ReferralServer: whois://" hop followed), else RDAP; for a domain whose
//   top-level domain the table lacks, the server that IANA names is connected through the
//   window's client; else RDAP; else one line that says why nothing was found.
// - After the described answer has ended: a refusal (no text, or "No match for", "TLD is not
//   supported", ... in its first lines) sends Tessaly to the registry that IANA names, and
//   then to the registrar that the registry's thin answer names; where port 43 gives nothing,
//   RDAP. An answer from a server IANA named is followed to its registrar likewise.
//
// Each further answer is shown below an empty line and a source line "% WHOIS <host>" (or
// "% RDAP <url>"), read as UTF-8 when it is valid UTF-8, else as GBK, shown in GBK with CR LF
// line ends.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "lookup/step.h"
#include "whois/whois_query.h"

namespace tessaly {

// The text typed as an IPv4 or IPv6 address in numeric form (blanks and the brackets of
// "[2001:db8::1]" around it allowed), or nullopt.
std::optional<std::string> typedAddress(std::string_view typed);

// Called by queryWhoisServer when its connect failed (and did not give way to a newer click).
// typed is the domain box's text without "http://"; host the server that was tried (empty when
// the table has none).
void beyondTheFailedConnect(std::string_view typed, const ReducedDomain& reduced, const Text& host,
                            LookupContext& context);

// The last step of the WHOIS chain: waits for the end of the answer that queryWhoisServer's
// connection brings (context.whoisAsked), and follows a refusal to the registry, a thin
// answer to its registrar. Runs after whatever the box holds.
void followWhoisAnswer(Text& domain, LookupContext& context);

}  // namespace tessaly
