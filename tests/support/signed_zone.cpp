/*
 * Builds signed DNS test data with ldns and serves it from a loopback handler. TestZoneKey
 * generates one key pair per object and keeps the key in Key, which frees it with
 * ldns_key_deep_free. The key also keeps its DNSKEY as presentation text and its key tag. Each DS
 * or signing call parses zone-file lines back into ldns records and hands its results out as text
 * lines again. ZoneContent gathers records with their RRSIGs. serveZone parses them once and
 * returns a handler that tries fixed replies first, then delegation cuts, then the zone's own
 * records.
 */
#include "signed_zone.h"

// Before ldns, whose headers define bool for C.
#include "net/dns_message.h"
#include "net/dnssec.h"

#include <ldns/ldns.h>

#include <cstdlib>
#include <stdexcept>
#include <utility>

namespace tessaly::testing {
namespace {

// ldns_rr2str returns a malloc'd line ending in a newline. Trailing CR and LF are cut so the text
// can be reused as one zone-file line; a null result gives an empty string.
std::string presentation(const ldns_rr* rr) {
    char* text = ldns_rr2str(rr);
    std::string line = text != nullptr ? text : "";
    std::free(text);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) {
        line.pop_back();
    }
    return line;
}

// Lines without a TTL get 3600, and with no origin given, names must be absolute. A line ldns
// cannot parse throws; the caller owns and must free the returned record.
ldns_rr* recordOf(const std::string& line) {
    ldns_rr* rr = nullptr;
    if (ldns_rr_new_frm_str(&rr, line.c_str(), 3600, nullptr, nullptr) != LDNS_STATUS_OK) {
        throw std::runtime_error("ldns cannot read the record: " + line);
    }
    return rr;
}

}  // namespace

struct TestZoneKey::Key {
    ldns_key* key = nullptr;
    ~Key() { ldns_key_deep_free(key); }
};

TestZoneKey::TestZoneKey(const std::string& zone, TestAlgorithm algorithm, TestKeyRole role)
    : zone_(zone), key_(std::make_unique<Key>()) {
    // Maps the algorithm to an ldns signing kind and key size. ECDSA P-256, and any value not
    // listed, falls through to the final return.
    const auto [kind, bits] = [algorithm]() -> std::pair<ldns_signing_algorithm, std::uint16_t> {
        switch (algorithm) {
            case TestAlgorithm::rsaMd5:
                return {LDNS_SIGN_RSAMD5, 1024};
            case TestAlgorithm::dsa:
                return {LDNS_SIGN_DSA, 1024};
            case TestAlgorithm::dsaNsec3Sha1:
                return {LDNS_SIGN_DSA_NSEC3, 1024};
            case TestAlgorithm::rsaSha256:
                return {LDNS_SIGN_RSASHA256, 2048};
            case TestAlgorithm::ecdsaP256Sha256:
                break;
        }
        return {LDNS_SIGN_ECDSAP256SHA256, 256};
    }();
    key_->key = ldns_key_new_frm_algorithm(kind, bits);
    if (key_->key == nullptr) {
        throw std::runtime_error("ldns cannot make a key");
    }
    // The owner and flags are set before ldns_key2rr, so the DNSKEY carries the zone as owner and
    // flags 257 (zone key plus SEP) or 256.
    ldns_key_set_pubkey_owner(key_->key, ldns_dname_new_frm_str(zone.c_str()));
    ldns_key_set_flags(key_->key, role == TestKeyRole::keySigning
                                      ? LDNS_KEY_ZONE_KEY | LDNS_KEY_SEP_KEY
                                      : LDNS_KEY_ZONE_KEY);
    ldns_rr* dnskey = ldns_key2rr(key_->key);
    ldns_rr_set_ttl(dnskey, 3600);
    // The tag is stored on the key as well, so every RRSIG it makes names the same tag as the
    // published DNSKEY.
    tag_ = ldns_calc_keytag(dnskey);
    ldns_key_set_keytag(key_->key, tag_);
    dnskey_ = presentation(dnskey);
    ldns_rr_free(dnskey);
}

TestZoneKey::~TestZoneKey() = default;

