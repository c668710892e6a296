// Registration data over RDAP (RFC 7480–7484, 9082, 9083, 9224) where WHOIS on port 43 gives
// none: no server from the table nor from IANA, a connect that failed, or servers that refuse.
// The base URLs come from IANA's bootstrap registries (domain names, IPv4, IPv6), each fetched
// once per run; the answer (and the registrar's, when the registry links to it) is handed back
// as the box shows it.
#pragma once

#include <optional>
#include <string_view>

#include "lookup/box_claim.h"
#include "lookup/step.h"
#include "text/text.h"

namespace tessaly {

// The registration of domain (the reduced domain) as RDAP gives it: lines of the box's text
// (RDAP's UTF-8, every character kept) ending CR LF from the source line "% RDAP <url>" on, or "No
// match for ..." when the registry holds no such domain. nullopt when RDAP yields nothing (no RDAP
// service for the domain, a failed request, an answer that is no RDAP JSON), and once claim is
// lost, after which nothing more is asked. Nothing is written here. The bootstrap registry is kept
// in context.memory once fetched; a failed fetch is not, so a later lookup tries again.
std::optional<Text> rdapDomainRegistration(const NameForms& domain, LookupContext& context,
                                           BoxClaim& claim);

// The same for an IPv4 or IPv6 address (numeric): the registration of the block that holds it.
std::optional<Text> rdapAddressRegistration(std::string_view address, LookupContext& context,
                                            BoxClaim& claim);

}  // namespace tessaly
