/*
 * Reads the fields of DNSKEY, DS and RRSIG records, judges whether a DS can be used, matches a DS
 * or anchor key to a DNSKEY and verifies an RRSIG over an RRset at a given time. Every function
 * turns its DnsRecord arguments into fresh ldns records (ldnsRecordOf, ldnsListOf), lets ldns
 * compute key tags, digests and signatures, and returns plain values; nothing is kept between
 * calls. The table of refused algorithms is consulted before ldns, so a number there is refused
 * even when ldns could check it.
 */
#include "net/dnssec.h"

#include <ldns/ldns.h>

#include <cstdlib>
#include <ctime>
#include <memory>

#include "net/dnssec_algorithms.h"
#include "net/ldns_owned.h"
#include "net/ldns_records.h"
#include "net/ldns_text.h"

namespace tessaly {
namespace {

using ldnsOwned::Rr;
using ldnsOwned::RrList;

// The rdata field at index as an integer of its width, when the record has it with that size.
template <class Integer>
std::optional<Integer> fieldOf(const ldns_rr* rr, std::size_t index) {
    // A missing field and a field of the wrong width both give nullopt; a three-byte field read as
    // std::uint16_t is refused rather than cut.
    if (rr == nullptr || ldns_rr_rd_count(rr) <= index) {
        return std::nullopt;
    }
    const ldns_rdf* field = ldns_rr_rdf(rr, index);
    if (field == nullptr || ldns_rdf_size(field) != sizeof(Integer)) {
        return std::nullopt;
    }
    Integer value = 0;
    // Bytes are read big-endian as on the wire: flags bytes 0x01 0x01 give 257.
    for (std::size_t i = 0; i < sizeof(Integer); ++i) {
        value = static_cast<Integer>((value << 8) | ldns_rdf_data(field)[i]);
    }
    return value;
}

}  // namespace

std::optional<DnskeyFields> dnskeyFields(const DnsRecord& dnskey) {
    const Rr rr = ldnsRecordOf(dnskey);
    if (!rr || ldns_rr_get_type(rr.get()) != LDNS_RR_TYPE_DNSKEY) {
        return std::nullopt;
    }
    const auto flags = fieldOf<std::uint16_t>(rr.get(), 0);
    const auto protocol = fieldOf<std::uint8_t>(rr.get(), 1);
    const auto algorithm = fieldOf<std::uint8_t>(rr.get(), 2);
    // The fourth field is the public key; a record without one is refused before ldns computes a
    // key tag over it.
    if (!flags || !protocol || !algorithm || ldns_rr_rd_count(rr.get()) < 4) {
        return std::nullopt;
    }
    return DnskeyFields{*flags, *protocol, *algorithm, ldns_calc_keytag(rr.get())};
}

std::optional<DsFields> dsFields(const DnsRecord& ds) {
    const Rr rr = ldnsRecordOf(ds);
    if (!rr || ldns_rr_get_type(rr.get()) != LDNS_RR_TYPE_DS) {
        return std::nullopt;
    }
    const auto tag = fieldOf<std::uint16_t>(rr.get(), 0);
    const auto algorithm = fieldOf<std::uint8_t>(rr.get(), 1);
    const auto digestType = fieldOf<std::uint8_t>(rr.get(), 2);
    if (!tag || !algorithm || !digestType) {
        return std::nullopt;
    }
    return DsFields{*tag, *algorithm, *digestType};
}

std::optional<RrsigFields> rrsigFields(const DnsRecord& rrsig) {
    const Rr rr = ldnsRecordOf(rrsig);
    // Nine fields are needed: covered type, algorithm, labels, original TTL (index 3, not read),
    // expiration, inception, key tag, signer and signature.
    if (!rr || ldns_rr_get_type(rr.get()) != LDNS_RR_TYPE_RRSIG || ldns_rr_rd_count(rr.get()) < 9) {
        return std::nullopt;
    }
    const auto covered = fieldOf<std::uint16_t>(rr.get(), 0);
    const auto algorithm = fieldOf<std::uint8_t>(rr.get(), 1);
    const auto labels = fieldOf<std::uint8_t>(rr.get(), 2);
    const auto expiration = fieldOf<std::uint32_t>(rr.get(), 4);
    const auto inception = fieldOf<std::uint32_t>(rr.get(), 5);
    const auto tag = fieldOf<std::uint16_t>(rr.get(), 6);
    // An empty string stands for a signer name that cannot be read, and fails the record below.
    std::string signer = canonicalNameOf(ldns_rr_rdf(rr.get(), 7));
    if (!covered || !algorithm || !labels || !expiration || !inception || !tag || signer.empty()) {
        return std::nullopt;
    }
    return RrsigFields{*covered,    *algorithm, *labels,          *inception,
                       *expiration, *tag,       std::move(signer)};
}

// The refused table comes first, so its rows report their mnemonic; the key algorithm is judged
// before the digest type, so a DS wrong in both reports the algorithm. After that, ldns must
// support the algorithm and the digest must be SHA-1, SHA-256 or SHA-384: a digest type 9 gives
// "digest type 9".
std::string dsUnusable(const DsFields& ds) {
    if (const auto refused = refusedAlgorithm(DnssecNumber::keyAlgorithm, ds.algorithm)) {
        return "algorithm " + std::to_string(ds.algorithm) + " (" + std::string(refused->mnemonic) +
               ")";
    }
    if (const auto refused = refusedAlgorithm(DnssecNumber::digestType, ds.digestType)) {
        return "digest type " + std::to_string(ds.digestType) + " (" +
               std::string(refused->mnemonic) + ")";
    }
    if (ldns_key_algo_supported(ds.algorithm) == 0) {
        return "algorithm " + std::to_string(ds.algorithm);
    }
    const bool digest =
        ds.digestType == LDNS_SHA1 || ds.digestType == LDNS_SHA256 || ds.digestType == LDNS_SHA384;
    return digest ? std::string() : "digest type " + std::to_string(ds.digestType);
}

bool dsMatchesDnskey(const DnsRecord& dsOrAnchorKey, const DnsRecord& dnskey) {
    const Rr anchor = ldnsRecordOf(dsOrAnchorKey);
    const Rr key = ldnsRecordOf(dnskey);
    if (!anchor || !key || ldns_rr_get_type(key.get()) != LDNS_RR_TYPE_DNSKEY) {
        return false;
    }
    // For a key given as anchor, both comparisons must give 0: first without the data, then the
    // whole record.
    if (ldns_rr_get_type(anchor.get()) == LDNS_RR_TYPE_DNSKEY) {
        // A key given as anchor: the same key data, flags and algorithm, one the walk takes.
        const std::optional<std::uint8_t> algorithm = fieldOf<std::uint8_t>(key.get(), 2);
        if (!algorithm || refusedAlgorithm(DnssecNumber::keyAlgorithm, *algorithm)) {
            return false;
        }
        return ldns_rr_compare_no_rdata(anchor.get(), key.get()) == 0 &&
               ldns_rr_compare(anchor.get(), key.get()) == 0;
    }
    if (ldns_rr_get_type(anchor.get()) != LDNS_RR_TYPE_DS) {
        return false;
    }
    const std::optional<DsFields> ds = dsFields(dsOrAnchorKey);
    if (!ds || !dsIsCheckable(*ds)) {
        return false;
    }
    // The cast is sound because dsIsCheckable let through only the three digest types ldns knows.
    const Rr computed(ldns_key_rr2ds(key.get(), static_cast<ldns_hash>(ds->digestType)));
    if (!computed) {
        return false;
    }
    // Owner, key tag, algorithm, digest type and digest all equal.
    ldns_rr_set_ttl(computed.get(), ldns_rr_ttl(anchor.get()));
    return ldns_rr_compare(computed.get(), anchor.get()) == 0;
}

SignatureCheck checkSignature(const std::vector<DnsRecord>& rrset, const DnsRecord& rrsig,
                              const std::vector<DnsRecord>& keys, std::time_t now) {
    SignatureCheck check;
    // An empty RRset, a record ldns cannot read, or a signature that is no RRSIG all give
    // malformed without asking ldns.
    const RrList records = ldnsListOf(rrset);
    const RrList keyList = ldnsListOf(keys);
    const Rr signature = ldnsRecordOf(rrsig);
    if (!records || !keyList || !signature || ldns_rr_list_rr_count(records.get()) == 0 ||
        ldns_rr_get_type(signature.get()) != LDNS_RR_TYPE_RRSIG) {
        check.detail = "records that ldns cannot read";
        return check;
    }
    // ldns verifies these algorithms when OpenSSL still has them; the walk takes none.
    const std::optional<std::uint8_t> algorithm = fieldOf<std::uint8_t>(signature.get(), 1);
    // When the algorithm field cannot be read, the check goes on to ldns, which reports the fault
    // through its status.
    if (algorithm) {
        if (const auto refused = refusedAlgorithm(DnssecNumber::keyAlgorithm, *algorithm)) {
            check.result = SignatureResult::unsupported;
            check.detail = "algorithm " + std::to_string(*algorithm) + " (" +
                           std::string(refused->mnemonic) +
                           ") is refused (RFC 8624: " + std::string(refused->rfc8624) + ")";
            return check;
        }
    }
    // ldns lists the keys that verify into this list without owning them.
    struct ShallowFree {
        void operator()(ldns_rr_list* l) const { ldns_rr_list_free(l); }
    };
    const std::unique_ptr<ldns_rr_list, ShallowFree> good(ldns_rr_list_new());
    const ldns_status status = ldns_verify_rrsig_keylist_time(records.get(), signature.get(),
                                                              keyList.get(), now, good.get());
    // The detail is set for every status, valid included; a status without an ldns string is shown
    // by its number.
    const char* words = ldns_get_errorstr_by_id(status);
    check.detail = words != nullptr ? words : "ldns status " + std::to_string(status);
    switch (status) {
        case LDNS_STATUS_OK:
            check.result = SignatureResult::valid;
            break;
        case LDNS_STATUS_CRYPTO_SIG_EXPIRED:
            check.result = SignatureResult::expired;
            break;
        case LDNS_STATUS_CRYPTO_SIG_NOT_INCEPTED:
            check.result = SignatureResult::notYetValid;
            break;
        case LDNS_STATUS_CRYPTO_NO_MATCHING_KEYTAG_DNSKEY:
            check.result = SignatureResult::noKey;
            break;
        // An OpenSSL error during verification is counted as a signature that does not verify.
        case LDNS_STATUS_CRYPTO_BOGUS:
        case LDNS_STATUS_SSL_ERR:
            check.result = SignatureResult::doesNotVerify;
            break;
        case LDNS_STATUS_CRYPTO_UNKNOWN_ALGO:
        case LDNS_STATUS_CRYPTO_ALGO_NOT_IMPL:
            check.result = SignatureResult::unsupported;
            break;
        // Every other status, such as records of mixed owner or type, counts as malformed.
        default:
            check.result = SignatureResult::malformed;
            break;
    }
    return check;
}

// The RRSIG time is read as seconds since 1970 in UTC: 0 gives "1970-01-01". When gmtime_r or
// strftime fails, the plain decimal number is returned.
std::string signatureDate(std::uint32_t seconds) {
    const std::time_t time = static_cast<std::time_t>(seconds);
    std::tm utc{};
    if (gmtime_r(&time, &utc) == nullptr) {
        return std::to_string(seconds);
    }
    // "YYYY-MM-DD" needs 11 bytes with its terminator, so 16 leaves room for years of more than
    // four digits.
    char text[16];
    return std::strftime(text, sizeof text, "%Y-%m-%d", &utc) > 0 ? std::string(text)
                                                                  : std::to_string(seconds);
}

}  // namespace tessaly