std::string TestZoneKey::ds(std::uint8_t digestType) const {
    // Digest types 1, 2 and 4 are made by ldns as asked. Any other type gets a SHA-256 digest
    // whose digest-type field (rdata index 2, after key tag and algorithm) is overwritten. For
    // example, type 3 yields a SHA-256 digest labelled 3. ldns_rr_set_rdf hands back the old
    // field, which is freed.
    const bool ldnsMakesIt =
        digestType == LDNS_SHA1 || digestType == LDNS_SHA256 || digestType == LDNS_SHA384;
    ldns_rr* dnskey = recordOf(dnskey_);
    ldns_rr* ds =
        ldns_key_rr2ds(dnskey, ldnsMakesIt ? static_cast<ldns_hash>(digestType) : LDNS_SHA256);
    if (!ldnsMakesIt) {
        ldns_rdf_deep_free(
            ldns_rr_set_rdf(ds, ldns_native2rdf_int8(LDNS_RDF_TYPE_INT8, digestType), 2));
    }
    std::string line = presentation(ds);
    ldns_rr_free(ds);
    ldns_rr_free(dnskey);
    return line;
}

std::vector<std::string> TestZoneKey::sign(const std::vector<std::string>& rrset) const {
    // 86'400 seconds is a day: the window runs from one day before now to thirty days after it.
    const std::time_t now = std::time(nullptr);
    return sign(rrset, now - 86'400, now + 30 * 86'400);
}

std::vector<std::string> TestZoneKey::sign(const std::vector<std::string>& rrset,
                                           std::time_t inception, std::time_t expiration) const {
    ldns_rr_list* records = ldns_rr_list_new();
    for (const std::string& line : rrset) {
        ldns_rr_list_push_rr(records, recordOf(line));
    }
    // The validity times are stored on the shared key object, so they stay in force until the next
    // sign call. They are truncated to the 32-bit RRSIG fields.
    ldns_key_set_inception(key_->key, static_cast<std::uint32_t>(inception));
    ldns_key_set_expiration(key_->key, static_cast<std::uint32_t>(expiration));
    ldns_key_list* keys = ldns_key_list_new();
    ldns_key_list_push_key(keys, key_->key);
    ldns_rr_list* signatures = ldns_sign_public(records, keys);
    ldns_key_list_set_key_count(keys, 0);  // the list must not free the key
    ldns_key_list_free(keys);
    ldns_rr_list_deep_free(records);
    // Throws when ldns returns no signatures for the RRset.
    if (signatures == nullptr || ldns_rr_list_rr_count(signatures) == 0) {
        throw std::runtime_error("ldns cannot sign the RRset of " + rrset.front());
    }
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < ldns_rr_list_rr_count(signatures); ++i) {
        lines.push_back(presentation(ldns_rr_list_rr(signatures, i)));
    }
    ldns_rr_list_deep_free(signatures);
    return lines;
}

std::string nsec3Owner(const std::string& name, const std::string& zone, std::uint16_t iterations) {
    ldns_rdf* owner = ldns_dname_new_frm_str(name.c_str());
    // Hash algorithm 1 (SHA-1) with an empty salt; the hashed label is then joined to the zone
    // apex, e.g. "<hash>.example.test.".
    ldns_rdf* hashed = ldns_nsec3_hash_name(owner, 1, iterations, 0, nullptr);
    ldns_rdf* apex = ldns_dname_new_frm_str(zone.c_str());
    ldns_dname_cat(hashed, apex);
    char* text = ldns_rdf2str(hashed);
    std::string out = text;
    std::free(text);
    ldns_rdf_deep_free(apex);
    ldns_rdf_deep_free(hashed);
    ldns_rdf_deep_free(owner);
    return out;
}

std::vector<std::string> wildcardAnswer(const TestZoneKey& key,
                                        const std::vector<std::string>& wildcardRrset,
                                        const std::string& name) {
    std::vector<std::string> lines = wildcardRrset;
    // The signatures are made over the wildcard-owned records before any owner is rewritten, so
    // they stay those of the wildcard.
    for (const std::string& signature : key.sign(wildcardRrset)) {
        lines.push_back(signature);
    }
    // Everything before the first space or tab (the owner) is replaced with name, in both the
    // records and their RRSIGs.
    for (std::string& line : lines) {
        line = name + line.substr(line.find_first_of(" \t"));
    }
    return lines;
}

// Signatures go into records next to the RRset, where serveZone matches them to queries by the
// type they cover.
void ZoneContent::add(const TestZoneKey& key, const std::vector<std::string>& rrset) {
    records.insert(records.end(), rrset.begin(), rrset.end());
    const std::vector<std::string> signatures = key.sign(rrset);
    records.insert(records.end(), signatures.begin(), signatures.end());
}

