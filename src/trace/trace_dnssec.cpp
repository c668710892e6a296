#include "trace/trace_dnssec.h"

#include <algorithm>
#include <utility>

#include "base/file_head.h"
#include "base/log.h"
#include "net/dnssec.h"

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

// A line about a zone or a name, which it begins with. Only the verdict has its word right
// after "DNSSEC: ", so a name whose first label is such a word (.secure is a TLD) is
// introduced as a name.
std::string line(const std::string& text) {
    for (const std::string_view word : {"secure.", "insecure.", "bogus.", "indeterminate."}) {
        if (text.rfind(word, 0) == 0) {
            return "DNSSEC: the name " + text;
        }
    }
    return "DNSSEC: " + text;
}

std::string verdictLine(const std::string& text) {
    return "DNSSEC: " + text;
}

}  // namespace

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

ChainOfTrust::ChainOfTrust(TrustAnchor anchor, AskZoneServers ask, std::time_t now)
    : anchor_(std::move(anchor)), ask_(std::move(ask)), now_(now) {}

std::string ChainOfTrust::notChecked(const std::string& what) const {
    switch (*stop_) {
        case Stop::insecure:
            return line(what + " is not checked: it lies below the unsigned delegation to " +
                        stopZone_);
        case Stop::bogus:
            return line(what + " is not checked: the chain of trust broke at " + stopZone_);
        case Stop::unchecked:
            break;
    }
    return line(what + " is not checked: the chain of trust was left unchecked at " + stopZone_);
}

void ChainOfTrust::stopAt(Stop kind, const std::string& zone, const std::string& why,
                          std::vector<std::string>& lines) {
    stop_ = kind;
    stopZone_ = zone;
    stopWhy_ = why;
    switch (kind) {
        case Stop::insecure:
            lines.push_back(line(zone + " is not signed: " + why));
            break;
        case Stop::bogus:
            lines.push_back(line(zone + " is broken: " + why));
            break;
        case Stop::unchecked:
            lines.push_back(line(zone + " is not checked: " + why));
            break;
    }
    logLine(LogTopic::trace, "traceNative: the chain of trust stops at ", zone, ": ", why);
}

std::vector<std::string> ChainOfTrust::referral(const NativeZone& zone, const DnsReply& reply,
                                                const NativeZone& child) {
    std::vector<std::string> lines;
    if (!stopped() && keys_.count(zone.name) == 0 && zone.name == ".") {
        establishRoot(zone, lines);
    }
    if (stopped()) {
        lines.push_back(notChecked(child.name));
        return lines;
    }
    if (keys_.count(zone.name) == 0) {
        stopAt(Stop::unchecked, child.name,
               "the walk has no checked keys of " + zone.name + ", which refers to it", lines);
        return lines;
    }
    delegate(zone, reply, child, lines, 0);
    return lines;
}

std::vector<std::string> ChainOfTrust::finalReply(const NativeZone& zone, const DnsReply& reply,
                                                  const std::string& name, std::uint16_t type,
                                                  ReplyVerdict::Kind kind) {
    std::vector<std::string> lines;
    const bool answers = kind == ReplyVerdict::Kind::answer || kind == ReplyVerdict::Kind::cname;
    const std::uint16_t shownType = kind == ReplyVerdict::Kind::cname ? dnsType::cname : type;
    const std::string what = name + " " + dnsTypeName(shownType);
    if (!stopped() && keys_.count(zone.name) == 0 && zone.name == ".") {
        establishRoot(zone, lines);
    }
    if (stopped()) {
        lines.push_back(notChecked(answers ? what : name));
        return lines;
    }
    if (keys_.count(zone.name) == 0) {
        stopAt(Stop::unchecked, zone.name, "the walk has no checked keys of it", lines);
        return lines;
    }
    if (answers) {
        const std::vector<DnsRecord> rrset = rrsetOf(reply.answer, name, shownType);
        const std::vector<DnsRecord> signatures = signaturesOf(reply.answer, name, shownType);
        const std::string signer = signerOf(signatures, zone.name, name);
        if (signer.empty()) {
            stopAt(Stop::bogus, zone.name,
                   what + (signatures.empty() ? " comes without an RRSIG"
                                              : " carries no RRSIG of " + zone.name),
                   lines);
            return lines;
        }
        if (!reachSigner(signer, zone.name, zone, lines, 0)) {
            return lines;
        }
        const Signed check =
            checkRrset(what, rrset, signedBy(signatures, signer), signer, keys_[signer]);
        if (!check.ok) {
            stopAt(Stop::bogus, signer, check.why, lines);
            return lines;
        }
        lines.push_back(line(what + " is signed by DNSKEY " + std::to_string(check.tag) + " of " +
                             signer + ", whose signature holds until " +
                             signatureDate(check.expiration)));
        secured_ = what;
        return lines;
    }
    // NXDOMAIN or no data: the zone proves it.
    const bool nxDomain = kind == ReplyVerdict::Kind::nxDomain;
    const std::string claim =
        nxDomain ? name + " does not exist" : name + " has no " + dnsTypeName(type) + " record";
    const Denial denial = denialOf(reply.authority);
    const std::string signer = signerOf(denial.signatures, zone.name, name);
    if (denial.records.empty() || signer.empty()) {
        stopAt(Stop::bogus, zone.name,
               zone.name + " gives no signed NSEC or NSEC3 proof that " + claim, lines);
        return lines;
    }
    if (!reachSigner(signer, zone.name, zone, lines, 0)) {
        return lines;
    }
    std::string why;
    if (!checkDenialSignatures(denial.records, denial.signatures, signer, why)) {
        stopAt(Stop::bogus, signer, why, lines);
        return lines;
    }
    const DenialProof proof =
        provesAbsence(name, type, nxDomain, denial.records, denial.signatures);
    if (proof == DenialProof::none || proof == DenialProof::nsec3OptOut) {
        stopAt(Stop::bogus, signer,
               "the NSEC or NSEC3 records of " + signer + " do not prove that " + claim, lines);
        return lines;
    }
    if (proof == DenialProof::nsec3TooCostly) {
        stopAt(Stop::insecure, signer, claim + " is left unproved: " + proofName(proof), lines);
        return lines;
    }
    lines.push_back(line(claim + ": proved by " + proofName(proof) + " of " + signer));
    secured_ = "the proof that " + claim;
    return lines;
}

