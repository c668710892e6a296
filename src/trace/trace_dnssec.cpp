#include "trace/trace_dnssec.h"

#include <algorithm>
#include <sstream>
#include <utility>

#include "base/file_head.h"
#include "base/log.h"
#include "net/dnssec.h"
#include "net/dnssec_denial.h"

namespace tessaly {
namespace {

// The deepest chain of zone cuts that one signature may lead through before the walk gives up
// (co.uk. between uk. and example.co.uk. is one).
constexpr int mostHiddenCuts = 8;

// A trust anchor file is a few lines; a larger one is read no further than this.
constexpr std::size_t trustAnchorMost = 64 * 1024;

// The root's DS and DNSKEY records among the records.
std::vector<DnsRecord> rootKeysOf(const std::vector<DnsRecord>& records) {
    std::vector<DnsRecord> keys;
    for (const DnsRecord& r : records) {
        if (r.owner == "." && (r.type == dnsType::ds || r.type == dnsType::dnskey)) {
            keys.push_back(r);
        }
    }
    return keys;
}

std::vector<DnsRecord> rrsetOf(const std::vector<DnsRecord>& section, const std::string& owner,
                               std::uint16_t type) {
    std::vector<DnsRecord> rrset;
    for (const DnsRecord& r : section) {
        if (r.owner == owner && r.type == type) {
            rrset.push_back(r);
        }
    }
    return rrset;
}

// The RRSIG records of the section over (owner, type).
std::vector<DnsRecord> signaturesOf(const std::vector<DnsRecord>& section, const std::string& owner,
                                    std::uint16_t type) {
    std::vector<DnsRecord> signatures;
    for (const DnsRecord& r : section) {
        if (r.owner == owner && r.type == dnsType::rrsig) {
            const std::optional<RrsigFields> fields = rrsigFields(r);
            if (fields && fields->typeCovered == type) {
                signatures.push_back(r);
            }
        }
    }
    return signatures;
}

std::vector<DnsRecord> joined(std::vector<DnsRecord> a, const std::vector<DnsRecord>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The keys of the set that may sign the zone's data.
std::vector<DnsRecord> signingKeys(const std::vector<DnsRecord>& keySet) {
    std::vector<DnsRecord> keys;
    for (const DnsRecord& r : keySet) {
        const std::optional<DnskeyFields> fields = dnskeyFields(r);
        if (fields && fields->signsZone()) {
            keys.push_back(r);
        }
    }
    return keys;
}

std::string tagOf(const DnsRecord& record) {
    if (const std::optional<DnskeyFields> key = dnskeyFields(record)) {
        return std::to_string(key->tag);
    }
    if (const std::optional<DsFields> ds = dsFields(record)) {
        return std::to_string(ds->keyTag);
    }
    return "?";
}

std::string tagsOf(const std::vector<DnsRecord>& records) {
    std::string tags;
    for (const DnsRecord& r : records) {
        tags += (tags.empty() ? "" : ", ") + dnsTypeName(r.type) + " " + tagOf(r);
    }
    return tags;
}

// The signer named by the RRSIGs that lies at or below zone and at or above name: the zone
// that holds the data. The zone itself when one names it; empty when none does.
std::string signerOf(const std::vector<DnsRecord>& signatures, const std::string& zone,
                     const std::string& name) {
    std::string found;
    for (const DnsRecord& r : signatures) {
        const std::optional<RrsigFields> fields = rrsigFields(r);
        if (!fields || !dnsNameIsAtOrBelow(fields->signer, zone) ||
            !dnsNameIsAtOrBelow(name, fields->signer)) {
            continue;
        }
        if (fields->signer == zone) {
            return zone;
        }
        if (found.empty()) {
            found = fields->signer;
        }
    }
    return found;
}

std::vector<DnsRecord> signedBy(const std::vector<DnsRecord>& signatures,
                                const std::string& signer) {
    std::vector<DnsRecord> chosen;
    for (const DnsRecord& r : signatures) {
        const std::optional<RrsigFields> fields = rrsigFields(r);
        if (fields && fields->signer == signer) {
            chosen.push_back(r);
        }
    }
    return chosen;
}

// The NSEC or NSEC3 records of a section, and the RRSIGs over them.
struct Denial {
    std::vector<DnsRecord> records;
    std::vector<DnsRecord> signatures;
};
Denial denialOf(const std::vector<DnsRecord>& section) {
    Denial denial;
    for (const DnsRecord& r : section) {
        if (r.type == dnsType::nsec || r.type == dnsType::nsec3) {
            denial.records.push_back(r);
        } else if (r.type == dnsType::rrsig) {
            const std::optional<RrsigFields> fields = rrsigFields(r);
            if (fields &&
                (fields->typeCovered == dnsType::nsec || fields->typeCovered == dnsType::nsec3)) {
                denial.signatures.push_back(r);
            }
        }
    }
    return denial;
}

std::string proofName(DenialProof proof) {
    switch (proof) {
        case DenialProof::nsec:
            return "NSEC";
        case DenialProof::nsec3:
            return "NSEC3";
        case DenialProof::nsec3OptOut:
            return "NSEC3 with opt-out";
        case DenialProof::nsec3TooCostly:
            return "NSEC3 with more than " + std::to_string(maxNsec3Iterations) + " iterations";
        case DenialProof::none:
            break;
    }
    return "nothing";
}

// The DS records of the set that the walk can check (a validator leaves the others aside).
std::vector<DnsRecord> checkableOf(const std::vector<DnsRecord>& dsSet) {
    std::vector<DnsRecord> checkable;
    for (const DnsRecord& ds : dsSet) {
        const std::optional<DsFields> fields = dsFields(ds);
        if (fields && dsIsCheckable(*fields)) {
            checkable.push_back(ds);
        }
    }
    return checkable;
}

// Why the walk can check none of the DS records: "algorithm 1 (RSAMD5)", each reason once.
std::string uncheckableOf(const std::vector<DnsRecord>& dsSet) {
    std::vector<std::string> reasons;
    for (const DnsRecord& ds : dsSet) {
        const std::optional<DsFields> fields = dsFields(ds);
        const std::string reason = fields ? dsUnusable(*fields) : "a DS that cannot be read";
        if (std::find(reasons.begin(), reasons.end(), reason) == reasons.end()) {
            reasons.push_back(reason);
        }
    }
    std::string text;
    for (const std::string& reason : reasons) {
        text += (text.empty() ? "" : ", ") + reason;
    }
    return text;
}

// "a", "a and b", "a, b and c".
std::string listed(const std::vector<std::string>& items) {
    std::string text;
    for (std::size_t i = 0; i < items.size(); ++i) {
        text += (i == 0 ? "" : i + 1 == items.size() ? " and " : ", ") + items[i];
    }
    return text;
}

// The signing keys of a key set that a DS, or a record of the trust anchor, stands for.
struct MatchedKeys {
    std::vector<DnsRecord> keys;
    const DnsRecord* by = nullptr;  // the first DS or anchor record that matched one
};
MatchedKeys keysMatching(const std::vector<DnsRecord>& keySet,
                         const std::vector<DnsRecord>& dsOrAnchor) {
    MatchedKeys matched;
    for (const DnsRecord& key : signingKeys(keySet)) {
        for (const DnsRecord& ds : dsOrAnchor) {
            if (dsMatchesDnskey(ds, key)) {
                matched.keys.push_back(key);
                matched.by = matched.by != nullptr ? matched.by : &ds;
                break;
            }
        }
    }
    return matched;
}

}  // namespace

// One step of the chain of trust, worked out from the state before it and the answers handed
// back so far. It asks no server: the first question it has no answer for becomes its need,
// and the step ends there, to be worked out again from the start once the answer is in (the
// same state and answers lead to the same questions in the same order). Its lines, the state
// it leaves and its diagnostics count only once it needs nothing more.
class TrustCheck {
public:
    TrustCheck(const TrustAnchor& anchor, std::time_t now, const TrustState& before,
               const std::vector<ZoneAnswer>& answers, std::vector<SignatureCheck>& checks)
        : state(before), anchor_(anchor), now_(now), answers_(answers), checks_(checks) {}

