#include "whois/whois_beyond.h"

#include <arpa/inet.h>

#include <set>
#include <vector>

#include "base/log.h"
#include "lookup/box_claim.h"
#include "net/tcp_stream.h"
#include "text/ascii.h"
#include "text/codepage.h"
#include "text/idna.h"
#include "whois/rdap_query.h"
#include "whois/whois_answer.h"
#include "whois/whois_referral.h"

namespace tessaly {
namespace {

constexpr std::string_view crlf = "\r\n";

// A domain or label as a line of the box names it: its A-labels, or where it has none, its
// bytes with "?" for every byte outside printable ASCII.
std::string asciiName(std::string_view text) {
    if (const std::optional<std::string> aLabels = toALabels(text)) {
        return *aLabels;
    }
    std::string out(text.substr(0, 200));
    for (char& c : out) {
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7F) {
            c = '?';
        }
    }
    return out;
}

// The WHOIS servers asked after the described one, and what their answers add to the box.
class FurtherAnswers {
public:
    // replaceFirst: the box holds nothing of this lookup's yet (the previous lookup's text, or
    // the busy text), so the first answer replaces it; otherwise each is appended below an
    // empty line.
    FurtherAnswers(LookupContext& context, BoxClaim& claim, bool replaceFirst)
        : context_(context), claim_(claim), replaceNext_(replaceFirst) {}

    // The server asked already in this lookup (the described one too), which is not asked
    // again.
    void noteAsked(std::string_view host) { asked_.insert(asciiLowered(host)); }
    bool asked(std::string_view host) const { return asked_.count(asciiLowered(host)) != 0; }

    // Asks host on port for query and shows "% WHOIS host" with its answer. The answer's bytes,
    // or nullopt when none came: the lookup's servers are used up, the claim is lost, no
    // connection could be made, or the server closed without a byte.
    std::optional<std::string> ask(const std::string& host, int port, const std::string& query) {
        const Endpoints& endpoints = context_.endpoints;
        if (servers_ >= endpoints.furtherWhoisServers) {
            logLine(LogTopic::whois, "further: ", host, " is not asked: this lookup has asked ",
                    servers_, " servers after the first, the most it asks");
            reasons_.push_back(host + " was not asked, as " + std::to_string(servers_) +
                               " further servers were asked already");
            return std::nullopt;
        }
        if (!claim_.stillHolds()) {
            return std::nullopt;
        }
        ++servers_;
        noteAsked(host);
        logLine(LogTopic::whois, "further: asking ", host, ":", port, " for ",
                query.substr(0, query.size() - 2));
        TcpExchangeBounds bounds;
        bounds.connectTimeout = endpoints.ianaConnectTimeout;
        bounds.answerTimeout = endpoints.furtherAnswerTimeout;
        bounds.maxBytes = whoisAnswerLimit;
        const TcpExchange exchange = exchangeTcp(host, port, query, bounds, endpoints.resolver);
        if (!exchange.connected) {
            logLine(LogTopic::whois, "further: ", host, ": ", exchange.failure);
            reasons_.push_back("no connection could be made to " + host);
            return std::nullopt;
        }
        if (!exchange.complete()) {
            logLine(LogTopic::whois, "further: ", host, ": ", exchange.failure,
                    "; what came is shown");
        }
        if (exchange.answer.empty()) {
            reasons_.push_back(host + " answered nothing");
            return std::nullopt;
        }
        show("% WHOIS " + host + std::string(crlf) + fetchedAnswerText(exchange.answer));
        return exchange.answer;
    }

    // Adds block (lines ending CR LF) to the box; false once the claim is lost.
    bool show(const Text& block) {
        bool shown = false;
        if (replaceNext_ || claim_.expected().empty()) {
            shown = claim_.replace(block);
        } else {
            const bool endsLine = claim_.expected().back() == '\n';
            shown = claim_.append(Text(endsLine ? crlf : "\r\n\r\n") + block);
        }
        replaceNext_ = false;
        wrote_ = wrote_ || shown;
        return shown;
    }

    // RDAP's registration of the domain (or address), shown when it has one.
    bool showRdap(const Text& domain, bool isAddress) {
        if (!claim_.stillHolds()) {
            return false;
        }
        const std::optional<Text> text = isAddress
                                             ? rdapAddressRegistration(domain, context_, claim_)
                                             : rdapDomainRegistration(domain, context_, claim_);
        if (!text) {
            reasons_.push_back("RDAP has nothing for " + asciiName(domain));
            return false;
        }
        return show(*text);
    }

    // One line that says why nothing (more) was found, where nothing of this lookup's was
    // written after all.
    void sayWhyNot(const std::string& line) {
        if (!wrote_ && claim_.stillHolds()) {
            logLine(LogTopic::whois, "further: nothing found; the box says: ", line);
            show(Text(line + std::string(crlf)));
        }
    }

