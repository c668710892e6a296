// The follow-ups of whois: where the first step gives up or its answer gives too little,
// Tessaly goes on to the registration data, or says in one line why there is none. Each writes
// only over what made it run (lookup/box_claim.h), and the first answer always stays at the
// top as it was shown.
//
// - No connection could be made (and the box does not hold exactly "未知", which the web
//   services answer): where the text typed is no name as it stands but holds one (a URL,
//   Chinese stops, capitals, blanks around it: LookedUpName::meant), that name is looked up
//   instead, asked of its table's server on the WHOIS line, under one "% " line that names
//   it. Then for either: an IP address goes to whois/address_whois.h; for a domain whose
//   top-level domain the table lacks, the server that IANA names is asked on the WHOIS line;
//   else RDAP; else one line that says why nothing was found, quoting the text typed where it
//   holds no name.
// - After the first answer has ended: a refusal (no text, or "No match for", "TLD is not
//   supported", ... in its first lines) sends Tessaly to the registry that IANA names, and
//   then to the registrar that the registry's thin answer names; where port 43 gives nothing,
//   RDAP. An answer from a server IANA named is followed to its registrar likewise.
//
// Each further answer is shown below an empty line and a source line "% WHOIS <host>" (or
// "% RDAP <url>"), read in the charset chosen for it (text/answer_text.h), shown in the box's
// text with CR LF line ends.
#pragma once

#include "lookup/step.h"

namespace tessaly {

// Called by queryWhoisServer when its connect to host (empty when the table has none) failed
// and did not give way to a newer click; context.whoisAsked.name is what the lookup looks up.
void followTheFailedConnect(const Text& host, LookupContext& context);

// The last step of the WHOIS chain: waits for the end of the answer that the first step's
// connection brings (context.whoisAsked), and follows a refusal to the registry, a thin
// answer to its registrar. Runs after whatever the box holds.
void followWhoisAnswer(Text& domain, LookupContext& context);

}  // namespace tessaly