DnsHandler serveZone(ZoneContent content) {
    // The records read once, so that the server only compares names and types.
    struct Held {
        std::string line;
        DnsRecord record;
        std::uint16_t covers = 0;  // an RRSIG's type covered
    };
    // Each line must parse to exactly one record or the server is never built. RRSIGs keep their
    // covered type; other records keep 0.
    auto read = [](const std::vector<std::string>& lines) {
        std::vector<Held> held;
        for (const std::string& line : lines) {
            const std::vector<DnsRecord> parsed = parseZoneRecords(line);
            if (parsed.size() != 1) {
                throw std::runtime_error("not one record: " + line);
            }
            const std::optional<RrsigFields> fields = rrsigFields(parsed.front());
            held.push_back({line, parsed.front(), fields ? fields->typeCovered : std::uint16_t{0}});
        }
        return held;
    };
    struct Cut {
        std::string child;
        std::vector<Held> authority;
        std::vector<std::string> additional;
    };
    std::vector<Cut> cuts;
    for (const ZoneContent::Cut& cut : content.cuts) {
        cuts.push_back({cut.child, read(cut.authority), cut.additional});
    }
    const std::vector<Held> records = read(content.records);
    // Copied into locals so the returned lambda captures only what it needs, by value.
    const std::map<std::string, ZoneContent::Fixed> fixed = content.fixed;
    const std::string zone = content.zone;
    const std::vector<std::string> denial = content.denial;
    auto lines = [](const std::vector<Held>& held) {
        std::vector<std::string> out;
        for (const Held& h : held) {
            out.push_back(h.line);
        }
        return out;
    };
    return [=](const SeenQuery& q, const std::string& wire) {
        // A fixed reply wins for its name whatever type is asked, before cuts or records are
        // looked at.
        if (const auto it = fixed.find(q.name); it != fixed.end()) {
            return std::vector<std::string>{dnsReply(wire, {.aa = true,
                                                            .rcode = it->second.rcode,
                                                            .answer = it->second.answer,
                                                            .authority = it->second.authority})};
        }
        for (const Cut& cut : cuts) {
            // A DS query at the exact child name is answered by the parent with AA set. DS records
            // and their RRSIGs go in the answer, NSEC/NSEC3 proofs go in the authority section,
            // and NS records are left out.
            if (q.name == cut.child && q.type == dnsType::ds) {
                // The parent's own answer about the child's DS.
                std::vector<std::string> answer, authority;
                for (const Held& h : cut.authority) {
                    const std::uint16_t type = h.covers != 0 ? h.covers : h.record.type;
                    if (type == dnsType::ds) {
                        answer.push_back(h.line);
                    } else if (type == dnsType::nsec || type == dnsType::nsec3) {
                        authority.push_back(h.line);
                    }
                }
                return std::vector<std::string>{
                    dnsReply(wire, {.aa = true, .answer = answer, .authority = authority})};
            }
            // Any other name at or below the child gets a referral without AA: the cut's whole
            // authority list plus glue.
            if (dnsNameIsAtOrBelow(q.name, cut.child)) {
                return std::vector<std::string>{dnsReply(
                    wire, {.authority = lines(cut.authority), .additional = cut.additional})};
            }
        }
        std::vector<std::string> answer;
        // The apex counts as existing even with no records, so a missing type there yields no data
        // rather than NXDOMAIN. Owners are compared as exact strings.
        bool nameHeld = q.name == zone;
        for (const Held& h : records) {
            if (h.record.owner != q.name) {
                continue;
            }
            nameHeld = true;
            // Matches records of the asked type and RRSIGs covering it. Asking for RRSIG itself
            // matches the signatures by their own type.
            if (h.record.type == q.type || h.covers == q.type) {
                answer.push_back(h.line);
            }
        }
        // An empty answer carries the denial records, both for NXDOMAIN and for no data at an
        // existing name.
        return std::vector<std::string>{
            dnsReply(wire, {.aa = true,
                            .rcode = nameHeld ? 0 : dnsRcode::nxDomain,
                            .answer = answer,
                            .authority = answer.empty() ? denial : std::vector<std::string>{}})};
    };
}

}  // namespace tessaly::testing
