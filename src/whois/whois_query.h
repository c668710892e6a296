// The first step of the WHOIS chain: reduce the typed domain, pick the server from the table,
// connect the WHOIS line on port 43, send the query line. The answer then arrives on the line
// (whois/tcp_whois_line.h) as the first answer; where no connection can be made, the
// follow-ups go on (whois/follow_up.h).
#pragma once

#include "lookup/step.h"

namespace tessaly {

// Makes the lookup's name (context.whoisAsked.name, whois/whois_protocol.h), asks
// whoisServerFor for the server of its top-level label, and asks that server on the WHOIS line:
// the busy text, then the query line. A failed connect sends and writes nothing; where the
// box then does not hold exactly "未知" (which the web services answer), the failed-connect
// follow-up goes on. domain becomes the reduced name.
void queryWhoisServer(Text& domain, LookupContext& context);

}  // namespace tessaly