std::string ChainOfTrust::verdict() const {
    if (stop_) {
        switch (*stop_) {
            case Stop::bogus:
                return verdictLine("bogus at " + stopZone_ + ": " + stopWhy_);
            case Stop::insecure:
                return verdictLine("insecure: " + stopZone_ + " is not signed: " + stopWhy_);
            case Stop::unchecked:
                return verdictLine("indeterminate at " + stopZone_ + ": " + stopWhy_);
        }
    }
    if (!secured_.empty()) {
        return verdictLine("secure: every link from the trust anchor (" + anchor_.source + ") to " +
                           secured_ + " holds");
    }
    return verdictLine("indeterminate: the trace ended before an answer");
}

bool ChainOfTrust::establishRoot(const NativeZone& root, std::vector<std::string>& lines) {
    const ZoneAnswer answer = ask_(root, {".", dnsType::dnskey, false, true});
    if (answer.outOfBounds) {
        stopAt(Stop::unchecked, ".", "the trace's bounds ran out before the DNSKEY of .", lines);
        return false;
    }
    const std::vector<DnsRecord> keySet = answer.reply
                                              ? rrsetOf(answer.reply->answer, ".", dnsType::dnskey)
                                              : std::vector<DnsRecord>();
    logLine(LogTopic::trace, "traceNative: DNSKEY of . from ", answer.server, ": ",
            keySet.empty() ? "none" : tagsOf(keySet));
    if (keySet.empty()) {
        stopAt(Stop::bogus, ".",
               "the root's servers gave no DNSKEY set" +
                   (answer.reply ? std::string() : " (" + answer.why + ")"),
               lines);
        return false;
    }
    std::vector<DnsRecord> trusted;
    const DnsRecord* anchorUsed = nullptr;
    for (const DnsRecord& key : signingKeys(keySet)) {
        for (const DnsRecord& a : anchor_.records) {
            if (dsMatchesDnskey(a, key)) {
                trusted.push_back(key);
                anchorUsed = anchorUsed != nullptr ? anchorUsed : &a;
                break;
            }
        }
    }
    if (trusted.empty()) {
        stopAt(Stop::bogus, ".",
               "no DNSKEY of . matches the trust anchor (" + tagsOf(anchor_.records) + ", " +
                   anchor_.source + ")",
               lines);
        return false;
    }
    const Signed check = checkRrset(
        ". DNSKEY", keySet, signaturesOf(answer.reply->answer, ".", dnsType::dnskey), ".", trusted);
    if (!check.ok) {
        stopAt(Stop::bogus, ".", check.why, lines);
        return false;
    }
    keys_["."] = signingKeys(keySet);
    const std::string anchorTag = tagOf(*anchorUsed);
    lines.push_back(line(". is signed: " + dnsTypeName(anchorUsed->type) + " " + anchorTag +
                         " of the trust anchor (" + anchor_.source + ") matches DNSKEY " +
                         std::to_string(check.tag) + ", whose signature holds until " +
                         signatureDate(check.expiration)));
    return true;
}