    void referral(const NativeZone& zone, const DnsReply& reply, const NativeZone& child);
    void finalReply(const NativeZone& zone, const DnsReply& reply, const std::string& name,
                    std::uint16_t type, ReplyVerdict::Kind kind);

    TrustState state;
    std::optional<TrustQuestion> need;
    std::vector<std::string> lines;
    std::vector<std::string> notes;  // the diagnostics, written once the step is done

private:
    // What stands for a zone's keys: the trust anchor for the root, else the DS set its
    // parent signed.
    struct Witness {
        const std::vector<DnsRecord>& records;
        std::string parent;  // empty: the trust anchor
    };
    struct Signed {
        bool ok = false;
        std::uint16_t tag = 0;
        std::uint32_t expiration = 0;
        std::uint8_t labels = 0;  // the RRSIG's label count: below the owner's for a wildcard
        std::string why;
    };

    bool stopped() const { return state.end && trustSign(*state.end) != TrustSign::secure; }
    // The answer to the step's next question; null, the question kept as its need, when the
    // step has not been handed that answer yet.
    const ZoneAnswer* ask(const NativeZone& zone, const std::string& name, std::uint16_t type);
    // checkSignature, or its result when an earlier working out of the step made it.
    SignatureCheck verify(const std::vector<DnsRecord>& rrset, const DnsRecord& rrsig,
                          const std::vector<DnsRecord>& keys);
    template <class... Parts>
    void note(const Parts&... parts);
    void stopAt(TrustLine line, const std::string& zone, const std::string& why);
    // The chain ends secure at line; its sentence is written too when withLink.
    void endSecure(TrustLine line, TrustFacts facts, bool withLink);
    std::string notChecked(const std::string& what) const;

