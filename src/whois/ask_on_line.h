// Asking a WHOIS server on the WHOIS line, the one way the first step and a follow-up do it:
// connect for the lookup's click, show the busy text, send the query line, and note for the
// chain's last step what was asked.
#pragma once

#include "lookup/box_claim.h"
#include "lookup/step.h"

namespace tessaly {

enum class LineAsk {
    asked,         // connected, the busy text shown, the query line handed on
    noConnection,  // the connect failed: nothing was written or sent
    gaveWay,       // a newer click has the line (or the window has gone): this lookup is over
    claimLost,     // connected, but another's write came first: nothing was written or sent
};

// Asks host on the WHOIS line (port context.endpoints.whoisPort) for the lookup's name,
// context.whoisAsked.name, which the first step made: its query line of name.domain. When it
// has asked, context.whoisAsked names the connection and host.
//
// The first step passes no claim: its busy text is one more write of the chain, the last write
// winning, and its arrivals are the first answer. A follow-up (the server IANA named, or the
// table's server of the name the user meant) passes its claim: the busy text goes through the
// claim, under context.whoisAsked.heading, and the connection shows its arrivals only over the
// claimed text or its own, under the same heading. Each answer is read in the charset the list
// names for host, else in the one its bytes show (text/answer_text.h).
LineAsk askOnTheLine(const Text& host, LookupContext& context, BoxClaim* claim = nullptr);

}  // namespace tessaly