    // The reasons gathered, joined for one line.
    std::string reasons() const {
        if (reasons_.empty()) {
            return "no server answered";
        }
        std::string joined;
        for (std::size_t i = 0; i < reasons_.size(); ++i) {
            joined += i == 0 ? "" : i + 1 == reasons_.size() ? ", and " : ", ";
            joined += reasons_[i];
        }
        return joined;
    }
    void addReason(std::string reason) { reasons_.push_back(std::move(reason)); }

    bool wrote() const { return wrote_; }
    bool lost() const { return claim_.lost(); }

private:
    LookupContext& context_;
    BoxClaim& claim_;
    bool replaceNext_;
    bool wrote_ = false;
    int servers_ = 0;
    std::set<std::string> asked_;
    std::vector<std::string> reasons_;
};

// A thin answer's registrar server, asked once unless it was asked already.
void followRegistrar(std::string_view answer, const std::string& name, FurtherAnswers& further,
                     int port) {
    const RegistrarServerLine line = registrarServerIn(answer);
    if (!line.present) {
        logLine(LogTopic::whois, "further: the answer names no registrar server");
        return;
    }
    if (line.host.empty()) {
        logLine(LogTopic::whois,
                "further: the registrar server line is not followed: ", line.whyNot);
        return;
    }
    if (further.asked(line.host)) {
        logLine(LogTopic::whois, "further: the registrar server ", line.host,
                " was asked already in this lookup");
        return;
    }
    further.ask(line.host, port, whoisQueryFor(line.host, name, false));
}

// An address: IANA names the regional registry, which is asked for it in its own query form;
// one "ReferralServer: whois://" hop is followed; RDAP when port 43 gives nothing.
void lookUpAddress(const std::string& address, LookupContext& context, BoxClaim& claim) {
    FurtherAnswers further(context, claim, /*replaceFirst=*/true);
    const Endpoints& endpoints = context.endpoints;
    std::optional<std::string> registry;
    if (!endpoints.ianaWhois.host.empty() && claim.stillHolds()) {
        logLine(LogTopic::whois, "address: asking IANA which registry holds ", address);
        const TcpExchange iana = askIanaWhois(endpoints, address + std::string(crlf));
        if (iana.complete()) {
            registry = referredWhoisServer(iana.answer);
            if (!registry) {
                further.addReason("IANA names no registry for it");
            }
        } else {
            logLine(LogTopic::whois, "address: IANA could not be asked: ", iana.failure);
            further.addReason("IANA could not be asked");
        }
    }
    if (registry) {
        if (const std::optional<std::string> answer = further.ask(
                *registry, endpoints.whoisPort, whoisQueryFor(*registry, address, true))) {
            const std::optional<ReferredServer> next = referralServerIn(*answer);
            if (next && !further.asked(next->host)) {
                further.ask(next->host, next->port != 0 ? next->port : endpoints.whoisPort,
                            address + std::string(crlf));
            }
        }
    }
    if (!further.wrote() && !further.lost()) {
        further.showRdap(address, /*isAddress=*/true);
    }
    further.sayWhyNot("% No registry answered for " + address + ": " + further.reasons() + ".");
}

}  // namespace

std::optional<std::string> typedAddress(std::string_view typed) {
    typed = trimmedBlanks(typed);
    if (typed.size() > 2 && typed.front() == '[' && typed.back() == ']') {
        typed = typed.substr(1, typed.size() - 2);
    }
    if (typed.empty() || typed.size() > 64) {
        return std::nullopt;
    }
    const std::string text(typed);
    unsigned char bytes[16];
    if (inet_pton(AF_INET, text.c_str(), bytes) == 1) {
        return text;
    }
    if (inet_pton(AF_INET6, text.c_str(), bytes) == 1) {
        char canonical[INET6_ADDRSTRLEN] = {};
        if (inet_ntop(AF_INET6, bytes, canonical, sizeof canonical) != nullptr) {
            return std::string(canonical);
        }
    }
    return std::nullopt;
}

