#include "net/dnssec.h"

#include <ldns/ldns.h>

#include <cstdlib>
#include <ctime>
#include <memory>

#include "net/ldns_owned.h"
#include "net/ldns_text.h"

namespace tessaly {
namespace {

using ldnsOwned::Rdf;
using ldnsOwned::Rr;
using ldnsOwned::RrList;

// The record back in ldns's form, from its wire form; null when it has none or ldns cannot
// read it.
Rr rrOf(const DnsRecord& record) {
    if (record.wire.empty()) {
        return nullptr;
    }
    ldns_rr* raw = nullptr;
    std::size_t position = 0;
    if (ldns_wire2rr(&raw, record.wire.data(), record.wire.size(), &position,
                     LDNS_SECTION_ANSWER) != LDNS_STATUS_OK) {
        if (raw != nullptr) {
            ldns_rr_free(raw);
        }
        return nullptr;
    }
    return Rr(raw);
}

// The records as one ldns list (deep: it owns copies); null when one of them cannot be read.
RrList listOf(const std::vector<DnsRecord>& records) {
    RrList list(ldns_rr_list_new());
    if (!list) {
        return nullptr;
    }
    for (const DnsRecord& record : records) {
        Rr rr = rrOf(record);
        if (!rr || !ldns_rr_list_push_rr(list.get(), rr.get())) {
            return nullptr;
        }
        rr.release();
    }
    return list;
}

// The rdata field at index as an integer of its width, when the record has it with that size.
template <class Integer>
std::optional<Integer> fieldOf(const ldns_rr* rr, std::size_t index) {
    if (rr == nullptr || ldns_rr_rd_count(rr) <= index) {
        return std::nullopt;
    }
    const ldns_rdf* field = ldns_rr_rdf(rr, index);
    if (field == nullptr || ldns_rdf_size(field) != sizeof(Integer)) {
        return std::nullopt;
    }
    Integer value = 0;
    for (std::size_t i = 0; i < sizeof(Integer); ++i) {
        value = static_cast<Integer>((value << 8) | ldns_rdf_data(field)[i]);
    }
    return value;
}

// An NSEC3 record ldns's proofs can take: SHA-1, the one hash defined, and a hashed owner and
// next owner of its length (20 bytes, 32 letters of base32hex) in a zone of its own. ldns
// hashes with the first record's parameters and stops the program (an assertion) on a hash it
// does not know or a next owner it cannot read as a name, so no other record may pass.
bool isNsec3Readable(const ldns_rr* nsec3) {
    constexpr std::size_t sha1Bytes = 20;
    constexpr std::size_t base32Letters = 32;
    if (ldns_rr_get_type(nsec3) != LDNS_RR_TYPE_NSEC3 || ldns_rr_rd_count(nsec3) < 6 ||
        ldns_nsec3_algorithm(nsec3) != 1) {
        return false;
    }
    const ldns_rdf* next = ldns_rr_rdf(nsec3, 4);
    const ldns_rdf* owner = ldns_rr_owner(nsec3);
    return next != nullptr && ldns_rdf_size(next) == sha1Bytes + 1 &&
           ldns_rdf_data(next)[0] == sha1Bytes && owner != nullptr &&
           ldns_dname_label_count(owner) >= 2 && ldns_rdf_size(owner) > base32Letters &&
           ldns_rdf_data(owner)[0] == base32Letters;
}

// The NSEC3 record among records owned by the hash of name, if any.
const ldns_rr* nsec3Of(const ldns_rdf* name, const ldns_rr_list* records) {
    const ldns_rr* first = ldns_rr_list_rr(records, 0);
    const Rdf hashed(ldns_nsec3_hash_name_frm_nsec3(first, name));
    const Rdf zone(ldns_dname_left_chop(ldns_rr_owner(first)));
    if (!hashed || !zone || ldns_dname_cat(hashed.get(), zone.get()) != LDNS_STATUS_OK) {
        return nullptr;
    }
    for (std::size_t i = 0; i < ldns_rr_list_rr_count(records); ++i) {
        if (ldns_dname_compare(hashed.get(), ldns_rr_owner(ldns_rr_list_rr(records, i))) == 0) {
            return ldns_rr_list_rr(records, i);
        }
    }
    return nullptr;
}

// Whether an NSEC3 record's types lack type, and CNAME with it.
bool lacksType(const ldns_rr* nsec3, std::uint16_t type) {
    const ldns_rdf* types = ldns_nsec3_bitmap(nsec3);
    return types != nullptr &&
           !ldns_nsec_bitmap_covers_type(types, static_cast<ldns_rr_type>(type)) &&
           !ldns_nsec_bitmap_covers_type(types, LDNS_RR_TYPE_CNAME);
}

// The proofs of no data by NSEC3 (RFC 5155 8.5 to 8.7), from ldns's parts: its hashes, its
// closest encloser, its ranges. ldns's own no-data proof (ldns_dnssec_verify_denial_nsec3)
// keeps its hash of the name every time (some sixty bytes lost a proof), so it is used for
// NXDOMAIN only, where it loses nothing.
DenialProof provesNoDataByNsec3(const ldns_rr* question, std::uint16_t type,
                                const ldns_rr_list* records) {
    const ldns_rdf* name = ldns_rr_owner(question);
    // The name's own record, without the type.
    if (const ldns_rr* own = nsec3Of(name, records)) {
        return lacksType(own, type) ? DenialProof::nsec3 : DenialProof::none;
    }
    const Rdf encloser(
        ldns_dnssec_nsec3_closest_encloser(name, static_cast<ldns_rr_type>(type), records));
    if (!encloser) {
        return DenialProof::none;
    }
    if (type == dnsType::ds) {
        // No record of its own: the range that holds the next closer name is an opt-out one.
        const std::uint8_t below = ldns_dname_label_count(name);
        const std::uint8_t labels = ldns_dname_label_count(encloser.get()) + 1;
        if (labels > below) {
            return DenialProof::none;
        }
        const Rdf nextCloser(ldns_dname_clone_from(name, below - labels));
        const ldns_rr* first = ldns_rr_list_rr(records, 0);
        const Rdf hashed(ldns_nsec3_hash_name_frm_nsec3(first, nextCloser.get()));
        const Rdf zone(ldns_dname_left_chop(ldns_rr_owner(first)));
        if (!nextCloser || !hashed || !zone ||
            ldns_dname_cat(hashed.get(), zone.get()) != LDNS_STATUS_OK) {
            return DenialProof::none;
        }
        for (std::size_t i = 0; i < ldns_rr_list_rr_count(records); ++i) {
            ldns_rr* rr = ldns_rr_list_rr(records, i);
            if (ldns_nsec3_optout(rr) && ldns_nsec_covers_name(rr, hashed.get())) {
                return DenialProof::nsec3OptOut;
            }
        }
        return DenialProof::none;
    }
    // A wildcard's no data: the record of *.encloser, without the type.
    const Rdf wildcard(ldns_dname_new_frm_str("*"));
    if (!wildcard || ldns_dname_cat(wildcard.get(), encloser.get()) != LDNS_STATUS_OK) {
        return DenialProof::none;
    }
    const ldns_rr* record = nsec3Of(wildcard.get(), records);
    return record != nullptr && lacksType(record, type) ? DenialProof::nsec3 : DenialProof::none;
}

}  // namespace

std::optional<DnskeyFields> dnskeyFields(const DnsRecord& dnskey) {
    const Rr rr = rrOf(dnskey);
    if (!rr || ldns_rr_get_type(rr.get()) != LDNS_RR_TYPE_DNSKEY) {
        return std::nullopt;
    }
    const auto flags = fieldOf<std::uint16_t>(rr.get(), 0);
    const auto protocol = fieldOf<std::uint8_t>(rr.get(), 1);
    const auto algorithm = fieldOf<std::uint8_t>(rr.get(), 2);
    if (!flags || !protocol || !algorithm || ldns_rr_rd_count(rr.get()) < 4) {
        return std::nullopt;
    }
    return DnskeyFields{*flags, *protocol, *algorithm, ldns_calc_keytag(rr.get())};
}

std::optional<DsFields> dsFields(const DnsRecord& ds) {
    const Rr rr = rrOf(ds);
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
    const Rr rr = rrOf(rrsig);
    if (!rr || ldns_rr_get_type(rr.get()) != LDNS_RR_TYPE_RRSIG || ldns_rr_rd_count(rr.get()) < 9) {
        return std::nullopt;
    }
    const auto covered = fieldOf<std::uint16_t>(rr.get(), 0);
    const auto algorithm = fieldOf<std::uint8_t>(rr.get(), 1);
    const auto labels = fieldOf<std::uint8_t>(rr.get(), 2);
    const auto expiration = fieldOf<std::uint32_t>(rr.get(), 4);
    const auto inception = fieldOf<std::uint32_t>(rr.get(), 5);
    const auto tag = fieldOf<std::uint16_t>(rr.get(), 6);
    std::string signer = canonicalNameOf(ldns_rr_rdf(rr.get(), 7));
    if (!covered || !algorithm || !labels || !expiration || !inception || !tag || signer.empty()) {
        return std::nullopt;
    }
    return RrsigFields{*covered,    *algorithm, *labels,          *inception,
                       *expiration, *tag,       std::move(signer)};
}

bool dsIsCheckable(const DsFields& ds) {
    const bool digest =
        ds.digestType == LDNS_SHA1 || ds.digestType == LDNS_SHA256 || ds.digestType == LDNS_SHA384;
    return digest && ldns_key_algo_supported(ds.algorithm) != 0;
}

bool dsMatchesDnskey(const DnsRecord& dsOrAnchorKey, const DnsRecord& dnskey) {
    const Rr anchor = rrOf(dsOrAnchorKey);
    const Rr key = rrOf(dnskey);
    if (!anchor || !key || ldns_rr_get_type(key.get()) != LDNS_RR_TYPE_DNSKEY) {
        return false;
    }
    if (ldns_rr_get_type(anchor.get()) == LDNS_RR_TYPE_DNSKEY) {
        // A key given as anchor: the same key data, flags and algorithm.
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
    const RrList records = listOf(rrset);
    const RrList keyList = listOf(keys);
    const Rr signature = rrOf(rrsig);
    if (!records || !keyList || !signature || ldns_rr_list_rr_count(records.get()) == 0) {
        check.detail = "records that ldns cannot read";
        return check;
    }
    // ldns lists the keys that verify into this list without owning them.
    struct ShallowFree {
        void operator()(ldns_rr_list* l) const { ldns_rr_list_free(l); }
    };
    const std::unique_ptr<ldns_rr_list, ShallowFree> good(ldns_rr_list_new());
    const ldns_status status = ldns_verify_rrsig_keylist_time(records.get(), signature.get(),
                                                              keyList.get(), now, good.get());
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
        case LDNS_STATUS_CRYPTO_BOGUS:
        case LDNS_STATUS_SSL_ERR:
            check.result = SignatureResult::doesNotVerify;
            break;
        case LDNS_STATUS_CRYPTO_UNKNOWN_ALGO:
        case LDNS_STATUS_CRYPTO_ALGO_NOT_IMPL:
            check.result = SignatureResult::unsupported;
            break;
        default:
            check.result = SignatureResult::malformed;
            break;
    }
    return check;
}

DenialProof provesAbsence(const std::string& name, std::uint16_t type, bool nxDomain,
                          const std::vector<DnsRecord>& denial,
                          const std::vector<DnsRecord>& rrsigs) {
    const RrList records = listOf(denial);
    RrList signatures = listOf(rrsigs);
    // ldns's proofs look at the name's parent: the root has none.
    if (!records || !signatures || ldns_rr_list_rr_count(records.get()) == 0 || name == ".") {
        return DenialProof::none;
    }
    // The question as ldns's proofs take it: a record of the name and type, without data.
    Rr question(ldns_rr_new());
    ldns_rdf* owner = ldns_dname_new_frm_str(name.c_str());
    if (!question || owner == nullptr) {
        ldns_rdf_deep_free(owner);
        return DenialProof::none;
    }
    ldns_rr_set_owner(question.get(), owner);
    ldns_rr_set_type(question.get(), static_cast<ldns_rr_type>(type));
    ldns_rr_set_class(question.get(), LDNS_RR_CLASS_IN);
    ldns_rr_set_question(question.get(), true);

    const ldns_rr_type kind = ldns_rr_get_type(ldns_rr_list_rr(records.get(), 0));
    for (std::size_t i = 0; i < ldns_rr_list_rr_count(records.get()); ++i) {
        const ldns_rr* rr = ldns_rr_list_rr(records.get(), i);
        const bool readable =
            kind == LDNS_RR_TYPE_NSEC3
                ? isNsec3Readable(rr)
                : ldns_rr_rd_count(rr) >= 2 && ldns_rr_rdf(rr, 0) != nullptr &&
                      ldns_rdf_get_type(ldns_rr_rdf(rr, 0)) == LDNS_RDF_TYPE_DNAME;
        // NSEC and NSEC3 mixed, or a record ldns cannot take: no proof of either.
        if (ldns_rr_get_type(rr) != kind || !readable) {
            return DenialProof::none;
        }
    }
    for (std::size_t i = 0; kind == LDNS_RR_TYPE_NSEC3 && i < ldns_rr_list_rr_count(records.get());
         ++i) {
        if (ldns_nsec3_iterations(ldns_rr_list_rr(records.get(), i)) > maxNsec3Iterations) {
            return DenialProof::nsec3TooCostly;
        }
    }
    if (kind == LDNS_RR_TYPE_NSEC) {
        // An NSEC record owned by the name itself proves only that the type is missing.
        const bool ownName = [&] {
            for (std::size_t i = 0; i < ldns_rr_list_rr_count(records.get()); ++i) {
                if (ldns_dname_compare(ldns_rr_owner(ldns_rr_list_rr(records.get(), i)),
                                       ldns_rr_owner(question.get())) == 0) {
                    return true;
                }
            }
            return false;
        }();
        if (nxDomain == ownName) {
            return DenialProof::none;
        }
        return ldns_dnssec_verify_denial(question.get(), records.get(), signatures.get()) ==
                       LDNS_STATUS_OK
                   ? DenialProof::nsec
                   : DenialProof::none;
    }
    if (kind != LDNS_RR_TYPE_NSEC3) {
        return DenialProof::none;
    }
    if (!nxDomain) {
        return provesNoDataByNsec3(question.get(), type, records.get());
    }
    return ldns_dnssec_verify_denial_nsec3(question.get(), records.get(), signatures.get(),
                                           LDNS_RCODE_NXDOMAIN, static_cast<ldns_rr_type>(type),
                                           false) == LDNS_STATUS_OK
               ? DenialProof::nsec3
               : DenialProof::none;
}

std::string signatureDate(std::uint32_t seconds) {
    const std::time_t time = static_cast<std::time_t>(seconds);
    std::tm utc{};
    if (gmtime_r(&time, &utc) == nullptr) {
        return std::to_string(seconds);
    }
    char text[16];
    return std::strftime(text, sizeof text, "%Y-%m-%d", &utc) > 0 ? std::string(text)
                                                                  : std::to_string(seconds);
}

}  // namespace tessaly
