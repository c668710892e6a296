// A DNS reply as it may come off the wire, on arbitrary bytes: read by ldns, judged as the walk
// judges it at the root and deeper, shown as a block of the trace, and read for DNSSEC: every
// record's fields, every RRSIG checked with the reply's own keys, every DS against every key,
// the NSEC and NSEC3 records as proofs (of names, types, and of each wildcard an RRSIG's label
// count names), and the chain of trust with this reply as every server's answer, from the root
// and from the reply's own keys of the root. Nothing may crash, hang or read out of bounds, and
// what the box would show is ASCII in CR LF lines. Seeds: small replies written for the walk's
// cases, replies signed with ldns for the wildcard proofs (wildcard_*), and real DNSSEC
// answers of nlnetlabs.nl (NLnetLabs/unbound testdata/test_packets.4, 2007).
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "net/dns_message.h"
#include "net/dnssec.h"
#include "net/dnssec_denial.h"
#include "trace/native_reply.h"
#include "trace/trace_dnssec.h"

using namespace tessaly;

namespace {

void checkShown(const std::string& text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        const bool lineEnd = c == '\r' && i + 1 < text.size() && text[i + 1] == '\n';
        if (c == '\n' && (i == 0 || text[i - 1] != '\r')) {
            std::abort();  // a line feed without its CR
        }
        if (!lineEnd && c != '\n' && c != '\t' && (c < 0x20 || c >= 0x7F)) {
            std::abort();  // not printable ASCII
        }
    }
}

// At most this many records of a kind take part, so that one input costs little.
constexpr std::size_t mostOfAKind = 16;

// The proofs the denial records may make, in the zone they name (the parent of the first one's
// owner) and in example.com.: of names and types, and of each wildcard that an RRSIG of the
// reply names by its label count.
void readProofs(const std::vector<DnsRecord>& denial, const std::vector<DnsRecord>& signatures) {
    std::vector<std::string> zones{"example.com."};
    if (!denial.empty()) {
        const std::string& owner = denial.front().owner;
        const std::size_t dot = owner.find('.');
        if (dot != std::string::npos && dot + 1 < owner.size()) {
            zones.push_back(owner.substr(dot + 1));
        }
    }
    for (const std::string& zone : zones) {
        for (const bool nxDomain : {false, true}) {
            (void)provesAbsence(zone, "www.example.com.", dnsType::a, nxDomain, denial);
        }
        (void)provesAbsence(zone, "example.com.", dnsType::ds, false, denial);
        (void)provesWildcardAnswer(zone, "a.b.example.com.", "*.example.com.", denial);
        for (const DnsRecord& signature : signatures) {
            const std::optional<RrsigFields> fields = rrsigFields(signature);
            const std::optional<std::string> wildcard =
                wildcardSignedAs(signature.owner, fields->labels);
            (void)signatureLabelsOf(signature.owner);
            if (wildcard) {
                checkShown(*wildcard);
                (void)provesWildcardAnswer(zone, signature.owner, *wildcard, denial);
                (void)provesAbsence(zone, signature.owner, fields->typeCovered, false, denial);
            }
        }
    }
}