void beyondTheFailedConnect(std::string_view typed, const ReducedDomain& reduced, const Text& host,
                            LookupContext& context) {
    const Text box = context.outputBox.readText();
    if (sameText(box, unknownText)) {
        logLine(LogTopic::whois,
                "queryWhoisServer: no connection, and the box holds \"未知\": "
                "the web WHOIS services are asked instead");
        return;
    }
    BoxClaim claim(context, box);
    if (const std::optional<std::string> address = typedAddress(typed)) {
        lookUpAddress(*address, context, claim);
        return;
    }
    FurtherAnswers further(context, claim, /*replaceFirst=*/true);
    if (!reduced.reducible) {
        further.sayWhyNot("% \"" + asciiName(reduced.domain) +
                          "\" is no domain name to look up: it has fewer than two labels.");
        return;
    }
    const std::string domain = asciiName(reduced.domain);
    const std::string topLevel = asciiName(reduced.topLevel);
    if (!host.empty()) {
        further.addReason("no WHOIS connection could be made to " + std::string(host));
    } else {
        std::string whyNone;
        const Text named = whoisServerByReferral(reduced.topLevel, context, &whyNone);
        if (named.empty()) {
            further.addReason("Tessaly's table has no WHOIS server for ." + topLevel);
            further.addReason(whyNone);
        } else if (claim.stillHolds()) {
            const WhoisConnectionToken connection = context.whoisClient.connect(
                named, context.endpoints.whoisPort, {context.click, claim.expected()});
            if (connection.gaveWayToANewerConnect()) {
                return;  // a newer click has the client now: this lookup is over
            }
            if (connection) {
                if (!claim.replace(busyText)) {
                    return;
                }
                logLine(LogTopic::whois, "queryWhoisServer: asking ", named, ":",
                        context.endpoints.whoisPort, " (named by IANA) for ", domain);
                context.whoisAsked = {connection, named, true};
                context.whoisClient.send(connection, whoisQueryLine(reduced.domain));
                return;
            }
            further.addReason("IANA names " + std::string(named) + " for ." + topLevel +
                              ", but no connection could be made to it");
        }
    }
    // No WHOIS connection: RDAP may still hold the registration.
    further.showRdap(reduced.domain, /*isAddress=*/false);
    further.sayWhyNot("% Nothing was found for " + domain + ": " + further.reasons() + ".");
}

void followWhoisAnswer(Text& domain, LookupContext& context) {
    const WhoisAsked asked = context.whoisAsked;
    if (!asked.token) {
        return;
    }
    const WhoisAnswer answer = context.whoisClient.awaitAnswerEnd(asked.token);
    if (answer.end == WhoisAnswer::End::replaced) {
        logLine(LogTopic::whois, "further: the answer of ", asked.host,
                " was cut off by a newer connect; nothing follows it");
        return;
    }
    // Where the server sent no byte, the box still shows the busy text, which no answer is.
    const bool nothingArrived = answer.received.empty();
    BoxClaim claim(context, nothingArrived ? Text(busyText) : answer.shown);
    FurtherAnswers further(context, claim, nothingArrived);
    further.noteAsked(asked.host);
    const std::optional<std::string> name = toALabels(domain);
    if (!name) {
        logLine(LogTopic::whois, "further: \"", gbkToUtf8(domain), "\" is no DNS name");
        return;
    }
    const std::optional<std::string> refusal = refusalIn(answer.received);
    if (refusal) {
        further.addReason(std::string(asked.host) +
                          (nothingArrived ? " answered nothing" : " holds no record of it"));
    }
    const int port = context.endpoints.whoisPort;
    if (asked.namedByIana) {
        // The registry's own answer: a registrar may hold more, and where the registry
        // refuses, only RDAP is left.
        if (!refusal) {
            followRegistrar(answer.received, *name, further, port);
            return;
        }
        logLine(LogTopic::whois, "further: the answer of ", asked.host, " is a refusal (", *refusal,
                ")");
        further.showRdap(domain, false);
        further.sayWhyNot("% Nothing more was found for " + *name + ": " + further.reasons() + ".");
        return;
    }
    if (!refusal) {
        logLine(LogTopic::whois, "further: the answer of ", asked.host,
                " is no refusal; it is shown as it came");
        return;
    }
    logLine(LogTopic::whois, "further: the answer of ", asked.host, " is a refusal (", *refusal,
            "); the registry is asked");
    const std::string topLevel = name->substr(name->rfind('.') + 1);
    std::string whyNone;
    const Text registry = whoisServerByReferral(topLevel, context, &whyNone);
    std::optional<std::string> registryAnswer;
    if (registry.empty()) {
        further.addReason(whyNone + " for ." + topLevel);
    } else if (further.asked(registry)) {
        logLine(LogTopic::whois, "further: IANA names ", registry, ", the server that refused");
        further.addReason(std::string(registry) + " is the registry itself");
    } else {
        registryAnswer = further.ask(registry, port, whoisQueryFor(registry, *name, false));
    }
    if (registryAnswer && !refusalIn(*registryAnswer)) {
        followRegistrar(*registryAnswer, *name, further, port);
        return;
    }
    further.showRdap(domain, false);
    further.sayWhyNot("% Nothing more was found for " + *name + ": " + further.reasons() + ".");
}

}  // namespace tessaly
