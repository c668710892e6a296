#include "trace/trace_native.h"

#include <algorithm>
#include <ctime>
#include <map>
#include <optional>
#include <set>
#include <utility>

#include "base/file_head.h"
#include "base/log.h"
#include "lookup/box_claim.h"
#include "net/dns_exchange.h"
#include "net/resolv_conf.h"
#include "net/udp_socket.h"
#include "text/idna.h"
#include "trace/trace_dnssec.h"

namespace tessaly {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view crlf = "\r\n";

// A root hints file is a few kilobytes; a larger one is read no further than this.
constexpr std::size_t rootHintsMost = 256 * 1024;

bool isIpv6(std::string_view address) {
    return address.find(':') != std::string_view::npos;
}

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
    v4.insert(v4.end(), v6.begin(), v6.end());
    return v4;
}

// The addresses an answer gives the name, through the aliases it holds for it.
std::vector<std::string> answerAddresses(const std::vector<DnsRecord>& answer, std::string name,
                                         bool useIpv6) {
    constexpr int mostAliases = 8;
    for (int hop = 0; hop <= mostAliases; ++hop) {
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

std::vector<NativeServer> serversNamed(const std::vector<DnsRecord>& nsRecords,
                                       std::string_view owner,
                                       const std::vector<DnsRecord>& addressRecords, bool useIpv6) {
    std::vector<NativeServer> servers;
    for (const DnsRecord& r : nsRecords) {
        if (r.type != dnsType::ns || r.owner != owner || r.target.empty()) {
            continue;
        }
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

// "ns1.example.com." as dig names a server: without the final dot.
std::string serverName(std::string_view name) {
    if (name.size() > 1 && name.back() == '.') {
        name.remove_suffix(1);
    }
    return std::string(name);
}

// One walk: its budget, the servers it knows and what it has written.
class Walk {
public:
    Walk(const NativeTraceSettings& settings, LookupContext& context)
        : settings_(settings),
          claim_(context, context.boxAtTest),
          deadline_(Clock::now() + settings.walkTimeout),
          useIpv6_(hasIpv6Route(settings.ipv6RouteProbe)) {
        if (!settings.resolvConfPath.empty()) {
            resolvers_ = systemResolvers(settings.resolvConfPath);
        }
        if (std::optional<TrustAnchor> anchor =
                loadTrustAnchor(settings.trustAnchorPath, settings.builtInTrustAnchor)) {
            chain_.emplace(
                std::move(*anchor),
                [this](const NativeZone& zone, const DnsQuestion& question) {
                    return askForChainOfTrust(zone, question);
                },
                std::time(nullptr));
        }
    }

    void run(const std::string& name) {
        logLine(LogTopic::trace, "traceNative: walks for ", name, " (", resolvers_.size(),
                " resolvers, IPv6 ", useIpv6_ ? "used" : "not used", ")");
        if (!findRootServers()) {
            logLine(LogTopic::trace, "traceNative: no root server known; writes nothing");
            return;
        }
        const Outcome outcome = iterate(name, dnsType::a, true, 0);
        if (claim_.lost()) {
            logLine(LogTopic::trace, "traceNative: stops after ", queries_,
                    " queries: a newer lookup has written the box");
        } else if (!outcome.finished) {
            if (written_) {
                std::string lines;
                for (const std::string& line : outcome.why) {
                    lines += ";; " + line + std::string(crlf);
                }
                claim_.append(lines);
            }
            logLine(LogTopic::trace, "traceNative: ends without an answer after ", queries_,
                    " queries", written_ ? "" : "; nothing received, writes nothing");
        } else {
            logLine(LogTopic::trace, "traceNative: ends with the answer after ", queries_,
                    " queries");
        }
        if (chain_ && written_ && !claim_.lost()) {
            const std::string verdict = chain_->verdict();
            logLine(LogTopic::trace, "traceNative: ", verdict);
            showLines({verdict}, false);
        }
    }

private:
    struct Outcome {
        bool finished = false;               // an answer, an alias, NXDOMAIN or no data
        std::vector<std::string> addresses;  // those the answer gives the name
        std::vector<std::string> why;        // when not finished
    };

    // Why no further query may be sent, or empty while the budget allows one.
    std::string exhausted() const {
        if (claim_.lost()) {
            return "the trace stops: a newer lookup has written the box";
        }
        if (queries_ >= settings_.maxQueries) {
            return "the trace stops: it has sent " + std::to_string(queries_) +
                   " queries, the most one trace sends";
        }
        if (Clock::now() >= deadline_) {
            return "the trace stops: " + std::to_string(settings_.walkTimeout.count()) +
                   " ms have passed, the longest one trace takes";
        }
        return std::string();
    }

    // One question within the budget; nullopt when none may be sent. A server that answers
    // the EDNS query with FORMERR, NOTIMP or BADVERS is asked once more without EDNS (a second
    // query of the budget), and that reply counts.
    std::optional<DnsExchange> ask(const std::string& address, std::string_view label,
                                   const DnsQuestion& question) {
        std::optional<DnsExchange> ex = askOnce(address, label, question);
        if (!ex || !question.edns || ex->outcome != DnsExchange::Outcome::reply) {
            return ex;
        }
        const int rcode = ex->reply->rcode;
        if (rcode != dnsRcode::formErr && rcode != dnsRcode::notImp && rcode != dnsRcode::badVers) {
            return ex;
        }
        logLine(LogTopic::trace, "traceNative: ", address, " answered ", dnsRcodeName(rcode),
                " to EDNS; asked again without it");
        DnsQuestion plain = question;
        plain.edns = false;
        plain.dnssecOk = false;
        std::optional<DnsExchange> again = askOnce(address, label, plain);
        return again ? std::move(again) : std::move(ex);
    }

    std::optional<DnsExchange> askOnce(const std::string& address, std::string_view label,
                                       const DnsQuestion& question) {
        if (!exhausted().empty() || !claim_.stillHolds()) {
            return std::nullopt;
        }
        ++queries_;
        // Rounded up, so that a wait the walk's end cuts short ends at or after that end.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline_ - Clock::now());
        const auto wait =
            std::max(std::chrono::milliseconds(1), std::min(settings_.queryTimeout, left));
        DnsExchange ex = exchangeDns({address, settings_.dnsPort}, question, wait);
        std::string result;
        if (ex.outcome == DnsExchange::Outcome::reply) {
            result = dnsRcodeName(ex.reply->rcode) + (ex.reply->authoritative ? " aa" : "") + ", " +
                     std::to_string(ex.reply->wireBytes) + " bytes" +
                     (ex.overTcp ? " over TCP" : "");
        } else {
            result = "no reply (" + ex.failure + ")";
        }
        logLine(LogTopic::trace, "traceNative: query ", queries_, ": ", question.name, " ",
                dnsTypeName(question.type), question.recursionDesired ? " +rd" : " norec",
                question.edns ? "" : " noedns", " to ", address, "#", settings_.dnsPort, "(", label,
                ") in ", ex.elapsed.count(), " ms: ", result);
        return ex;
    }

    std::string serverLabel(const std::string& address, std::string_view name) const {
        return address + "#" + std::to_string(settings_.dnsPort) + "(" + serverName(name) + ")";
    }

    void show(const std::string& block) {
        if (!written_) {
            written_ = claim_.replace(firstNote_ + block);
        } else {
            claim_.append(block);
        }
    }

    // A question to the system's resolver, with recursion; a resolver that gives no reply is
    // not asked again in this walk.
    std::optional<DnsReply> askResolver(const DnsQuestion& question, std::string& shownBy,
                                        std::chrono::milliseconds& elapsed) {
        for (const std::string& resolver : resolvers_) {
            if (deadResolvers_.count(resolver) != 0) {
                continue;
            }
            std::optional<DnsExchange> ex = ask(resolver, resolver, question);
            if (!ex) {
                return std::nullopt;
            }
            if (ex->outcome != DnsExchange::Outcome::reply) {
                deadResolvers_.insert(resolver);
                continue;
            }
            shownBy = serverLabel(resolver, resolver);
            elapsed = ex->elapsed;
            return std::move(ex->reply);
        }
        return std::nullopt;
    }

    // The root servers: the resolver's answer to ". NS", else the root hints.
    bool findRootServers() {
        std::string shownBy;
        std::chrono::milliseconds elapsed{0};
        std::optional<DnsReply> reply;
        for (std::size_t tries = 0; tries < resolvers_.size(); ++tries) {
            reply = askResolver({".", dnsType::ns, true, true}, shownBy, elapsed);
            if (!reply) {
                break;
            }
            if (reply->rcode == dnsRcode::noError) {
                roots_ = serversNamed(reply->answer, ".", reply->additional, useIpv6_);
                if (!roots_.empty()) {
                    show(traceBlock(*reply, {}, shownBy, elapsed));
                    return true;
                }
            }
            // A resolver that answers without the root servers is asked no more for them.
            deadResolvers_.insert(shownBy.substr(0, shownBy.find('#')));
        }
        std::string source = settings_.rootHintsPath;
        if (!settings_.rootHintsPath.empty()) {
            roots_ = serversOfRoot(
                parseZoneRecords(readFileHead(settings_.rootHintsPath, rootHintsMost)), useIpv6_);
        }
        if (roots_.empty()) {
            source = "the built-in copy";
            roots_ = serversOfRoot(parseZoneRecords(settings_.builtInRootHints), useIpv6_);
        }
        if (roots_.empty()) {
            return false;
        }
        logLine(LogTopic::trace, "traceNative: the resolver named no root server; ", roots_.size(),
                " from the root hints (", source, ")");
        firstNote_ = ";; The resolver named no root server; the root hints (" + source +
                     ") are used." + std::string(crlf) + std::string(crlf);
        return true;
    }

    // The address of a server that came without glue: from the resolver, else by a walk of its
    // own (not shown) while the depth allows one. Each name is looked up once per walk, and a
    // name whose lookup needs its own address gets none.
    std::string addressOfServer(const std::string& name, int depth) {
        if (const auto known = looked_.find(name); known != looked_.end()) {
            return known->second;
        }
        if (!resolving_.insert(name).second) {
            logLine(LogTopic::trace, "traceNative: the address of ", name, " needs itself");
            return std::string();
        }
        std::string address = lookUpServer(name, depth);
        resolving_.erase(name);
        if (exhausted().empty()) {
            looked_[name] = address;  // a lookup the budget cut short may be tried again
        }
        return address;
    }

    std::string lookUpServer(const std::string& name, int depth) {
        std::vector<std::uint16_t> types{dnsType::a};
        if (useIpv6_) {
            types.push_back(dnsType::aaaa);
        }
        for (std::uint16_t type : types) {
            std::string by;
            std::chrono::milliseconds elapsed{0};
            const std::optional<DnsReply> reply =
                askResolver({name, type, true, true}, by, elapsed);
            if (reply && reply->rcode == dnsRcode::noError) {
                const std::vector<std::string> found =
                    answerAddresses(reply->answer, name, useIpv6_);
                if (!found.empty()) {
                    return found.front();
                }
            }
        }
        if (depth >= settings_.gluelessDepth) {
            logLine(LogTopic::trace, "traceNative: no address for ", name,
                    ", and no deeper walk for it (", depth, " deep)");
            return std::string();
        }
        const Outcome outcome = iterate(name, dnsType::a, false, depth + 1);
        return outcome.addresses.empty() ? std::string() : outcome.addresses.front();
    }

    // What asking one zone's servers came to: a referral to the next zone, or the end of the
    // walk (an answer, or no server of the zone helped).
    struct ZoneStep {
        std::optional<NativeZone> next;
        Outcome outcome;
    };

    // From the root down to the answer for (name, type). A visible walk shows each reply it
    // follows; a walk for a server's address (depth > 0) shows none.
    Outcome iterate(const std::string& name, std::uint16_t type, bool visible, int depth) {
        NativeZone zone{".", roots_};
        for (;;) {
            ZoneStep step = askZone(zone, name, type, visible, depth);
            if (!step.next) {
                return std::move(step.outcome);
            }
            zone = std::move(*step.next);
        }
    }

    // A server of a zone to ask, with its address when it is known.
    struct Candidate {
        std::string name;
        std::string address;  // empty: to be looked up
    };

    // Servers with a known address first, IPv4 before IPv6; then those without.
    static std::vector<Candidate> candidatesOf(const std::vector<NativeServer>& servers) {
        std::vector<Candidate> candidates;
        std::set<std::string> seen;
        for (const bool v6 : {false, true}) {
            for (const NativeServer& s : servers) {
                for (const std::string& a : s.addresses) {
                    if (isIpv6(a) == v6 && seen.insert(a).second) {
                        candidates.push_back({s.name, a});
                    }
                }
            }
        }
        for (const NativeServer& s : servers) {
            if (s.addresses.empty()) {
                candidates.push_back({s.name, std::string()});
            }
        }
        return candidates;
    }

    // Asks the zone's servers in turn, at most serversPerZone of them, until one gives a reply
    // the walk can follow.
    ZoneStep askZone(const NativeZone& zone, const std::string& name, std::uint16_t type,
                     bool visible, int depth) {
        std::vector<std::string> failures;
        int tried = 0;
        for (const Candidate& candidate : candidatesOf(zone.servers)) {
            if (tried == settings_.serversPerZone || !exhausted().empty()) {
                break;
            }
            ++tried;
            const std::string address = candidate.address.empty()
                                            ? addressOfServer(candidate.name, depth)
                                            : candidate.address;
            if (address.empty()) {
                failures.push_back(serverName(candidate.name) + ": no address found for it");
                continue;
            }
            const std::string label = serverLabel(address, candidate.name);
            const std::optional<DnsExchange> ex =
                ask(address, candidate.name, {name, type, false, true});
            if (!ex) {
                break;
            }
            if (ex->outcome != DnsExchange::Outcome::reply) {
                failures.push_back(label + ": no reply (" + ex->failure + ")");
                continue;
            }
            ReplyVerdict verdict = judgeReply(*ex->reply, zone.name, name, type, useIpv6_);
            if (verdict.kind == ReplyVerdict::Kind::unusable) {
                failures.push_back(label + ": " + verdict.why);
                if (verdict.intercepted) {
                    warnOfInterception(zone, label, verdict.why, visible);
                }
                continue;
            }
            return follow(zone, std::move(verdict), *ex, label, name, type, visible);
        }
        return {std::nullopt, stuckAt(zone, name, std::move(failures))};
    }

    // Said at once, in the box of a visible walk, before the next server of the zone is asked.
    void warnOfInterception(const NativeZone& zone, const std::string& label,
                            const std::string& why, bool visible) {
        const std::string line = label + " gave " + why + ": the path to the servers of " +
                                 zone.name +
                                 " may be intercepted; the reply is not taken, and the next "
                                 "server is asked";
        logLine(LogTopic::trace, "traceNative: ", line);
        if (visible) {
            show(";; " + line + std::string(crlf));
        }
    }

    // A reply the walk can follow: shown (in a visible walk), then a referral leads to the next
    // zone and anything else ends the walk.
    ZoneStep follow(const NativeZone& zone, ReplyVerdict verdict, const DnsExchange& ex,
                    const std::string& label, const std::string& name, std::uint16_t type,
                    bool visible) {
        const bool referral = verdict.kind == ReplyVerdict::Kind::referral;
        NativeZone next{verdict.zone, std::move(verdict.servers)};
        if (visible) {
            show(traceBlock(*ex.reply, notesOn(verdict, name, type), label, ex.elapsed));
            // The chain of trust's lines under the block: an empty line follows them before
            // the next block; the final reply's run on into the verdict.
            if (chain_ && referral) {
                showLines(chain_->referral(zone, *ex.reply, next), true);
            } else if (chain_) {
                showLines(chain_->finalReply(zone, *ex.reply, name, type, verdict.kind), false);
            }
        }
        if (referral) {
            logLine(LogTopic::trace, "traceNative: ", zone.name, " refers to ", next.name, " (",
                    next.servers.size(), " servers)");
            return {std::move(next), {}};
        }
        return {std::nullopt, {true, answerAddresses(ex.reply->answer, name, useIpv6_), {}}};
    }

    // Lines of the chain of trust, each as a ";;" comment, then an empty line if asked.
    void showLines(const std::vector<std::string>& lines, bool emptyLineAfter) {
        std::string text;
        for (const std::string& line : lines) {
            text += ";; " + line + std::string(crlf);
        }
        if (!text.empty()) {
            show(emptyLineAfter ? text + std::string(crlf) : text);
        }
    }

    // What the chain of trust asks of a zone's servers (a DNSKEY or DS set): the first
    // authoritative reply of at most serversPerZone of them, within the walk's bounds.
    ZoneAnswer askForChainOfTrust(const NativeZone& zone, const DnsQuestion& question) {
        ZoneAnswer answer;
        std::vector<std::string> failures;
        int tried = 0;
        for (const Candidate& candidate : candidatesOf(zone.servers)) {
            if (tried == settings_.serversPerZone) {
                break;
            }
            ++tried;
            const std::string address =
                candidate.address.empty() ? addressOfServer(candidate.name, 0) : candidate.address;
            if (address.empty()) {
                failures.push_back(serverName(candidate.name) + ": no address found for it");
                continue;
            }
            const std::string label = serverLabel(address, candidate.name);
            std::optional<DnsExchange> ex = ask(address, candidate.name, question);
            if (!ex) {
                answer.outOfBounds = true;
                return answer;
            }
            if (ex->outcome != DnsExchange::Outcome::reply) {
                failures.push_back(label + ": no reply (" + ex->failure + ")");
                continue;
            }
            const int rcode = ex->reply->rcode;
            if (!ex->reply->authoritative ||
                (rcode != dnsRcode::noError && rcode != dnsRcode::nxDomain)) {
                failures.push_back(label + ": " + dnsRcodeName(rcode) +
                                   (ex->reply->authoritative ? "" : " without authority"));
                continue;
            }
            answer.reply = std::move(ex->reply);
            answer.server = label;
            return answer;
        }
        if (!exhausted().empty()) {
            answer.outOfBounds = true;
        }
        for (const std::string& failure : failures) {
            answer.why += (answer.why.empty() ? "" : "; ") + failure;
        }
        if (answer.why.empty()) {
            answer.why = "no server of " + zone.name + " to ask";
        }
        return answer;
    }

    // The note lines of a final reply that holds no record of the asked type.
    static std::vector<std::string> notesOn(const ReplyVerdict& verdict, const std::string& name,
                                            std::uint16_t type) {
        switch (verdict.kind) {
            case ReplyVerdict::Kind::nxDomain:
                return {"NXDOMAIN: " + name + " does not exist"};
            case ReplyVerdict::Kind::noData:
                return {"NODATA: " + name + " has no " + dnsTypeName(type) + " record"};
            default:
                return {};
        }
    }

    // Why the walk ends at this zone: each server's failure, then the reason it stopped.
    Outcome stuckAt(const NativeZone& zone, const std::string& name,
                    std::vector<std::string> failures) {
        Outcome outcome;
        outcome.why = std::move(failures);
        const std::string stop = exhausted();
        outcome.why.push_back(!stop.empty() ? stop
                                            : "the trace ends at " + zone.name +
                                                  ": no server of it gave an answer or a "
                                                  "referral closer to " +
                                                  name);
        return outcome;
    }

    const NativeTraceSettings& settings_;
    // The walk writes only over what made it run, then over its own writes; once a newer
    // lookup has written, it asks and writes no more.
    BoxClaim claim_;
    const Clock::time_point deadline_;
    const bool useIpv6_;
    std::vector<std::string> resolvers_;
    std::set<std::string> deadResolvers_;
    std::vector<NativeServer> roots_;
    std::map<std::string, std::string> looked_;  // server name -> address ("" for none)
    std::set<std::string> resolving_;            // server names being looked up
    std::string firstNote_;                      // put before the first block
    std::optional<ChainOfTrust> chain_;          // none: no trust anchor, nothing checked
    int queries_ = 0;
    bool written_ = false;
};

}  // namespace

ReplyVerdict judgeReply(const DnsReply& reply, std::string_view zone, std::string_view name,
                        std::uint16_t type, bool useIpv6) {
    ReplyVerdict verdict;
    // The root's and the TLDs' servers answer only with referrals, always with authority for
    // what they hold, and never recurse: a reply of theirs that answers or offers recursion
    // without that bit came from something else on the path.
    const bool rootOrTld = std::count(zone.begin(), zone.end(), '.') <= 1;
    if (rootOrTld && !reply.authoritative && (reply.recursionAvailable || !reply.answer.empty())) {
        verdict.intercepted = true;
        verdict.why = std::string(reply.answer.empty() ? "a reply" : "an answer") +
                      " without the authoritative bit" +
                      (reply.recursionAvailable ? ", with recursion available" : "");
        return verdict;
    }
    if (reply.rcode == dnsRcode::nxDomain) {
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
    if (reply.authoritative) {
        verdict.kind = ReplyVerdict::Kind::noData;
        return verdict;
    }
    verdict.why =
        !notCloser.empty() ? notCloser : "neither an answer nor a referral (a lame server)";
    return verdict;
}

std::vector<NativeServer> serversOfRoot(const std::vector<DnsRecord>& records, bool useIpv6) {
    return serversNamed(records, ".", records, useIpv6);
}

std::string traceBlock(const DnsReply& reply, const std::vector<std::string>& notes,
                       std::string_view server, std::chrono::milliseconds elapsed) {
    std::string block;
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
    block += crlf;
    return block;
}

void traceNative(Text& domain, LookupContext& context) {
    const std::optional<std::string> ascii = toALabels(domain);
    const std::optional<std::string> name =
        ascii ? canonicalDnsName(*ascii + ".") : std::optional<std::string>();
    if (!name) {
        logLine(LogTopic::trace, "traceNative: the domain (", domain.size(),
                " bytes) is no DNS name; writes nothing");
        return;
    }
    Walk(context.endpoints.nativeTrace, context).run(*name);
}

}  // namespace tessaly
