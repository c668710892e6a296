// whois for an IP address, a follow-up of the failed connect (no table server answers for
// it): IANA names the regional registry that holds the address, which is asked for it in its
// own query form; ARIN's referral to another registry ("ReferralServer: whois://") is
// followed once; RDAP where port 43 gives nothing; else one line that says why.
#pragma once

#include <string>

#include "lookup/box_claim.h"
#include "lookup/step.h"

namespace tessaly {

// Looks up address (numeric, in its usual text) and writes what it finds through claim.
void addressWhois(const std::string& address, LookupContext& context, BoxClaim& claim);

}  // namespace tessaly
