// DNSSEC on ldns: what a validator checks of records as the DNS messages hand them on. The
// cryptography, the key tags, the DS digests and the NSEC and NSEC3 proofs are ldns's; this
// file only carries the records to it and its answers back in plain terms.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "net/dns_message.h"

namespace tessaly {

// The fields of a DNSKEY record that the chain of trust looks at.
struct DnskeyFields {
    std::uint16_t flags = 0;
    std::uint8_t protocol = 0;
    std::uint8_t algorithm = 0;
    std::uint16_t tag = 0;  // the key tag, as a DS or an RRSIG names the key
    // A key that may sign the zone's data: the zone-key bit set, protocol 3, not revoked.
    bool signsZone() const {
        return (flags & 0x0100) != 0 && (flags & 0x0080) == 0 && protocol == 3;
    }
};
std::optional<DnskeyFields> dnskeyFields(const DnsRecord& dnskey);

// The fields of a DS record that name its key.
struct DsFields {
    std::uint16_t keyTag = 0;
    std::uint8_t algorithm = 0;
    std::uint8_t digestType = 0;
};
std::optional<DsFields> dsFields(const DnsRecord& ds);

// The fields of an RRSIG record: what it signs, with which key, for how long.
struct RrsigFields {
    std::uint16_t typeCovered = 0;
    std::uint8_t algorithm = 0;
    std::uint8_t labels = 0;
    std::uint32_t inception = 0;   // seconds since 1970 (UTC), as the record writes them
    std::uint32_t expiration = 0;  //
    std::uint16_t keyTag = 0;
    std::string signer;  // the signing zone, canonical
};
std::optional<RrsigFields> rrsigFields(const DnsRecord& rrsig);

// Whether ldns can check a DS of this key algorithm and digest type (DS records of others
// are left aside, as a validator leaves them).
bool dsIsCheckable(const DsFields& ds);

// Whether the DS (or a DNSKEY given as trust anchor) stands for this DNSKEY: for a DS, ldns
// computes the key's digest and compares.
bool dsMatchesDnskey(const DnsRecord& dsOrAnchorKey, const DnsRecord& dnskey);

// One RRSIG checked over an RRset with a set of keys, at a time.
enum class SignatureResult {
    valid,
    expired,        // the signature verifies, but its validity ended before the time
    notYetValid,    // the signature verifies, but its validity begins after the time
    noKey,          // no key of the set has the signature's tag and algorithm
    doesNotVerify,  // a key has them, and the signature does not verify with it
    unsupported,    // an algorithm ldns cannot check
    malformed,      // the records cannot be checked at all (ldns says why)
};
struct SignatureCheck {
    SignatureResult result = SignatureResult::malformed;
    std::string detail;  // ldns's words, for the diagnostics
};
// The RRset's records must share owner, class and type; the keys are DNSKEY records.
SignatureCheck checkSignature(const std::vector<DnsRecord>& rrset, const DnsRecord& rrsig,
                              const std::vector<DnsRecord>& keys, std::time_t now);

// How the absence of a name or of a record type is proved.
enum class DenialProof {
    none,            // not proved by the records given
    nsec,            // an NSEC record
    nsec3,           // NSEC3 records that match
    nsec3OptOut,     // an NSEC3 record with the opt-out flag that covers the name (DS only)
    nsec3TooCostly,  // NSEC3 with more iterations than the walk computes: left unproved
};
// The NSEC3 iterations computed at most; more leave the proof unchecked (RFC 9276).
inline constexpr std::uint16_t maxNsec3Iterations = 150;

// Whether the records prove that name has no record of type (nxDomain: that name does not
// exist at all). denial holds the NSEC or NSEC3 records of the reply (their signatures are
// checked apart), rrsigs their RRSIG records (NSEC reads its labels from them).
DenialProof provesAbsence(const std::string& name, std::uint16_t type, bool nxDomain,
                          const std::vector<DnsRecord>& denial,
                          const std::vector<DnsRecord>& rrsigs);

// A time of an RRSIG as a date, "2026-12-24" (UTC).
std::string signatureDate(std::uint32_t seconds);

}  // namespace tessaly
