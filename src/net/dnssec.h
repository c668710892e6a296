// DNSSEC on ldns: what a validator checks of records as the DNS messages hand them on: their
// fields, a signature over an RRset, a DS against a key. The cryptography, the key tags and
// the DS digests are ldns's; this file carries the records to it and its answers back in plain
// terms, and refuses what ldns would check but a validator is not to trust
// (dnssec_algorithms.h). The proofs that something does not exist are in dnssec_denial.h.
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

// Why the walk cannot use a DS of this key algorithm and digest type, "algorithm 1 (RSAMD5)",
// "digest type 9": one the walk refuses (dnssec_algorithms.h) or ldns cannot check. Empty when
// it can be used. A validator leaves such DS records aside.
std::string dsUnusable(const DsFields& ds);
inline bool dsIsCheckable(const DsFields& ds) {
    return dsUnusable(ds).empty();
}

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
    unsupported,    // an algorithm ldns cannot check, or one the walk refuses
    malformed,      // the records cannot be checked at all (ldns says why)
};
struct SignatureCheck {
    SignatureResult result = SignatureResult::malformed;
    std::string detail;  // ldns's words, for the diagnostics
};
// The RRset's records must share owner, class and type; the keys are DNSKEY records.
SignatureCheck checkSignature(const std::vector<DnsRecord>& rrset, const DnsRecord& rrsig,
                              const std::vector<DnsRecord>& keys, std::time_t now);

// A time of an RRSIG as a date, "2026-12-24" (UTC).
std::string signatureDate(std::uint32_t seconds);

}  // namespace tessaly