    bool reachZone(const NativeZone& zone, const std::string& subject);
    bool trustKeys(const NativeZone& zone, const Witness& witness);
    void delegate(const NativeZone& parent, const DnsReply& source, const NativeZone& child,
                  int depth);
    void judgeNoDs(const NativeZone& parent, const std::string& name, const Denial& denial,
                   int depth);
    bool reachSigner(const std::string& signer, const std::string& below, const NativeZone& servers,
                     int depth);
    void checkAnswer(const NativeZone& zone, const DnsReply& reply, const std::string& name,
                     std::uint16_t type);
    bool checkAnswerRrset(const NativeZone& zone, const DnsReply& reply,
                          const std::vector<DnsRecord>& rrset);
    bool proveWildcard(const DnsReply& reply, const std::string& what, const std::string& owner,
                       const std::string& wildcard, const std::string& signer);
    void leaveUnproved(const std::string& zone, const std::string& claim, DenialProof proof);
    void checkAbsence(const NativeZone& zone, const DnsReply& reply, const std::string& name,
                      std::uint16_t type, bool nxDomain);
    Signed checkRrset(const std::string& what, const std::vector<DnsRecord>& rrset,
                      const std::vector<DnsRecord>& signatures, const std::string& signer,
                      const std::vector<DnsRecord>& keys);
    bool checkDenialSignatures(const std::vector<DnsRecord>& denial,
                               const std::vector<DnsRecord>& signatures, const std::string& signer,
                               std::string& why);