void ChainOfTrust::delegate(const NativeZone& parent, const DnsReply& source,
                            const NativeZone& child, std::vector<std::string>& lines, int depth) {
    const std::string& name = child.name;
    std::vector<DnsRecord> dsSet = joined(rrsetOf(source.authority, name, dnsType::ds),
                                          rrsetOf(source.answer, name, dnsType::ds));
    std::vector<DnsRecord> dsSignatures = joined(signaturesOf(source.authority, name, dnsType::ds),
                                                 signaturesOf(source.answer, name, dnsType::ds));
    Denial denial = denialOf(source.authority);
    if (dsSet.empty() && denial.records.empty()) {
        // A referral without its DS and without proof of its absence: the parent is asked.
        const ZoneAnswer answer = ask_(parent, {name, dnsType::ds, false, true});
        if (answer.outOfBounds) {
            stopAt(Stop::unchecked, name, "the trace's bounds ran out before its DS", lines);
            return;
        }
        if (answer.reply) {
            dsSet = rrsetOf(answer.reply->answer, name, dnsType::ds);
            dsSignatures = signaturesOf(answer.reply->answer, name, dnsType::ds);
            denial = denialOf(answer.reply->authority);
        }
        logLine(LogTopic::trace, "traceNative: DS of ", name, " asked of ", answer.server, ": ",
                dsSet.empty() ? "none" : tagsOf(dsSet));
    }

    if (dsSet.empty()) {
        const std::string signer = signerOf(denial.signatures, parent.name, name);
        if (denial.records.empty() || signer.empty()) {
            stopAt(Stop::bogus, name,
                   parent.name + " gives no DS for it and no signed proof that it has none", lines);
            return;
        }
        if (!reachSigner(signer, parent.name, parent, lines, depth)) {
            return;
        }
        std::string why;
        if (!checkDenialSignatures(denial.records, denial.signatures, signer, why)) {
            stopAt(Stop::bogus, signer, why, lines);
            return;
        }
        const DenialProof proof =
            provesAbsence(name, dnsType::ds, false, denial.records, denial.signatures);
        if (proof == DenialProof::none) {
            stopAt(Stop::bogus, name,
                   "the NSEC or NSEC3 records of " + signer + " do not prove that it has no DS",
                   lines);
            return;
        }
        stopAt(Stop::insecure, name, signer + " proves it has no DS, by " + proofName(proof),
               lines);
        return;
    }

    const std::string signer = signerOf(dsSignatures, parent.name, name);
    if (signer.empty()) {
        stopAt(Stop::bogus, parent.name,
               "the DS of " + name +
                   (dsSignatures.empty() ? " comes without an RRSIG"
                                         : " carries no RRSIG of " + parent.name),
               lines);
        return;
    }
    if (signer == name) {
        stopAt(Stop::bogus, parent.name, "the DS of " + name + " is signed by " + name, lines);
        return;
    }
    if (!reachSigner(signer, parent.name, parent, lines, depth)) {
        return;
    }
    const Signed dsCheck =
        checkRrset(name + " DS", dsSet, signedBy(dsSignatures, signer), signer, keys_[signer]);
    if (!dsCheck.ok) {
        stopAt(Stop::bogus, signer, dsCheck.why, lines);
        return;
    }
    std::vector<DnsRecord> checkable;
    for (const DnsRecord& ds : dsSet) {
        const std::optional<DsFields> fields = dsFields(ds);
        if (fields && dsIsCheckable(*fields)) {
            checkable.push_back(ds);
        }
    }
    if (checkable.empty()) {
        stopAt(Stop::insecure, name,
               "its DS at " + signer + " (" + tagsOf(dsSet) +
                   ") names only algorithms or digests this walk cannot check",
               lines);
        return;
    }

    const ZoneAnswer answer = ask_(child, {name, dnsType::dnskey, false, true});
    if (answer.outOfBounds) {
        stopAt(Stop::unchecked, name, "the trace's bounds ran out before its DNSKEY", lines);
        return;
    }
    const std::vector<DnsRecord> keySet = answer.reply
                                              ? rrsetOf(answer.reply->answer, name, dnsType::dnskey)
                                              : std::vector<DnsRecord>();
    logLine(LogTopic::trace, "traceNative: DNSKEY of ", name, " from ", answer.server, ": ",
            keySet.empty() ? "none" : tagsOf(keySet));
    if (keySet.empty()) {
        stopAt(Stop::bogus, name,
               "its servers gave no DNSKEY set" +
                   (answer.reply ? std::string() : " (" + answer.why + ")"),
               lines);
        return;
    }
    std::vector<DnsRecord> matched;
    const DnsRecord* dsUsed = nullptr;
    for (const DnsRecord& key : signingKeys(keySet)) {
        for (const DnsRecord& ds : checkable) {
            if (dsMatchesDnskey(ds, key)) {
                matched.push_back(key);
                dsUsed = dsUsed != nullptr ? dsUsed : &ds;
                break;
            }
        }
    }
    if (matched.empty()) {
        stopAt(Stop::bogus, name,
               "no DNSKEY of " + name + " matches the DS at " + signer + " (" + tagsOf(checkable) +
                   "; the keys: " + tagsOf(keySet) + ")",
               lines);
        return;
    }
    const Signed keyCheck = checkRrset(
        name + " DNSKEY", keySet,
        signedBy(signaturesOf(answer.reply->answer, name, dnsType::dnskey), name), name, matched);
    if (!keyCheck.ok) {
        stopAt(Stop::bogus, name, keyCheck.why, lines);
        return;
    }
    keys_[name] = signingKeys(keySet);
    lines.push_back(line(name + " is signed: DS " + tagOf(*dsUsed) + " at " + signer +
                         " matches DNSKEY " + std::to_string(keyCheck.tag) +
                         ", whose signature holds until " + signatureDate(keyCheck.expiration)));
}

