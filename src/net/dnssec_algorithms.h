// The DNSSEC algorithms the walk does not accept, in one table: DNSKEY (and RRSIG and DS)
// algorithms and DS digest types that ldns may well verify, but that a validator is not to
// trust. A signature of one proves nothing; a DS of one is left aside, and a zone whose DS
// name only such algorithms is treated as unsigned (RFC 4035 section 5.2), in words that say
// it is signed with algorithms the walk does not accept.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace tessaly {

enum class DnssecNumber {
    keyAlgorithm,  // the algorithm field of DNSKEY, RRSIG and DS
    digestType,    // the digest type field of DS
};

struct RefusedAlgorithm {
    DnssecNumber kind;
    std::uint8_t number;
    std::string_view mnemonic;  // as the IANA registry names it
    std::string_view rfc8624;   // what RFC 8624 (sections 3.1 and 3.3) says of it
};

// Source: RFC 8624, "Algorithm Implementation Requirements and Usage Guidance for DNSSEC",
// the validation columns of its tables in sections 3.1 (DNSKEY) and 3.3 (DS). GOST, as key
// algorithm and as digest, is MAY there; it is refused here as BIND 9.18 refuses it (OpenSSL 3
// has no GOST), and ldns cannot check it either.
// clang-format off
inline constexpr RefusedAlgorithm refusedAlgorithms[] = {
    {DnssecNumber::keyAlgorithm,  1, "RSAMD5",          "MUST NOT validate"},
    {DnssecNumber::keyAlgorithm,  3, "DSA",             "MUST NOT validate"},
    {DnssecNumber::keyAlgorithm,  6, "DSA-NSEC3-SHA1",  "MUST NOT validate"},
    {DnssecNumber::keyAlgorithm, 12, "ECC-GOST",        "MUST NOT sign, MAY validate"},
    {DnssecNumber::digestType,    3, "GOST R 34.11-94", "MUST NOT sign, MAY validate"},
};
// clang-format on

// The row of the table for that number of that kind; none when the walk accepts it.
constexpr std::optional<RefusedAlgorithm> refusedAlgorithm(DnssecNumber kind, std::uint8_t number) {
    for (const RefusedAlgorithm& row : refusedAlgorithms) {
        if (row.kind == kind && row.number == number) {
            return row;
        }
    }
    return std::nullopt;
}

}  // namespace tessaly