    const TrustAnchor& anchor_;
    std::time_t now_;
    const std::vector<ZoneAnswer>& answers_;
    std::size_t asked_ = 0;
    std::vector<SignatureCheck>& checks_;
    std::size_t checked_ = 0;
};

const ZoneAnswer* TrustCheck::ask(const NativeZone& zone, const std::string& name,
                                  std::uint16_t type) {
    if (need) {
        return nullptr;
    }
    if (asked_ < answers_.size()) {
        return &answers_[asked_++];
    }
    need = TrustQuestion{zone, name, type};
    return nullptr;
}

SignatureCheck TrustCheck::verify(const std::vector<DnsRecord>& rrset, const DnsRecord& rrsig,
                                  const std::vector<DnsRecord>& keys) {
    if (checked_ < checks_.size()) {
        return checks_[checked_++];
    }
    checks_.push_back(checkSignature(rrset, rrsig, keys, now_));
    ++checked_;
    return checks_.back();
}

template <class... Parts>
void TrustCheck::note(const Parts&... parts) {
    if (logSinkFor(LogTopic::trace) != nullptr) {
        std::ostringstream line;
        (line << ... << parts);
        notes.push_back(line.str());
    }
}

void TrustCheck::stopAt(TrustLine line, const std::string& zone, const std::string& why) {
    state.end = line;
    state.endFacts = TrustFacts{.zone = zone, .why = why};
    lines.push_back(trustLinkLine(line, state.endFacts));
    note("traceNative: the chain of trust stops at ", zone, ": ", why);
}

void TrustCheck::endSecure(TrustLine line, TrustFacts facts, bool withLink) {
    facts.source = anchor_.source;
    if (withLink) {
        lines.push_back(trustLinkLine(line, facts));
    }
    state.end = line;
    state.endFacts = std::move(facts);
}

std::string TrustCheck::notChecked(const std::string& what) const {
    return trustBelowLine(*state.end, state.endFacts, what);
}

// Whether the walk holds checked keys of zone, to check what its servers said about subject;
// the root's are checked the first time. A chain that ended before says so of subject.
bool TrustCheck::reachZone(const NativeZone& zone, const std::string& subject) {
    if (!stopped() && state.keys.count(zone.name) == 0 && zone.name == ".") {
        trustKeys(zone, {anchor_.records, ""});
    }
    if (need) {
        return false;
    }
    if (stopped()) {
        lines.push_back(notChecked(subject));
        return false;
    }
    return true;
}

void TrustCheck::referral(const NativeZone& zone, const DnsReply& reply, const NativeZone& child) {
    if (!reachZone(zone, child.name)) {
        return;
    }
    if (state.keys.count(zone.name) == 0) {
        stopAt(TrustLine::notChecked, child.name,
               "the walk has no checked keys of " + zone.name + ", which refers to it");
        return;
    }
    delegate(zone, reply, child, 0);
}

void TrustCheck::finalReply(const NativeZone& zone, const DnsReply& reply, const std::string& name,
                            std::uint16_t type, ReplyVerdict::Kind kind) {
    const bool answers = kind == ReplyVerdict::Kind::answer || kind == ReplyVerdict::Kind::cname;
    const std::uint16_t shownType = kind == ReplyVerdict::Kind::cname ? dnsType::cname : type;
    if (!reachZone(zone, answers ? name + " " + dnsTypeName(shownType) : name)) {
        return;
    }
    if (state.keys.count(zone.name) == 0) {
        stopAt(TrustLine::notChecked, zone.name, "the walk has no checked keys of it");
        return;
    }
    if (answers) {
        checkAnswer(zone, reply, name, type);
    } else {
        checkAbsence(zone, reply, name, type, kind == ReplyVerdict::Kind::nxDomain);
    }
}

// The answer's RRsets against the keys of the zone that signed them: the name's RRset of the
// type, or its alias and so on along the aliases, as a validating resolver follows them. Those
// of the zone are judged, each by the keys of the zone that signed it (a wildcard's with the
// proof that no closer name exists); one outside the zone is not judged by its keys, and the
// verdict says so. Others in the answer section are left aside, as resolvers leave them.
void TrustCheck::checkAnswer(const NativeZone& zone, const DnsReply& reply, const std::string& name,
                             std::uint16_t type) {
    std::vector<std::string> judged, outside, seen;
    std::string owner = name;
    for (int hop = 0; hop <= mostAliasHops; ++hop) {
        if (std::find(seen.begin(), seen.end(), owner) != seen.end()) {
            break;
        }
        seen.push_back(owner);
        const bool typed = !rrsetOf(reply.answer, owner, type).empty();
        const std::vector<DnsRecord> rrset =
            rrsetOf(reply.answer, owner, typed ? type : dnsType::cname);
        if (rrset.empty()) {
            break;
        }
        const std::string what = owner + " " + dnsTypeName(rrset.front().type);
        if (!dnsNameIsAtOrBelow(owner, zone.name)) {
            note("traceNative: ", what, " lies outside ", zone.name, "; not judged");
            outside.push_back(what);
        } else if (checkAnswerRrset(zone, reply, rrset)) {
            judged.push_back(what);
        } else {
            return;
        }
        if (typed) {
            break;
        }
        owner = rrset.front().target;
    }
    if (judged.empty()) {
        stopAt(TrustLine::broken, zone.name,
               "the answer holds no " + dnsTypeName(type) + " or CNAME record of " + name);
        return;
    }
    TrustFacts facts{.zone = zone.name, .subject = listed(judged), .outside = listed(outside)};
    if (outside.empty()) {
        endSecure(TrustLine::rrsetSigned, std::move(facts), false);
    } else {
        endSecure(TrustLine::answerInPart, std::move(facts), true);
    }
}

// One RRset of the answer, of the zone: signed by the zone or a zone below it whose keys the walk
// reaches, with the proof a wildcard's answer needs. False when the chain stopped there.
bool TrustCheck::checkAnswerRrset(const NativeZone& zone, const DnsReply& reply,
                                  const std::vector<DnsRecord>& rrset) {
    const std::string& owner = rrset.front().owner;
    const std::uint16_t type = rrset.front().type;
    const std::string what = owner + " " + dnsTypeName(type);
    const std::vector<DnsRecord> signatures = signaturesOf(reply.answer, owner, type);
    const std::string signer = signerOf(signatures, zone.name, owner);
    if (signer.empty()) {
        stopAt(TrustLine::broken, zone.name,
               what + (signatures.empty() ? " comes without an RRSIG"
                                          : " carries no RRSIG of " + zone.name));
        return false;
    }
    if (!reachSigner(signer, zone.name, zone, 0)) {
        return false;
    }
    const Signed check =
        checkRrset(what, rrset, signedBy(signatures, signer), signer, state.keys[signer]);
    if (!check.ok) {
        stopAt(TrustLine::broken, signer, check.why);
        return false;
    }
    lines.push_back(
        trustLinkLine(TrustLine::rrsetSigned, {.zone = signer,
                                               .subject = what,
                                               .key = std::to_string(check.tag),
                                               .until = signatureDate(check.expiration)}));
    const std::optional<std::string> wildcard = wildcardSignedAs(owner, check.labels);
    return !wildcard || proveWildcard(reply, what, owner, *wildcard, signer);
}

// An RRset whose signature was made over the wildcard: the reply must prove, by records of the
// signer, that no name closer to the owner exists (else any name could be answered so).
bool TrustCheck::proveWildcard(const DnsReply& reply, const std::string& what,
                               const std::string& owner, const std::string& wildcard,
                               const std::string& signer) {
    const std::string claim = what + " is an answer of the wildcard " + wildcard;
    note("traceNative: ", claim, "; the proof that no closer name exists is checked");
    const Denial denial = denialOf(reply.authority);
    if (denial.records.empty()) {
        stopAt(TrustLine::broken, signer,
               claim + ", and no NSEC or NSEC3 record proves that no closer name exists");
        return false;
    }
    std::string why;
    if (!checkDenialSignatures(denial.records, denial.signatures, signer, why)) {
        stopAt(TrustLine::broken, signer, why);
        return false;
    }
    const DenialProof proof = provesWildcardAnswer(signer, owner, wildcard, denial.records);
    if (proof == DenialProof::none) {
        stopAt(TrustLine::broken, signer,
               claim + ", and the NSEC or NSEC3 records of " + signer +
                   " do not prove that no closer name exists");
        return false;
    }
    if (proof == DenialProof::nsec3OptOut || proof == DenialProof::nsec3TooCostly) {
        leaveUnproved(signer, what + ", an answer of the wildcard " + wildcard + ",", proof);
        return false;
    }
    lines.push_back(trustLinkLine(
        TrustLine::wildcardProved,
        {.zone = signer, .subject = what, .proof = proofName(proof), .wildcard = wildcard}));
    return true;
}

// A proof the walk does not take: an NSEC3 range with opt-out, which may hold unsigned names
// (RFC 5155 9.2), or NSEC3 too costly to compute. The zone is signed; the claim stays unproved.
void TrustCheck::leaveUnproved(const std::string& zone, const std::string& claim,
                               DenialProof proof) {
    stopAt(TrustLine::leftUnproved, zone,
           proof == DenialProof::nsec3OptOut
               ? claim + " rests on an NSEC3 range with opt-out, which may hold unsigned names"
               : claim + " is left unproved: " + proofName(proof));
}

// NXDOMAIN or no data: the zone that holds the name proves it.
void TrustCheck::checkAbsence(const NativeZone& zone, const DnsReply& reply,
                              const std::string& name, std::uint16_t type, bool nxDomain) {
    const std::string claim =
        nxDomain ? name + " does not exist" : name + " has no " + dnsTypeName(type) + " record";
    const Denial denial = denialOf(reply.authority);
    const std::string signer = signerOf(denial.signatures, zone.name, name);
    if (denial.records.empty() || signer.empty()) {
        stopAt(TrustLine::broken, zone.name,
               zone.name + " gives no signed NSEC or NSEC3 proof that " + claim);
        return;
    }
    if (!reachSigner(signer, zone.name, zone, 0)) {
        return;
    }
    std::string why;
    if (!checkDenialSignatures(denial.records, denial.signatures, signer, why)) {
        stopAt(TrustLine::broken, signer, why);
        return;
    }
    const DenialProof proof = provesAbsence(signer, name, type, nxDomain, denial.records);
    if (proof == DenialProof::none) {
        stopAt(TrustLine::broken, signer,
               "the NSEC or NSEC3 records of " + signer + " do not prove that " + claim);
        return;
    }
    if (proof == DenialProof::nsec3OptOut || proof == DenialProof::nsec3TooCostly) {
        leaveUnproved(signer, "that " + claim, proof);
        return;
    }
    endSecure(TrustLine::absenceProved,
              {.zone = signer, .subject = claim, .proof = proofName(proof)}, true);
}

// The DNSKEY set of zone from its servers: the keys the witness stands for must sign it. Then
// the zone's signing keys are the walk's to check what it signs.
bool TrustCheck::trustKeys(const NativeZone& zone, const Witness& witness) {
    const bool anchored = witness.parent.empty();
    const ZoneAnswer* answer = ask(zone, zone.name, dnsType::dnskey);
    if (answer == nullptr) {
        return false;
    }
    if (answer->outOfBounds) {
        stopAt(TrustLine::notChecked, zone.name,
               anchored ? "the trace's bounds ran out before the DNSKEY of " + zone.name
                        : "the trace's bounds ran out before its DNSKEY");
        return false;
    }
    const std::vector<DnsRecord> keySet =
        answer->reply ? rrsetOf(answer->reply->answer, zone.name, dnsType::dnskey)
                      : std::vector<DnsRecord>();
    note("traceNative: DNSKEY of ", zone.name, " from ", answer->server, ": ",
         keySet.empty() ? "none" : tagsOf(keySet));
    if (keySet.empty()) {
        stopAt(TrustLine::broken, zone.name,
               std::string(anchored ? "the root's servers" : "its servers") +
                   " gave no DNSKEY set" +
                   (answer->reply ? std::string() : " (" + answer->why + ")"));
        return false;
    }
    const MatchedKeys matched = keysMatching(keySet, witness.records);
    if (matched.keys.empty()) {
        stopAt(TrustLine::broken, zone.name,
               anchored
                   ? "no DNSKEY of " + zone.name + " matches the trust anchor (" +
                         tagsOf(anchor_.records) + ", " + anchor_.source + ")"
                   : "no DNSKEY of " + zone.name + " matches the DS at " + witness.parent + " (" +
                         tagsOf(witness.records) + "; the keys: " + tagsOf(keySet) + ")");
        return false;
    }
    const Signed check = checkRrset(
        zone.name + " DNSKEY", keySet,
        signedBy(signaturesOf(answer->reply->answer, zone.name, dnsType::dnskey), zone.name),
        zone.name, matched.keys);
    if (!check.ok) {
        stopAt(TrustLine::broken, zone.name, check.why);
        return false;
    }
    state.keys[zone.name] = signingKeys(keySet);
    TrustFacts facts{.zone = zone.name,
                     .key = std::to_string(check.tag),
                     .until = signatureDate(check.expiration)};
    if (anchored) {
        facts.witness = dnsTypeName(matched.by->type) + " " + tagOf(*matched.by);
        facts.source = anchor_.source;
    } else {
        facts.parent = witness.parent;
        facts.ds = tagOf(*matched.by);
    }
    lines.push_back(
        trustLinkLine(anchored ? TrustLine::anchorMatches : TrustLine::dsMatches, facts));
    return true;
}

// The delegation from parent (whose keys the walk holds) to child: its DS set, from the
// referral or asked of the parent's servers, signed by the parent and matching the child's
// keys; or the parent's signed proof that there is none.
void TrustCheck::delegate(const NativeZone& parent, const DnsReply& source, const NativeZone& child,
                          int depth) {
    const std::string& name = child.name;
    std::vector<DnsRecord> dsSet = joined(rrsetOf(source.authority, name, dnsType::ds),
                                          rrsetOf(source.answer, name, dnsType::ds));
    std::vector<DnsRecord> dsSignatures = joined(signaturesOf(source.authority, name, dnsType::ds),
                                                 signaturesOf(source.answer, name, dnsType::ds));
    Denial denial = denialOf(source.authority);
    if (dsSet.empty() && denial.records.empty()) {
        // A referral without its DS and without proof of its absence: the parent is asked.
        const ZoneAnswer* answer = ask(parent, name, dnsType::ds);
        if (answer == nullptr) {
            return;
        }
        if (answer->outOfBounds) {
            stopAt(TrustLine::notChecked, name, "the trace's bounds ran out before its DS");
            return;
        }
        if (answer->reply) {
            dsSet = rrsetOf(answer->reply->answer, name, dnsType::ds);
            dsSignatures = signaturesOf(answer->reply->answer, name, dnsType::ds);
            denial = denialOf(answer->reply->authority);
        }
        note("traceNative: DS of ", name, " asked of ", answer->server, ": ",
             dsSet.empty() ? "none" : tagsOf(dsSet));
    }
    if (dsSet.empty()) {
        judgeNoDs(parent, name, denial, depth);
        return;
    }
    const std::string signer = signerOf(dsSignatures, parent.name, name);
    if (signer.empty() || signer == name) {
        stopAt(TrustLine::broken, parent.name,
               "the DS of " + name +
                   (signer == name         ? " is signed by " + name
                    : dsSignatures.empty() ? " comes without an RRSIG"
                                           : " carries no RRSIG of " + parent.name));
        return;
    }
    if (!reachSigner(signer, parent.name, parent, depth)) {
        return;
    }
    const Signed dsCheck =
        checkRrset(name + " DS", dsSet, signedBy(dsSignatures, signer), signer, state.keys[signer]);
    if (!dsCheck.ok) {
        stopAt(TrustLine::broken, signer, dsCheck.why);
        return;
    }
    const std::vector<DnsRecord> checkable = checkableOf(dsSet);
    if (checkable.empty()) {
        // No DS the walk can use: unsigned as far as the walk can tell (RFC 4035 5.2).
        stopAt(TrustLine::notAccepted, name,
               "its DS records at " + signer + " (" + tagsOf(dsSet) + ") name only " +
                   uncheckableOf(dsSet));
        return;
    }
    trustKeys(child, {checkable, signer});
}

// A delegation without DS: insecure when the parent proves it has none, bogus otherwise.
void TrustCheck::judgeNoDs(const NativeZone& parent, const std::string& name, const Denial& denial,
                           int depth) {
    const std::string signer = signerOf(denial.signatures, parent.name, name);
    if (denial.records.empty() || signer.empty()) {
        stopAt(TrustLine::broken, name,
               parent.name + " gives no DS for it and no signed proof that it has none");
        return;
    }
    if (!reachSigner(signer, parent.name, parent, depth)) {
        return;
    }
    std::string why;
    if (!checkDenialSignatures(denial.records, denial.signatures, signer, why)) {
        stopAt(TrustLine::broken, signer, why);
        return;
    }
    const DenialProof proof = provesAbsence(signer, name, dnsType::ds, false, denial.records);
    if (proof == DenialProof::none) {
        stopAt(TrustLine::broken, name,
               "the NSEC or NSEC3 records of " + signer + " do not prove that it has no DS");
        return;
    }
    stopAt(TrustLine::notSigned, name, signer + " proves it has no DS, by " + proofName(proof));
}

// A signature names a zone between the last one checked and the data (the servers of uk.
// answer for co.uk. too, and example.co.uk.'s DS is co.uk.'s): that zone's DS and DNSKEY are
// asked of the same servers, and its keys checked like those of a referral's zone.
bool TrustCheck::reachSigner(const std::string& signer, const std::string& below,
                             const NativeZone& servers, int depth) {
    if (state.keys.count(signer) != 0) {
        return true;
    }
    if (stopped()) {
        return false;
    }
    if (depth >= mostHiddenCuts || signer == below || !dnsNameIsAtOrBelow(signer, below)) {
        stopAt(TrustLine::broken, signer,
               "data of " + servers.name + " is signed by " + signer +
                   ", whose keys the walk cannot reach");
        return false;
    }
    note("traceNative: ", signer, " signs below ", below,
         "; its DS and DNSKEY are asked of the servers of ", servers.name);
    const ZoneAnswer* answer = ask(servers, signer, dnsType::ds);
    if (answer == nullptr) {
        return false;
    }
    if (answer->outOfBounds) {
        stopAt(TrustLine::notChecked, signer, "the trace's bounds ran out before its DS");
        return false;
    }
    if (!answer->reply) {
        stopAt(TrustLine::broken, signer, "its DS could not be had (" + answer->why + ")");
        return false;
    }
    delegate(NativeZone{below, servers.servers}, *answer->reply,
             NativeZone{signer, servers.servers}, depth + 1);
    return state.keys.count(signer) != 0;
}

TrustCheck::Signed TrustCheck::checkRrset(const std::string& what,
                                          const std::vector<DnsRecord>& rrset,
                                          const std::vector<DnsRecord>& signatures,
                                          const std::string& signer,
                                          const std::vector<DnsRecord>& keys) {
    Signed result;
    if (signatures.empty()) {
        result.why = what + " comes without an RRSIG of " + signer;
        return result;
    }
    // The most telling failure, when none holds: a time, then a signature that fails, then a
    // key that is missing.
    int rank = -1;
    for (const DnsRecord& signature : signatures) {
        const std::optional<RrsigFields> fields = rrsigFields(signature);
        if (!fields) {
            continue;
        }
        const SignatureCheck check = verify(rrset, signature, keys);
        note("traceNative: RRSIG of ", what, " by DNSKEY ", fields->keyTag, " of ", signer, " (",
             signatureDate(fields->inception), " to ", signatureDate(fields->expiration),
             "): ", check.detail);
        std::string why;
        int weight = 0;
        switch (check.result) {
            case SignatureResult::valid:
                result.ok = true;
                result.tag = fields->keyTag;
                result.expiration = fields->expiration;
                result.labels = fields->labels;
                result.why.clear();
                return result;
            case SignatureResult::expired:
                why = "the RRSIG of " + what + " expired on " + signatureDate(fields->expiration);
                weight = 5;
                break;
            case SignatureResult::notYetValid:
                why = "the RRSIG of " + what + " is valid only from " +
                      signatureDate(fields->inception);
                weight = 5;
                break;
            case SignatureResult::doesNotVerify:
                why = "the signature of " + what + " does not verify";
                weight = 4;
                break;
            case SignatureResult::noKey:
                why = "the signature of " + what + " names DNSKEY " +
                      std::to_string(fields->keyTag) + ", which is not among the keys of " +
                      signer + " it may use";
                weight = 3;
                break;
            case SignatureResult::unsupported:
                why = "the signature of " + what + " uses algorithm " +
                      std::to_string(fields->algorithm) + ", which this walk cannot check";
                weight = 2;
                break;
            case SignatureResult::malformed:
                why = "the signature of " + what + " cannot be checked (" + check.detail + ")";
                weight = 1;
                break;
        }
        if (weight > rank) {
            rank = weight;
            result.why = why;
        }
    }
    if (result.why.empty()) {
        result.why = "the RRSIG of " + what + " cannot be read";
    }
    return result;
}

bool TrustCheck::checkDenialSignatures(const std::vector<DnsRecord>& denial,
                                       const std::vector<DnsRecord>& signatures,
                                       const std::string& signer, std::string& why) {
    // Each NSEC or NSEC3 record is an RRset of its own, signed on its own.
    for (const DnsRecord& record : denial) {
        const std::vector<DnsRecord> rrset = rrsetOf(denial, record.owner, record.type);
        const std::string what = record.owner + " " + dnsTypeName(record.type);
        const Signed check = checkRrset(
            what, rrset, signedBy(signaturesOf(signatures, record.owner, record.type), signer),
            signer, state.keys.at(signer));
        if (!check.ok) {
            why = check.why;
            return false;
        }
        // A record of a name that does not exist, made from a wildcard's, proves nothing.
        if (wildcardSignedAs(record.owner, check.labels)) {
            why = "the RRSIG of " + what + " was made over a wildcard's record";
            return false;
        }
    }
    return true;
}

std::optional<TrustAnchor> loadTrustAnchor(const std::string& path, std::string_view builtIn) {
    if (!path.empty()) {
        std::vector<DnsRecord> keys =
            rootKeysOf(parseZoneRecords(readFileHead(path, trustAnchorMost)));
        if (!keys.empty()) {
            logLine(LogTopic::trace, "traceNative: trust anchor from ", path, ": ", tagsOf(keys));
            return TrustAnchor{std::move(keys), path};
        }
        logLine(LogTopic::trace, "traceNative: ", path,
                " names no key of the root; the built-in trust anchor is used");
    }
    std::vector<DnsRecord> keys = rootKeysOf(parseZoneRecords(builtIn));
    if (keys.empty()) {
        return std::nullopt;
    }
    logLine(LogTopic::trace, "traceNative: trust anchor from the built-in copy: ", tagsOf(keys));
    return TrustAnchor{std::move(keys), "the built-in copy"};
}

ChainOfTrust::ChainOfTrust(TrustAnchor anchor, std::time_t now)
    : anchor_(std::move(anchor)), now_(now) {}

TrustStep ChainOfTrust::referral(const NativeZone& zone, const DnsReply& reply,
                                 const NativeZone& child) {
    return begin([zone, reply, child](TrustCheck& check) { check.referral(zone, reply, child); });
}

TrustStep ChainOfTrust::finalReply(const NativeZone& zone, const DnsReply& reply,
                                   const std::string& name, std::uint16_t type,
                                   ReplyVerdict::Kind kind) {
    return begin([zone, reply, name, type, kind](TrustCheck& check) {
        check.finalReply(zone, reply, name, type, kind);
    });
}

TrustStep ChainOfTrust::answer(ZoneAnswer answer) {
    if (!step_) {
        return {};
    }
    answers_.push_back(std::move(answer));
    return workOut();
}

std::string ChainOfTrust::verdict() const {
    return trustVerdict(state_.end.value_or(TrustLine::unfinished), state_.endFacts);
}

TrustStep ChainOfTrust::begin(std::function<void(TrustCheck&)> step) {
    step_ = std::move(step);
    answers_.clear();
    checks_.clear();
    return workOut();
}

TrustStep ChainOfTrust::workOut() {
    TrustCheck check(anchor_, now_, state_, answers_, checks_);
    step_(check);
    TrustStep result;
    if (check.need) {
        result.need = std::move(check.need);
        return result;
    }
    state_ = std::move(check.state);
    for (const std::string& note : check.notes) {
        logLine(LogTopic::trace, note);
    }
    step_ = nullptr;
    answers_.clear();
    checks_.clear();
    result.lines = std::move(check.lines);
    return result;
}

}  // namespace tessaly
