#include "net/dnssec_denial.h"

#include <ldns/ldns.h>

#include <utility>

#include "net/ldns_owned.h"
#include "net/ldns_records.h"
#include "net/ldns_text.h"

// The proofs are written here from ldns's parts (its names, their canonical order, NSEC3
// hashes, type bitmaps) rather than taken from ldns's own: ldns_dnssec_verify_denial and
// ldns_dnssec_verify_denial_nsec3 count a record owned by a name as "covering" it, so the
// wildcard's own record passes for the proof that there is no wildcard; the NSEC one looks
// for a wildcard only at the name's parent; and the NSEC3 one keeps its hash of the name on
// every no-data proof (some sixty bytes lost a proof).

namespace tessaly {
namespace {

using ldnsOwned::Rdf;
using ldnsOwned::RrList;

bool same(const ldns_rdf* a, const ldns_rdf* b) {
    return ldns_dname_compare(a, b) == 0;
}

bool atOrBelow(const ldns_rdf* name, const ldns_rdf* zone) {
    return same(name, zone) || ldns_dname_is_subdomain(name, zone);
}

// The ancestor of name with that many labels (name itself at its own count, the root at 0).
Rdf ancestorOf(const ldns_rdf* name, std::uint8_t labels) {
    const std::uint8_t count = ldns_dname_label_count(name);
    if (labels > count) {
        return nullptr;
    }
    return Rdf(ldns_dname_clone_from(name, count - labels));
}

// "*." before parent.
Rdf wildcardBelow(const ldns_rdf* parent) {
    Rdf wildcard(ldns_dname_new_frm_str("*"));
    if (!wildcard || ldns_dname_cat(wildcard.get(), parent) != LDNS_STATUS_OK) {
        return nullptr;
    }
    return wildcard;
}

// The deepest name that both a and b lie at or below.
Rdf sharedAncestor(const ldns_rdf* a, const ldns_rdf* b) {
    Rdf ancestor(ldns_rdf_clone(a));
    while (ancestor && ldns_dname_label_count(ancestor.get()) > 0 &&
           !atOrBelow(b, ancestor.get())) {
        ancestor.reset(ldns_dname_left_chop(ancestor.get()));
    }
    return ancestor;
}

// An NSEC3 record the proofs can take: SHA-1, the one hash defined, and a hashed owner and next
// owner of its length (20 bytes, 32 letters of base32hex) in a zone of its own; the types may
// be missing (an empty non-terminal's record lists none, and ldns then reads five fields). ldns
// hashes with a record's parameters and stops the program (an assertion) on a hash it does not
// know or a next owner it cannot read as a name, so no other record may pass.
bool isNsec3Readable(const ldns_rr* nsec3) {
    constexpr std::size_t sha1Bytes = 20;
    constexpr std::size_t base32Letters = 32;
    if (ldns_rr_get_type(nsec3) != LDNS_RR_TYPE_NSEC3 || ldns_rr_rd_count(nsec3) < 5 ||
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

bool isNsecReadable(const ldns_rr* nsec) {
    return ldns_rr_get_type(nsec) == LDNS_RR_TYPE_NSEC && ldns_rr_rd_count(nsec) >= 2 &&
           ldns_rr_rdf(nsec, 0) != nullptr &&
           ldns_rdf_get_type(ldns_rr_rdf(nsec, 0)) == LDNS_RDF_TYPE_DNAME &&
           ldns_rr_rdf(nsec, 1) != nullptr &&
           ldns_rdf_get_type(ldns_rr_rdf(nsec, 1)) == LDNS_RDF_TYPE_BITMAP;
}

// Whether a type bitmap is made of whole windows (number, length 1 to 32, that many bytes):
// ldns reads a window's length byte without looking whether the data still holds it.
bool isBitmapWhole(const ldns_rdf* types) {
    if (types == nullptr) {
        return true;
    }
    if (ldns_rdf_get_type(types) != LDNS_RDF_TYPE_BITMAP) {
        return false;
    }
    const std::uint8_t* data = ldns_rdf_data(types);
    const std::size_t size = ldns_rdf_size(types);
    std::size_t at = 0;
    while (at < size) {
        if (at + 2 > size || data[at + 1] == 0 || data[at + 1] > 32 ||
            at + 2 + data[at + 1] > size) {
            return false;
        }
        at += 2 + data[at + 1];
    }
    return true;
}

// One NSEC or NSEC3 record as the proofs read it: its owner, the next owner as a name (an NSEC3
// record's next hash under the zone) and the types it lists.
struct Link {
    const ldns_rr* rr = nullptr;
    Rdf next;
    const ldns_rdf* types = nullptr;  // null: none
    const ldns_rdf* owner() const { return ldns_rr_owner(rr); }
};

// The records of one zone, all NSEC or all NSEC3.
struct Chain {
    RrList records;  // what the links point into
    std::vector<Link> links;
    Rdf zone;
    bool nsec3 = false;
};

// The next owner of an NSEC3 record as a name under the zone.
Rdf nsec3NextOf(const ldns_rr* nsec3, const ldns_rdf* zone) {
    const std::string label = takeLdnsString(ldns_rdf2str(ldns_nsec3_next_owner(nsec3)));
    Rdf next(label.empty() ? nullptr : ldns_dname_new_frm_str(label.c_str()));
    if (!next || ldns_dname_cat(next.get(), zone) != LDNS_STATUS_OK) {
        return nullptr;
    }
    return next;
}

// The chain of the records, or why it proves nothing: records that are not all NSEC or all
// NSEC3 of the zone, or one the proofs cannot take (none), NSEC3 too costly to hash.
std::optional<Chain> chainOf(const std::string& zone, const std::vector<DnsRecord>& denial,
                             DenialProof& refused) {
    refused = DenialProof::none;
    Chain chain;
    chain.records = ldnsListOf(denial);
    chain.zone.reset(ldns_dname_new_frm_str(zone.c_str()));
    if (!chain.records || !chain.zone || ldns_rr_list_rr_count(chain.records.get()) == 0) {
        return std::nullopt;
    }
    chain.nsec3 = ldns_rr_get_type(ldns_rr_list_rr(chain.records.get(), 0)) == LDNS_RR_TYPE_NSEC3;
    for (std::size_t i = 0; i < ldns_rr_list_rr_count(chain.records.get()); ++i) {
        Link link;
        link.rr = ldns_rr_list_rr(chain.records.get(), i);
        if (chain.nsec3) {
            const Rdf parent(isNsec3Readable(link.rr) ? ldns_dname_left_chop(link.owner())
                                                      : nullptr);
            if (!parent || !same(parent.get(), chain.zone.get())) {
                return std::nullopt;
            }
            link.next = nsec3NextOf(link.rr, chain.zone.get());
            link.types = ldns_rr_rd_count(link.rr) > 5 ? ldns_nsec3_bitmap(link.rr) : nullptr;
        } else {
            if (!isNsecReadable(link.rr) || !atOrBelow(link.owner(), chain.zone.get())) {
                return std::nullopt;
            }
            link.next.reset(ldns_rdf_clone(ldns_rr_rdf(link.rr, 0)));
            link.types = ldns_nsec_get_bitmap(link.rr);
        }
        if (!link.next || !isBitmapWhole(link.types)) {
            return std::nullopt;
        }
        chain.links.push_back(std::move(link));
    }
    for (const Link& link : chain.links) {
        if (chain.nsec3 && ldns_nsec3_iterations(link.rr) > maxNsec3Iterations) {
            refused = DenialProof::nsec3TooCostly;
            return std::nullopt;
        }
    }
    return chain;
}

// The name as the chain's owners stand for it: itself for NSEC, its hash under the zone for
// NSEC3 (with the first record's parameters).
Rdf keyOf(const Chain& chain, const ldns_rdf* name) {
    if (name == nullptr) {
        return nullptr;
    }
    if (!chain.nsec3) {
        return Rdf(ldns_rdf_clone(name));
    }
    Rdf hashed(ldns_nsec3_hash_name_frm_nsec3(chain.links.front().rr, name));
    if (!hashed || ldns_dname_cat(hashed.get(), chain.zone.get()) != LDNS_STATUS_OK) {
        return nullptr;
    }
    return hashed;
}

bool lists(const Link& link, std::uint16_t type) {
    return link.types != nullptr && ldns_rdf_size(link.types) > 0 &&
           ldns_nsec_bitmap_covers_type(link.types, static_cast<ldns_rr_type>(type));
}

// A name with NS and no SOA is a delegation; the zone's data ends there, as below a DNAME.
bool endsTheZone(const Link& link) {
    return (lists(link, dnsType::ns) && !lists(link, dnsType::soa)) || lists(link, dnsType::dname);
}

// Whether the record proves that the type is not at its owner: it lists neither the type nor
// CNAME; for a DS, it is no child's apex; for any other type, no delegation.
bool deniesType(const Link& link, std::uint16_t type) {
    if (lists(link, type) || lists(link, dnsType::cname)) {
        return false;
    }
    return type == dnsType::ds ? !lists(link, dnsType::soa) : !endsTheZone(link);
}

const Link* matching(const Chain& chain, const ldns_rdf* key) {
    for (const Link& link : chain.links) {
        if (key != nullptr && same(link.owner(), key)) {
            return &link;
        }
    }
    return nullptr;
}

// Whether key lies strictly between the record's owner and its next owner in the canonical
// order; the last record of a chain runs round to the first (a chain of one covers all but
// its owner).
bool strictlyCovers(const Link& link, const ldns_rdf* key) {
    const int fromOwner = ldns_dname_compare(link.owner(), key);
    const int toNext = ldns_dname_compare(key, link.next.get());
    if (ldns_dname_compare(link.owner(), link.next.get()) < 0) {
        return fromOwner < 0 && toNext < 0;
    }
    return fromOwner < 0 || toNext < 0;
}

const Link* covering(const Chain& chain, const ldns_rdf* key) {
    for (const Link& link : chain.links) {
        if (key != nullptr && strictlyCovers(link, key)) {
            return &link;
        }
    }
    return nullptr;
}

// ---- NSEC (RFC 4035 3.1.3, 5.4)

// The closest encloser of name that an NSEC record covering it implies: the deeper of the
// names that name shares with its owner and with its next owner. None when no record covers
// name, or the one that does ends the zone above it.
Rdf nsecEncloserOf(const Chain& chain, const ldns_rdf* name) {
    for (const Link& link : chain.links) {
        if (!strictlyCovers(link, name) ||
            (ldns_dname_is_subdomain(name, link.owner()) && endsTheZone(link))) {
            continue;
        }
        Rdf byOwner = sharedAncestor(name, link.owner());
        Rdf byNext = sharedAncestor(name, link.next.get());
        if (!byOwner || !byNext) {
            return nullptr;
        }
        return ldns_dname_label_count(byOwner.get()) >= ldns_dname_label_count(byNext.get())
                   ? std::move(byOwner)
                   : std::move(byNext);
    }
    return nullptr;
}

DenialProof nsecNoName(const Chain& chain, const ldns_rdf* name) {
    if (matching(chain, name) != nullptr) {
        return DenialProof::none;
    }
    const Rdf encloser = nsecEncloserOf(chain, name);
    const Rdf wildcard = encloser ? wildcardBelow(encloser.get()) : nullptr;
    return wildcard && covering(chain, wildcard.get()) != nullptr ? DenialProof::nsec
                                                                  : DenialProof::none;
}

DenialProof nsecNoData(const Chain& chain, const ldns_rdf* name, std::uint16_t type) {
    if (const Link* own = matching(chain, name)) {
        return deniesType(*own, type) ? DenialProof::nsec : DenialProof::none;
    }
    if (type == dnsType::ds) {
        return DenialProof::none;
    }
    // An empty non-terminal: the record before it runs to a name below it.
    for (const Link& link : chain.links) {
        if (strictlyCovers(link, name) && ldns_dname_is_subdomain(link.next.get(), name)) {
            return DenialProof::nsec;
        }
    }
    // A wildcard's no data: the name does not exist, and the wildcard at its closest encloser
    // lacks the type.
    const Rdf encloser = nsecEncloserOf(chain, name);
    const Link* wildcard =
        encloser ? matching(chain, wildcardBelow(encloser.get()).get()) : nullptr;
    return wildcard != nullptr && deniesType(*wildcard, type) ? DenialProof::nsec
                                                              : DenialProof::none;
}

// ---- NSEC3 (RFC 5155 8.3 to 8.8)

// The closest encloser of name the records prove (RFC 5155 8.3): the deepest ancestor whose
// hash has a record, while the hash of the next closer name (one label more of name) lies in a
// range of one.
struct Encloser {
    Rdf name;
    const Link* nextCloser = nullptr;  // the record whose range holds the next closer name
};
std::optional<Encloser> nsec3EncloserOf(const Chain& chain, const ldns_rdf* name) {
    const std::uint8_t count = ldns_dname_label_count(name);
    const std::uint8_t zoneCount = ldns_dname_label_count(chain.zone.get());
    if (!ldns_dname_is_subdomain(name, chain.zone.get())) {
        return std::nullopt;
    }
    for (int labels = count - 1; labels >= zoneCount; --labels) {
        Rdf candidate = ancestorOf(name, static_cast<std::uint8_t>(labels));
        const Link* found = matching(chain, keyOf(chain, candidate.get()).get());
        if (found == nullptr) {
            continue;
        }
        // Below a delegation or a DNAME the zone says nothing of names.
        if (endsTheZone(*found) && !same(candidate.get(), chain.zone.get())) {
            return std::nullopt;
        }
        const Rdf nextCloser = ancestorOf(name, static_cast<std::uint8_t>(labels + 1));
        const Link* range = covering(chain, keyOf(chain, nextCloser.get()).get());
        if (range == nullptr) {
            return std::nullopt;
        }
        return Encloser{std::move(candidate), range};
    }
    return std::nullopt;
}

DenialProof optOutOr(const Link& range, DenialProof otherwise) {
    return ldns_nsec3_optout(range.rr) ? DenialProof::nsec3OptOut : otherwise;
}

DenialProof nsec3NoName(const Chain& chain, const ldns_rdf* name) {
    if (matching(chain, keyOf(chain, name).get()) != nullptr) {
        return DenialProof::none;
    }
    const std::optional<Encloser> encloser = nsec3EncloserOf(chain, name);
    if (!encloser) {
        return DenialProof::none;
    }
    const Rdf wildcard = wildcardBelow(encloser->name.get());
    if (!wildcard || covering(chain, keyOf(chain, wildcard.get()).get()) == nullptr) {
        return DenialProof::none;
    }
    // An opt-out range may hold an unsigned delegation by that name (RFC 5155 9.2).
    return optOutOr(*encloser->nextCloser, DenialProof::nsec3);
}

DenialProof nsec3NoData(const Chain& chain, const ldns_rdf* name, std::uint16_t type) {
    if (const Link* own = matching(chain, keyOf(chain, name).get())) {
        return deniesType(*own, type) ? DenialProof::nsec3 : DenialProof::none;
    }
    const std::optional<Encloser> encloser = nsec3EncloserOf(chain, name);
    if (!encloser) {
        return DenialProof::none;
    }
    if (type == dnsType::ds) {
        // No record of its own: an opt-out range holds it (RFC 5155 8.6).
        return optOutOr(*encloser->nextCloser, DenialProof::none);
    }
    // A wildcard's no data (RFC 5155 8.7).
    const Rdf wildcard = wildcardBelow(encloser->name.get());
    const Link* record = wildcard ? matching(chain, keyOf(chain, wildcard.get()).get()) : nullptr;
    return record != nullptr && deniesType(*record, type) ? DenialProof::nsec3 : DenialProof::none;
}

}  // namespace

DenialProof provesAbsence(const std::string& zone, const std::string& name, std::uint16_t type,
                          bool nxDomain, const std::vector<DnsRecord>& denial) {
    const Rdf asked(ldns_dname_new_frm_str(name.c_str()));
    DenialProof refused = DenialProof::none;
    const std::optional<Chain> chain = chainOf(zone, denial, refused);
    // The root has no parent for a DS, nor a closer encloser.
    if (!chain || !asked || name == "." || !atOrBelow(asked.get(), chain->zone.get())) {
        return refused;
    }
    if (chain->nsec3) {
        return nxDomain ? nsec3NoName(*chain, asked.get()) : nsec3NoData(*chain, asked.get(), type);
    }
    return nxDomain ? nsecNoName(*chain, asked.get()) : nsecNoData(*chain, asked.get(), type);
}

DenialProof provesWildcardAnswer(const std::string& zone, const std::string& name,
                                 const std::string& wildcard,
                                 const std::vector<DnsRecord>& denial) {
    const Rdf asked(ldns_dname_new_frm_str(name.c_str()));
    const Rdf star(ldns_dname_new_frm_str(wildcard.c_str()));
    const Rdf parent(star && ldns_dname_is_wildcard(star.get()) ? ldns_dname_left_chop(star.get())
                                                                : nullptr);
    DenialProof refused = DenialProof::none;
    const std::optional<Chain> chain = chainOf(zone, denial, refused);
    if (!chain || !asked || !parent || !ldns_dname_is_subdomain(asked.get(), parent.get()) ||
        !atOrBelow(parent.get(), chain->zone.get())) {
        return refused;
    }
    if (chain->nsec3) {
        // The next closer name, one label below the wildcard's parent, lies in a range.
        const Rdf nextCloser = ancestorOf(asked.get(), ldns_dname_label_count(parent.get()) + 1);
        const Link* range = covering(*chain, keyOf(*chain, nextCloser.get()).get());
        return range != nullptr ? optOutOr(*range, DenialProof::nsec3) : DenialProof::none;
    }
    // The name does not exist, and the closest encloser that proves it is the wildcard's parent.
    const Rdf encloser = nsecEncloserOf(*chain, asked.get());
    return encloser && same(encloser.get(), parent.get()) ? DenialProof::nsec : DenialProof::none;
}

std::optional<std::uint8_t> signatureLabelsOf(const std::string& name) {
    const Rdf rdf(ldns_dname_new_frm_str(name.c_str()));
    if (!rdf) {
        return std::nullopt;
    }
    const std::uint8_t count = ldns_dname_label_count(rdf.get());
    return ldns_dname_is_wildcard(rdf.get()) ? count - 1 : count;
}

std::optional<std::string> wildcardSignedAs(const std::string& name, std::uint8_t labels) {
    const std::optional<std::uint8_t> own = signatureLabelsOf(name);
    const Rdf rdf(ldns_dname_new_frm_str(name.c_str()));
    if (!own || !rdf || labels >= *own) {
        return std::nullopt;
    }
    const Rdf parent = ancestorOf(rdf.get(), labels);
    const Rdf wildcard = parent ? wildcardBelow(parent.get()) : nullptr;
    if (!wildcard) {
        return std::nullopt;
    }
    std::string text = canonicalNameOf(wildcard.get());
    return text.empty() ? std::nullopt : std::optional<std::string>(std::move(text));
}

}  // namespace tessaly
