/*
 * Turns the replies of a walk of non-recursive DNS queries into decisions and printable text.
 * judgeReply classifies one reply as an answer, alias, referral, NXDOMAIN, NODATA, an
 * interception, or a failure with a reason. For a referral it uses serversNamed to build the next
 * servers with their glue addresses, and serversOfRoot builds the first list the same way from
 * root hints. answerAddresses follows aliases inside an answer down to addresses. notesOn and
 * traceBlock render a reply, its notes and its timing as lines ended by CR LF.
 */
#include "trace/native_reply.h"

#include <algorithm>

namespace tessaly {
namespace {

constexpr std::string_view crlf = "\r\n";

// AAAA records count only when useIpv6 is set; otherwise only A records are addresses.
bool isAddressType(std::uint16_t type, bool useIpv6) {
    return type == dnsType::a || (useIpv6 && type == dnsType::aaaa);
}

// The addresses the records give the name, IPv4 first.
std::vector<std::string> addressesOf(const std::vector<DnsRecord>& records, std::string_view name,
                                     bool useIpv6) {
    std::vector<std::string> v4, v6;
    for (const DnsRecord& r : records) {
        if (r.owner == name && !r.target.empty() && isAddressType(r.type, useIpv6)) {
            (r.type == dnsType::a ? v4 : v6).push_back(r.target);
        }
    }
    // The IPv6 addresses go after all the IPv4 ones, and each family keeps the order of its
    // records.
    v4.insert(v4.end(), v6.begin(), v6.end());
    return v4;
}

}  // namespace

std::vector<NativeServer> serversNamed(const std::vector<DnsRecord>& nsRecords,
                                       std::string_view owner,
                                       const std::vector<DnsRecord>& addressRecords, bool useIpv6) {
    std::vector<NativeServer> servers;
    for (const DnsRecord& r : nsRecords) {
        if (r.type != dnsType::ns || r.owner != owner || r.target.empty()) {
            continue;
        }
        // A target named by two NS records gives one server, kept at the place of its first
        // record. When no NS record has this owner the list is empty, and judgeReply then does not
        // take the referral.
        const bool known = std::any_of(servers.begin(), servers.end(),
                                       [&](const NativeServer& s) { return s.name == r.target; });
        if (known) {
            continue;
        }
        // Glue is taken only for a server inside the zone it serves; the address of one
        // elsewhere is the business of that other zone, and is looked up as if it had none.
        if (dnsNameIsAtOrBelow(r.target, owner)) {
            servers.push_back({r.target, addressesOf(addressRecords, r.target, useIpv6)});
        } else {
            servers.push_back({r.target, {}});
        }
    }
    return servers;
}

std::vector<std::string> answerAddresses(const std::vector<DnsRecord>& answer, std::string name,
                                         bool useIpv6) {
    // At most mostAliasHops aliases are followed, and only the first CNAME for each name. A longer
    // chain, a loop of aliases, or a chain ending without an address gives an empty list.
    for (int hop = 0; hop <= mostAliasHops; ++hop) {
        std::vector<std::string> found = addressesOf(answer, name, useIpv6);
        if (!found.empty()) {
            return found;
        }
        auto alias = std::find_if(answer.begin(), answer.end(), [&](const DnsRecord& r) {
            return r.owner == name && r.type == dnsType::cname && !r.target.empty();
        });
        if (alias == answer.end()) {
            break;
        }
        name = alias->target;
    }
    return {};
}

ReplyVerdict judgeReply(const DnsReply& reply, std::string_view zone, std::string_view name,
                        std::uint16_t type, bool useIpv6) {
    ReplyVerdict verdict;
    // The root's and the TLDs' servers answer only with referrals, always with authority for
    // what they hold, and never recurse: a reply of theirs that answers or offers recursion
    // without that bit came from something else on the path.
    const bool rootOrTld = std::count(zone.begin(), zone.end(), '.') <= 1;
    // This test comes before the rcode, so an NXDOMAIN from such a server with recursion available
    // is still reported as intercepted.
    if (rootOrTld && !reply.authoritative && (reply.recursionAvailable || !reply.answer.empty())) {
        verdict.intercepted = true;
        verdict.why = std::string(reply.answer.empty() ? "a reply" : "an answer") +
                      " without the authoritative bit" +
                      (reply.recursionAvailable ? ", with recursion available" : "");
        return verdict;
    }
    if (reply.rcode == dnsRcode::nxDomain) {
        // A non-authoritative NXDOMAIN leaves kind as constructed and gives only a reason.
        if (reply.authoritative) {
            verdict.kind = ReplyVerdict::Kind::nxDomain;
        } else {
            verdict.why = "NXDOMAIN without the authoritative bit";
        }
        return verdict;
    }
    if (reply.rcode != dnsRcode::noError) {
        verdict.why = "rcode " + dnsRcodeName(reply.rcode);
        return verdict;
    }
    // Asked without recursion, only the zone's own servers answer, and they say so.
    const auto answers = [&](std::uint16_t t) {
        return std::any_of(reply.answer.begin(), reply.answer.end(),
                           [&](const DnsRecord& r) { return r.owner == name && r.type == t; });
    };
    // The asked type is tested before CNAME, so a reply that holds both for the name counts as an
    // answer.
    if (answers(type) || answers(dnsType::cname)) {
        if (!reply.authoritative) {
            verdict.why = std::string(answers(type) ? "an answer" : "an alias") +
                          " without the authoritative bit (not taken)";
            return verdict;
        }
        verdict.kind = answers(type) ? ReplyVerdict::Kind::answer : ReplyVerdict::Kind::cname;
        return verdict;
    }
    // A referral comes closer when it names a zone below the one asked and at or above the name.
    std::string notCloser;
    // The first NS record that is closer and yields servers decides the referral. notCloser keeps
    // only the reason from the first NS record that gives none.
    for (const DnsRecord& r : reply.authority) {
        if (r.type != dnsType::ns) {
            continue;
        }
        const bool holdsName = dnsNameIsAtOrBelow(name, r.owner);
        const bool belowZone = dnsNameIsAtOrBelow(r.owner, zone) && r.owner != zone;
        if (holdsName && belowZone) {
            verdict.servers = serversNamed(reply.authority, r.owner, reply.additional, useIpv6);
            if (!verdict.servers.empty()) {
                verdict.kind = ReplyVerdict::Kind::referral;
                verdict.zone = r.owner;
                return verdict;
            }
        }
        if (notCloser.empty()) {
            // Example: asked as "com." and referred to "com." again, the record holds the name but
            // is not below the zone, so it is reported as a loop.
            if (r.owner == zone) {
                notCloser =
                    "a referral to " + r.owner + " again, the zone it was asked as (a loop)";
            } else if (dnsNameIsAtOrBelow(zone, r.owner)) {
                notCloser = "an upward referral to " + r.owner;
            } else {
                notCloser =
                    "a referral to " + r.owner + ", which does not hold " + std::string(name);
            }
        }
    }
    // An authoritative reply with neither an answer nor a usable referral is NODATA, even when it
    // held NS records that were not closer.
    if (reply.authoritative) {
        verdict.kind = ReplyVerdict::Kind::noData;
        return verdict;
    }
    verdict.why =
        !notCloser.empty() ? notCloser : "neither an answer nor a referral (a lame server)";
    return verdict;
}

std::vector<std::string> notesOn(const ReplyVerdict& verdict, std::string_view name,
                                 std::uint16_t type) {
    // Only NXDOMAIN and NODATA get a note; every other kind gives an empty list.
    switch (verdict.kind) {
        case ReplyVerdict::Kind::nxDomain:
            return {"NXDOMAIN: " + std::string(name) + " does not exist"};
        case ReplyVerdict::Kind::noData:
            return {"NODATA: " + std::string(name) + " has no " + dnsTypeName(type) + " record"};
        default:
            return {};
    }
}

std::vector<NativeServer> serversOfRoot(const std::vector<DnsRecord>& records, bool useIpv6) {
    // The hints serve as both the NS records and the glue. Every target is at or below ".", so
    // glue is always taken.
    return serversNamed(records, ".", records, useIpv6);
}

std::string traceBlock(const DnsReply& reply, const std::vector<std::string>& notes,
                       std::string_view server, std::chrono::milliseconds elapsed) {
    std::string block;
    // Only the answer and authority sections are printed; the additional section is left out.
    for (const auto* section : {&reply.answer, &reply.authority}) {
        for (const DnsRecord& r : *section) {
            block += r.presentation;
            block += crlf;
        }
    }
    for (const std::string& note : notes) {
        block += ";; " + note + std::string(crlf);
    }
    block += ";; Received " + std::to_string(reply.wireBytes) + " bytes from " +
             std::string(server) + " in " + std::to_string(elapsed.count()) + " ms";
    block += crlf;
    // The second CR LF leaves an empty line after each block, which separates it from the next
    // one.
    block += crlf;
    return block;
}

}  // namespace tessaly
