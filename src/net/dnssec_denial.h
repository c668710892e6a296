// The proofs by NSEC (RFC 4035) and NSEC3 (RFC 5155) records that something does not exist:
// a name, a record type at a name, or a name closer than a wildcard that answered for it. The
// records' signatures are checked apart (dnssec.h); here they are read as a zone's chain of
// names, with ldns's names, canonical order, hashes and type bitmaps.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "net/dns_message.h"

namespace tessaly {

// How an absence is proved.
enum class DenialProof {
    none,            // not proved by the records given
    nsec,            // NSEC records
    nsec3,           // NSEC3 records
    nsec3OptOut,     // NSEC3 whose range that holds the name has the opt-out flag: for a DS the
                     // proof of an unsigned delegation; for anything else no proof either way
    nsec3TooCostly,  // NSEC3 with more iterations than the walk computes: left unproved
};
// The NSEC3 iterations computed at most; more leave the proof unchecked (RFC 9276).
inline constexpr std::uint16_t maxNsec3Iterations = 150;

// Whether the records of zone prove that name has no record of type (nxDomain: that name does
// not exist at all). denial holds the NSEC or NSEC3 records of the reply, all of zone. For
// NXDOMAIN: no name matches, and no wildcard at the closest encloser either; for no data: the
// name's own record without the type (nor CNAME), an empty non-terminal (NSEC), or a wildcard
// at the closest encloser without the type; for a DS, only the name's own record, or an
// opt-out range (NSEC3).
DenialProof provesAbsence(const std::string& zone, const std::string& name, std::uint16_t type,
                          bool nxDomain, const std::vector<DnsRecord>& denial);

// Whether the records of zone prove that the wildcard ("*.example.com.") rightly answered for
// name (at least one label more below its parent): no name from name up to the wildcard's
// parent exists, so no closer name could have answered (RFC 4035 5.3.4, RFC 5155 8.8).
DenialProof provesWildcardAnswer(const std::string& zone, const std::string& name,
                                 const std::string& wildcard, const std::vector<DnsRecord>& denial);

// The labels of a name as an RRSIG counts them: without the root and without a first "*"
// ("*.example.com." has 2, "." none); none when it is no name.
std::optional<std::uint8_t> signatureLabelsOf(const std::string& name);

// The wildcard that an RRSIG of labels labels over an RRset at name was made over, when labels
// is below the name's own count: "*.example.com." for a.b.example.com. and 2. None otherwise.
std::optional<std::string> wildcardSignedAs(const std::string& name, std::uint8_t labels);

}  // namespace tessaly