// A signature names a zone between the last one checked and the data (the servers of uk.
// answer for co.uk. too, and example.co.uk.'s DS is co.uk.'s): that zone's DS and DNSKEY are
// asked of the same servers, and its keys checked like those of a referral's zone.
bool ChainOfTrust::reachSigner(const std::string& signer, const std::string& below,
                               const NativeZone& servers, std::vector<std::string>& lines,
                               int depth) {
    if (keys_.count(signer) != 0) {
        return true;
    }
    if (stopped()) {
        return false;
    }
    if (depth >= mostHiddenCuts || signer == below || !dnsNameIsAtOrBelow(signer, below)) {
        stopAt(Stop::bogus, signer,
               "data of " + servers.name + " is signed by " + signer +
                   ", whose keys the walk cannot reach",
               lines);
        return false;
    }
    logLine(LogTopic::trace, "traceNative: ", signer, " signs below ", below,
            "; its DS and DNSKEY are asked of the servers of ", servers.name);
    const ZoneAnswer answer = ask_(servers, {signer, dnsType::ds, false, true});
    if (answer.outOfBounds) {
        stopAt(Stop::unchecked, signer, "the trace's bounds ran out before its DS", lines);
        return false;
    }
    if (!answer.reply) {
        stopAt(Stop::bogus, signer, "its DS could not be had (" + answer.why + ")", lines);
        return false;
    }
    NativeZone zone{signer, servers.servers};
    NativeZone parent{below, servers.servers};
    delegate(parent, *answer.reply, zone, lines, depth + 1);
    return keys_.count(signer) != 0;
}

ChainOfTrust::Signed ChainOfTrust::checkRrset(const std::string& what,
                                              const std::vector<DnsRecord>& rrset,
                                              const std::vector<DnsRecord>& signatures,
                                              const std::string& signer,
                                              const std::vector<DnsRecord>& keys) const {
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
        const SignatureCheck check = checkSignature(rrset, signature, keys, now_);
        logLine(LogTopic::trace, "traceNative: RRSIG of ", what, " by DNSKEY ", fields->keyTag,
                " of ", signer, " (", signatureDate(fields->inception), " to ",
                signatureDate(fields->expiration), "): ", check.detail);
        std::string why;
        int weight = 0;
        switch (check.result) {
            case SignatureResult::valid:
                result.ok = true;
                result.tag = fields->keyTag;
                result.expiration = fields->expiration;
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

bool ChainOfTrust::checkDenialSignatures(const std::vector<DnsRecord>& denial,
                                         const std::vector<DnsRecord>& signatures,
                                         const std::string& signer, std::string& why) const {
    // Each NSEC or NSEC3 record is an RRset of its own, signed on its own.
    for (const DnsRecord& record : denial) {
        const std::vector<DnsRecord> rrset = rrsetOf(denial, record.owner, record.type);
        const Signed check =
            checkRrset(record.owner + " " + dnsTypeName(record.type), rrset,
                       signedBy(signaturesOf(signatures, record.owner, record.type), signer),
                       signer, keys_.at(signer));
        if (!check.ok) {
            why = check.why;
            return false;
        }
    }
    return true;
}

}  // namespace tessaly
