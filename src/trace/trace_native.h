// The last step of the trace chain: a delegation trace computed by the program itself, the
// way dig +trace makes it. It asks the system's resolver for the root servers (or takes the
// root hints), then asks one server of each zone, without recursion, for the domain and
// follows the referrals down to the answer, taking only the zones' own authoritative answers.
// Each reply is shown in the output box as soon as it comes: the first replaces the text that
// made the walk run, every later one is appended, and once a newer lookup has written the
// walk asks and writes no more (lookup/box_claim.h). With a trust anchor it checks the DNSSEC
// chain of trust on the way and says what it found (trace_dnssec.h). What a reply means and
// how its block looks is in native_reply.h; this file holds the walk: its servers, its one
// loop over a zone's servers, its bounds and its writes.
#pragma once

#include "lookup/step.h"
#include "text/text.h"

namespace tessaly {

// Walks the DNS for the domain as typed (the box's text; labels outside ASCII become A-labels,
// after the UTS #46 mapping of stops, full-width forms and capitals). Where the text is no
// name as it stands, the walk is for the name the user meant (a URL's host, a name with
// blanks around it: lookup/looked_up_name.h), under a line that names it; where it holds
// none, one line says so. Writes nothing when no first reply can be had at all (no resolver,
// no root server answers): the box then keeps what it held. Bounded by the walk's
// WalkBounds (lookup/bounds.h).
void traceNative(Text& domain, LookupContext& context);

}  // namespace tessaly
