/*
 * Finds the WHOIS server for a top-level domain by asking IANA's WHOIS server, and remembers each
 * reply for the rest of the run. whoisServerNamedByIana first checks that the label is a single
 * A-label and that an IANA server is set. It then looks in the run's ReferralMemory, and only
 * calls askIana if the label is not there. askIana sends the label with CR LF over one bounded TCP
 * exchange (askIanaWhois) and takes the server named in the reply. Replies are kept under a mutex,
 * including replies that name no server; failed exchanges are not kept, so a later lookup asks
 * again.
 */
#include "whois/whois_referral.h"

#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <string_view>

#include "base/log.h"
#include "net/tcp_stream.h"
#include "whois/whois_answer.h"

namespace tessaly {
namespace {

using Clock = std::chrono::steady_clock;

// What IANA said about each top-level domain this run, by its A-label: the server it named,
// or the empty text when it named none.
struct ReferralMemory {
    std::mutex mutex;
    // Keyed by A-label; an empty Text means IANA answered but named no server.
    std::map<std::string, Text, std::less<>> serverOf;

    // nullopt means this label was never answered this run, which is different from a kept empty
    // Text.
    std::optional<Text> recall(std::string_view topLevel) {
        std::lock_guard lock(mutex);
        const auto found = serverOf.find(topLevel);
        if (found == serverOf.end()) {
            return std::nullopt;
        }
        return found->second;
    }
    void keep(const std::string& topLevel, const Text& server) {
        std::lock_guard lock(mutex);
        // insert_or_assign replaces any earlier entry, so when two workers ask for the same label,
        // the later reply wins.
        serverOf.insert_or_assign(topLevel, server);
    }
};

// One exchange with IANA's WHOIS server on the calling worker's own connection: line sent, the
// whole answer read, within the WHOIS bounds' connect bound, ianaAnswerTime and
// ianaMaxAnswerBytes.
TcpExchange askIanaWhois(const LookupContext& context, std::string_view line) {
    const TcpService& iana = context.endpoints.ianaWhois;
    const WhoisBounds& whois = context.bounds.whois;
    TcpExchangeBounds bounds;
    bounds.connectTimeout = whois.connect;
    bounds.answerTimeout = whois.ianaAnswerTime;
    // Reading one byte past the limit lets the check below tell an answer of exactly
    // ianaMaxAnswerBytes from a longer one.
    bounds.maxBytes = whois.ianaMaxAnswerBytes + 1;  // one byte more tells an over-long answer
    TcpExchange exchange = exchangeTcp(iana.host, iana.port, line, bounds);
    if (exchange.answer.size() > whois.ianaMaxAnswerBytes) {
        exchange.end = TcpReadEnd::limit;
        exchange.failure =
            "the answer is longer than " + std::to_string(whois.ianaMaxAnswerBytes) + " bytes";
    }
    return exchange;
}

}  // namespace

IanaSaid askIana(const std::string& subject, const LookupContext& context) {
    const Endpoints& endpoints = context.endpoints;
    logLine(LogTopic::whois, "referral: asking ", endpoints.ianaWhois.host, ":",
            endpoints.ianaWhois.port, " which server answers for \"", subject, "\"");
    const auto start = Clock::now();
    const TcpExchange exchange = askIanaWhois(context, subject + "\r\n");
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    if (!exchange.complete()) {
        logLine(LogTopic::whois, "referral: no server for \"", subject, "\" after ", ms,
                " ms: ", exchange.failure);
        // An exchange that did not complete returns {}; the caller checks answered and keeps
        // nothing in memory for it.
        return {};
    }
    IanaSaid said{true, ianaNamedServer(exchange.answer)};
    if (!said.server) {
        logLine(LogTopic::whois, "referral: IANA's answer of ", exchange.answer.size(),
                " bytes names no plausible server for \"", subject, "\" (", ms, " ms)");
    } else {
        logLine(LogTopic::whois, "referral: IANA names ", *said.server, " for \"", subject, "\" (",
                ms, " ms)");
    }
    return said;
}

Text whoisServerNamedByIana(const NameForms& topLevel, LookupContext& context,
                            std::string* whyNone) {
    // Records the reason when the caller gave somewhere to put it, and always returns the empty
    // Text that stands for no server.
    const auto none = [whyNone](std::string why) {
        if (whyNone != nullptr) {
            *whyNone = std::move(why);
        }
        return Text();
    };
    const std::optional<std::string>& label = topLevel.aLabels;
    // A missing A-label form, or one with a dot such as "co.uk", is not one DNS label, so IANA is
    // not asked.
    if (!label || label->find('.') != std::string::npos) {
        logLine(LogTopic::whois, "referral: \"", topLevel.utf8,
                "\" is no DNS label; IANA is not asked");
        return none("it is no DNS label");
    }
    const Endpoints& endpoints = context.endpoints;
    if (endpoints.ianaWhois.host.empty()) {
        logLine(LogTopic::whois, "referral: no IANA WHOIS server to ask about \"", *label, "\"");
        return none("IANA could not be asked");
    }
    // Without a run memory in the context, this local one lives only for this call, so nothing is
    // remembered between lookups.
    RunMemory forThisLookup;
    ReferralMemory& memory =
        (context.memory != nullptr ? *context.memory : forThisLookup).of<ReferralMemory>();
    if (const std::optional<Text> known = memory.recall(*label)) {
        logLine(LogTopic::whois, "referral: IANA named ", known->empty() ? "no server" : *known,
                " for \"", *label, "\" earlier this run");
        // A kept empty Text gives "IANA names none" without asking IANA again.
        return known->empty() ? none("IANA names none") : *known;
    }
    const IanaSaid said = askIana(*label, context);
    if (!said.answered) {
        return none("IANA could not be asked");
    }
    // Only a completed exchange reaches this point; a reply naming no server is kept as the empty
    // Text.
    memory.keep(*label, said.server.value_or(Text()));
    return said.server ? Text(*said.server) : none("IANA names none");
}

}  // namespace tessaly
