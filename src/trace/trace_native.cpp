#include "trace/trace_native.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/file_head.h"
#include "base/log.h"
#include "lookup/box_claim.h"
#include "lookup/looked_up_name.h"
#include "net/dns_exchange.h"
#include "net/resolv_conf.h"
#include "net/udp_socket.h"
#include "text/idna.h"
#include "trace/native_reply.h"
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
    Walk(const WalkSources& sources, const WalkBounds& bounds, LookupContext& context)
        : sources_(sources),
          bounds_(bounds),
          claim_(context, context.boxAtTest),
          deadline_(Clock::now() + bounds.walkTimeout),
          useIpv6_(hasIpv6Route(sources.ipv6RouteProbe)) {
        if (!sources.resolvConfPath.empty()) {
            resolvers_ = systemResolvers(sources.resolvConfPath);
        }
        if (std::optional<TrustAnchor> anchor =
                loadTrustAnchor(sources.trustAnchorPath, sources.builtInTrustAnchor)) {
            chain_.emplace(std::move(*anchor), std::time(nullptr));
        }
    }

    // note: a line put above the first block, where the name walked is not the text typed.
    void run(const std::string& name, const std::string& note) {
        firstNote_ = note;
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
        if (queries_ >= bounds_.maxQueries) {
            return "the trace stops: it has sent " + std::to_string(queries_) +
                   " queries, the most one trace sends";
        }
        if (Clock::now() >= deadline_) {
            return "the trace stops: " + std::to_string(bounds_.walkTimeout.count()) +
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
            std::max(std::chrono::milliseconds(1), std::min(bounds_.queryTimeout, left));
        DnsExchange ex = exchangeDns({address, sources_.dnsPort}, question, wait);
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
                question.edns ? "" : " noedns", " to ", address, "#", sources_.dnsPort, "(", label,
                ") in ", ex.elapsed.count(), " ms: ", result);
        return ex;
    }

    std::string serverLabel(const std::string& address, std::string_view name) const {
        return address + "#" + std::to_string(sources_.dnsPort) + "(" + serverName(name) + ")";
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
        std::string source = sources_.rootHintsPath;
        if (!sources_.rootHintsPath.empty()) {
            roots_ = serversOfRoot(
                parseZoneRecords(readFileHead(sources_.rootHintsPath, rootHintsMost)), useIpv6_);
        }
        if (roots_.empty()) {
            source = "the built-in copy";
            roots_ = serversOfRoot(parseZoneRecords(sources_.builtInRootHints), useIpv6_);
        }
        if (roots_.empty()) {
            return false;
        }
        logLine(LogTopic::trace, "traceNative: the resolver named no root server; ", roots_.size(),
                " from the root hints (", source, ")");
        firstNote_ += ";; The resolver named no root server; the root hints (" + source +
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
        if (depth >= bounds_.gluelessDepth) {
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

    // What one pass over a zone's servers came to: the exchange of the first server whose
    // reply was taken, or each server's failure.
    struct ServersAnswer {
        std::optional<DnsExchange> exchange;
        std::string label;                  // the server that gave it, as the trace names it
        std::vector<std::string> failures;  // one line a server that gave nothing taken
        bool outOfBounds = false;           // no further question could be sent
    };
    // Why a reply is not taken; empty when it is.
    using ReplyTest = std::function<std::string(const DnsReply& reply, const std::string& label)>;

    // The walk's one loop over a zone's servers: asks them in turn, at most serversPerZone of
    // them, until one gives a reply that take accepts; a server without glue is looked up
    // first (a walk of its own below depth allows it).
    ServersAnswer askServersOf(const NativeZone& zone, const DnsQuestion& question, int depth,
                               const ReplyTest& take) {
        ServersAnswer result;
        int tried = 0;
        for (const Candidate& candidate : candidatesOf(zone.servers)) {
            if (tried == bounds_.serversPerZone || !exhausted().empty()) {
                break;
            }
            ++tried;
            const std::string address = candidate.address.empty()
                                            ? addressOfServer(candidate.name, depth)
                                            : candidate.address;
            if (address.empty()) {
                result.failures.push_back(serverName(candidate.name) + ": no address found for it");
                continue;
            }
            const std::string label = serverLabel(address, candidate.name);
            std::optional<DnsExchange> ex = ask(address, candidate.name, question);
            if (!ex) {
                result.outOfBounds = true;
                break;
            }
            if (ex->outcome != DnsExchange::Outcome::reply) {
                result.failures.push_back(label + ": no reply (" + ex->failure + ")");
                continue;
            }
            if (const std::string why = take(*ex->reply, label); !why.empty()) {
                result.failures.push_back(label + ": " + why);
                continue;
            }
            result.exchange = std::move(ex);
            result.label = label;
            break;
        }
        result.outOfBounds = result.outOfBounds || !exhausted().empty();
        return result;
    }

    // Asks the zone's servers for (name, type) until one gives a reply the walk can follow.
    ZoneStep askZone(const NativeZone& zone, const std::string& name, std::uint16_t type,
                     bool visible, int depth) {
        ReplyVerdict verdict;
        ServersAnswer got =
            askServersOf(zone, {name, type, false, true}, depth,
                         [&](const DnsReply& reply, const std::string& label) {
                             verdict = judgeReply(reply, zone.name, name, type, useIpv6_);
                             if (verdict.kind != ReplyVerdict::Kind::unusable) {
                                 return std::string();
                             }
                             if (verdict.intercepted) {
                                 warnOfInterception(zone, label, verdict.why, visible);
                             }
                             return verdict.why;
                         });
        if (!got.exchange) {
            return {std::nullopt, stuckAt(zone, name, std::move(got.failures))};
        }
        return follow(zone, std::move(verdict), *got.exchange, got.label, name, type, visible);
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
                showLines(settle(chain_->referral(zone, *ex.reply, next)), true);
            } else if (chain_) {
                showLines(settle(chain_->finalReply(zone, *ex.reply, name, type, verdict.kind)),
                          false);
            }
        }
        if (referral) {
            logLine(LogTopic::trace, "traceNative: ", zone.name, " refers to ", next.name, " (",
                    next.servers.size(), " servers)");
            return {std::move(next), {}};
        }
        return {std::nullopt, {true, answerAddresses(ex.reply->answer, name, useIpv6_), {}}};
    }

    // A step of the chain of trust, taken to its end: each question it still needs is asked
    // of the zone's servers, and the answer handed back.
    std::vector<std::string> settle(TrustStep step) {
        while (step.need) {
            step = chain_->answer(askForChainOfTrust(*step.need));
        }
        return std::move(step.lines);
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
    ZoneAnswer askForChainOfTrust(const TrustQuestion& question) {
        ServersAnswer got = askServersOf(
            question.zone, {question.name, question.type, false, true}, 0,
            [](const DnsReply& reply, const std::string&) {
                const int rcode = reply.rcode;
                if (reply.authoritative &&
                    (rcode == dnsRcode::noError || rcode == dnsRcode::nxDomain)) {
                    return std::string();
                }
                return dnsRcodeName(rcode) + (reply.authoritative ? "" : " without authority");
            });
        ZoneAnswer answer;
        if (got.exchange) {
            answer.reply = std::move(got.exchange->reply);
            answer.server = got.label;
            return answer;
        }
        answer.outOfBounds = got.outOfBounds;
        for (const std::string& failure : got.failures) {
            answer.why += (answer.why.empty() ? "" : "; ") + failure;
        }
        if (answer.why.empty()) {
            answer.why = "no server of " + question.zone.name + " to ask";
        }
        return answer;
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

    const WalkSources& sources_;
    const WalkBounds& bounds_;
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

void traceNative(Text& domain, LookupContext& context) {
    std::optional<std::string> name = toALabels(domain);
    std::string note;
    if (!name) {
        // No name as it stands: the name the user meant, where the text holds one.
        name = utf8ToALabels(meantHost(domain));
        if (name) {
            note = ";; \"" + inLineQuote(domain) + "\" is traced as " + *name + "." +
                   std::string(crlf);
            logLine(LogTopic::trace, "traceNative: the text typed is taken to mean ", *name);
        }
    }
    const std::optional<std::string> canonical =
        name ? canonicalDnsName(*name + ".") : std::optional<std::string>();
    if (!canonical) {
        logLine(LogTopic::trace, "traceNative: the domain (", domain.size(),
                " bytes) holds no DNS name; one line says so");
        BoxClaim claim(context, context.boxAtTest);
        claim.replace(";; \"" + inLineQuote(domain) + "\" holds no domain name to trace." +
                      std::string(crlf));
        return;
    }
    Walk(context.endpoints.walk, context.bounds.walk, context).run(*canonical, note);
}

}  // namespace tessaly