void readDnssec(const DnsReply& reply) {
    std::vector<DnsRecord> all = reply.answer;
    all.insert(all.end(), reply.authority.begin(), reply.authority.end());
    all.insert(all.end(), reply.additional.begin(), reply.additional.end());
    std::vector<DnsRecord> keys, rootKeys, dsSet, signatures, denial;
    for (const DnsRecord& r : all) {
        if (dnskeyFields(r) && keys.size() < mostOfAKind) {
            keys.push_back(r);
            if (r.owner == ".") {
                rootKeys.push_back(r);
            }
        }
        if (const std::optional<DsFields> ds = dsFields(r); ds && dsSet.size() < mostOfAKind) {
            (void)dsIsCheckable(*ds);
            dsSet.push_back(r);
        }
        if (const std::optional<RrsigFields> sig = rrsigFields(r);
            sig && signatures.size() < mostOfAKind) {
            checkShown(signatureDate(sig->expiration));
            signatures.push_back(r);
        }
        if ((r.type == dnsType::nsec || r.type == dnsType::nsec3) && denial.size() < mostOfAKind) {
            denial.push_back(r);
        }
    }
    for (const DnsRecord& sig : signatures) {
        std::vector<DnsRecord> rrset;
        for (const DnsRecord& r : all) {
            if (r.owner == sig.owner && r.type == rrsigFields(sig)->typeCovered) {
                rrset.push_back(r);
            }
        }
        if (!rrset.empty()) {
            (void)checkSignature(rrset, sig, keys, 1'700'000'000);
        }
    }
    for (const DnsRecord& ds : dsSet) {
        for (const DnsRecord& key : keys) {
            (void)dsMatchesDnskey(ds, key);
        }
    }
    readProofs(denial, signatures);

    // Every question of the chain of trust is answered with the reply itself.
    const auto settled = [&reply](ChainOfTrust& chain, TrustStep step, const std::string& server) {
        std::string shown;
        while (step.need) {
            ZoneAnswer answer;
            answer.reply = reply;
            answer.server = server;
            step = chain.answer(std::move(answer));
        }
        for (const std::string& line : step.lines) {
            shown += line + "\r\n";
        }
        return shown;
    };
    ChainOfTrust chain(TrustAnchor{rootKeys, "the reply"}, 1'700'000'000);
    std::string shown;
    const std::string server = "192.0.2.1#53(a.example)";
    shown += settled(chain, chain.referral({".", {}}, reply, {"com.", {}}), server);
    shown += settled(chain, chain.referral({"com.", {}}, reply, {"example.com.", {}}), server);
    shown += settled(chain,
                     chain.finalReply({"example.com.", {}}, reply, "www.example.com.", dnsType::a,
                                      ReplyVerdict::Kind::answer),
                     server);
    shown += chain.verdict() + "\r\n";
    checkShown(shown);

    // The reply's own keys of the root as the anchor, its answer as the root's: the chain reaches
    // the answer's RRsets, their aliases and wildcards, with signatures that hold.
    ChainOfTrust rooted(TrustAnchor{rootKeys, "the reply"}, 1'700'000'000);
    std::string asked = "www.example.com.";
    for (const DnsRecord& r : reply.answer) {
        if (r.type == dnsType::a || r.type == dnsType::cname) {
            asked = r.owner;
            break;
        }
    }
    for (const ReplyVerdict::Kind kind : {ReplyVerdict::Kind::answer, ReplyVerdict::Kind::noData}) {
        checkShown(
            settled(rooted, rooted.finalReply({".", {}}, reply, asked, dnsType::a, kind), server));
    }
    checkShown(rooted.verdict());

    ChainOfTrust denying(TrustAnchor{rootKeys, "the reply"}, 1'700'000'000);
    checkShown(settled(denying,
                       denying.finalReply({".", {}}, reply, "www.example.com.", dnsType::a,
                                          ReplyVerdict::Kind::nxDomain),
                       ""));
    checkShown(denying.verdict());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::optional<DnsReply> reply = parseDnsReply(data, size);
    if (!reply) {
        return 0;
    }
    const DnsQuestion question{"www.example.com.", dnsType::a, false, true};
    (void)replyMatches(*reply, reply->id, question);
    for (const char* zone : {".", "com.", "example.com."}) {
        for (const bool ipv6 : {false, true}) {
            const ReplyVerdict verdict =
                judgeReply(*reply, zone, "www.example.com.", dnsType::a, ipv6);
            if (verdict.kind == ReplyVerdict::Kind::referral) {
                // A referral always comes closer: below the zone asked, at or above the name.
                if (verdict.servers.empty() || verdict.zone == zone ||
                    !dnsNameIsAtOrBelow(verdict.zone, zone) ||
                    !dnsNameIsAtOrBelow("www.example.com.", verdict.zone)) {
                    std::abort();
                }
            }
            checkShown(verdict.why);
        }
    }
    (void)serversOfRoot(reply->answer, true);
    checkShown(
        traceBlock(*reply, {"note"}, "192.0.2.1#53(a.example)", std::chrono::milliseconds(3)));
    readDnssec(*reply);
    return 0;
}
