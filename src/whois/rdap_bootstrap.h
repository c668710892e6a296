// IANA's RDAP bootstrap registries (RFC 9224) for domain names and for IPv4 and IPv6
// addresses: which RDAP services answer for a name or an address. Pure functions of the bytes
// they are given; the requests are rdap_query's.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessaly {

// The services of a bootstrap registry: the base URLs of each service in the registry's
// order, each ending in "/", and for each entry (a domain name in lower-case A-labels, without
// a final dot, as a rule one top-level label; or an address block "192.0.2.0/24",
// "2001:db8::/32") its service. Each service's bases are kept once, however many entries it
// serves.
struct RdapBootstrap {
    std::vector<std::vector<std::string>> services;
    std::map<std::string, std::size_t, std::less<>> serviceOf;  // an index into services
};

// nullopt for a body that is not such a registry: malformed or too deeply nested JSON, no
// "services" array, or a service that is not a pair of arrays of strings.
std::optional<RdapBootstrap> parseRdapBootstrap(std::string_view json);

// The HTTPS base URLs of the longest entry that the name (lower-case A-labels) is, or ends in
// at a label's start; empty when none matches. Plain-HTTP bases are left out, and so are URLs
// with bytes other than printable ASCII.
std::vector<std::string> rdapBasesFor(const RdapBootstrap& bootstrap, std::string_view name);

// The same for an address (IPv4 or IPv6, numeric) in a registry of address blocks: the bases of
// the longest block that holds it.
std::vector<std::string> rdapBasesForAddress(const RdapBootstrap& bootstrap,
                                             std::string_view address);

}  // namespace tessaly
