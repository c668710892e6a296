#include "whois/whois_referral.h"

#include <chrono>
#include <map>
#include <mutex>

#include "base/log.h"
#include "net/tcp_stream.h"
#include "text/ascii.h"
#include "text/codepage.h"
#include "text/idna.h"

namespace tessaly {
namespace {

using Clock = std::chrono::steady_clock;

// What IANA said about each top-level domain this run, by its A-label: the server it named,
// or the empty text when it named none.
struct ReferralMemory {
    std::mutex mutex;
    std::map<std::string, Text, std::less<>> serverOf;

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
        serverOf.insert_or_assign(topLevel, server);
    }
};

// The value of the first line whose key is key, or nullopt when no line has that key and a
// value.
std::optional<std::string_view> firstValueOf(std::string_view answer, std::string_view key) {
    while (!answer.empty()) {
        const std::size_t end = answer.find('\n');
        const std::string_view line = answer.substr(0, end);
        answer = end == std::string_view::npos ? std::string_view() : answer.substr(end + 1);
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos ||
            !sameIgnoringAsciiCase(trimmedBlanks(line.substr(0, colon)), key)) {
            continue;
        }
        const std::string_view value = trimmedBlanks(line.substr(colon + 1));
        if (!value.empty()) {
            return value;
        }
    }
    return std::nullopt;
}

}  // namespace

TcpExchange askIanaWhois(const Endpoints& endpoints, std::string_view line) {
    TcpExchangeBounds bounds;
    bounds.connectTimeout = endpoints.ianaConnectTimeout;
    bounds.answerTimeout = endpoints.ianaAnswerTimeout;
    bounds.maxBytes = ianaAnswerLimit + 1;  // one byte more tells an over-long answer
    TcpExchange exchange =
        exchangeTcp(endpoints.ianaWhois.host, endpoints.ianaWhois.port, line, bounds);
    if (exchange.answer.size() > ianaAnswerLimit) {
        exchange.end = TcpReadEnd::limit;
        exchange.failure =
            "the answer is longer than " + std::to_string(ianaAnswerLimit) + " bytes";
    }
    return exchange;
}

bool isPlausibleHostName(std::string_view name) {
    if (!name.empty() && name.back() == '.') {
        name.remove_suffix(1);
    }
    if (name.empty() || name.size() > 253) {
        return false;
    }
    std::size_t labels = 0;
    bool lastLabelAllDigits = true;
    while (true) {
        const std::size_t dot = name.find('.');
        const std::string_view label = name.substr(0, dot);
        if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-') {
            return false;
        }
        lastLabelAllDigits = true;
        for (char c : label) {
            const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
            const bool digit = c >= '0' && c <= '9';
            if (!letter && !digit && c != '-') {
                return false;
            }
            lastLabelAllDigits = lastLabelAllDigits && digit;
        }
        ++labels;
        if (dot == std::string_view::npos) {
            break;
        }
        name.remove_prefix(dot + 1);
    }
    return labels >= 2 && !lastLabelAllDigits;
}

std::optional<std::string> referredWhoisServer(std::string_view answer) {
    std::optional<std::string_view> value = firstValueOf(answer, "refer");
    if (!value) {
        value = firstValueOf(answer, "whois");
    }
    if (!value || !isPlausibleHostName(*value)) {
        return std::nullopt;
    }
    std::string host = asciiLowered(*value);
    if (host.back() == '.') {
        host.pop_back();
    }
    return host;
}

Text whoisServerByReferral(std::string_view topLevel, LookupContext& context,
                           std::string* whyNone) {
    const auto none = [whyNone](std::string why) {
        if (whyNone != nullptr) {
            *whyNone = std::move(why);
        }
        return Text();
    };
    const std::optional<std::string> label = toALabels(topLevel);
    if (!label || label->find('.') != std::string::npos) {
        logLine(LogTopic::whois, "referral: \"", gbkToUtf8(topLevel),
                "\" is no DNS label; IANA is not asked");
        return none("it is no DNS label");
    }
    const Endpoints& endpoints = context.endpoints;
    if (endpoints.ianaWhois.host.empty()) {
        logLine(LogTopic::whois, "referral: no IANA WHOIS server to ask about \"", *label, "\"");
        return none("IANA could not be asked");
    }
    RunMemory forThisLookup;
    ReferralMemory& memory =
        (context.memory != nullptr ? *context.memory : forThisLookup).of<ReferralMemory>();
    if (const std::optional<Text> known = memory.recall(*label)) {
        logLine(LogTopic::whois, "referral: IANA named ", known->empty() ? "no server" : *known,
                " for \"", *label, "\" earlier this run");
        return known->empty() ? none("IANA names none") : *known;
    }

    logLine(LogTopic::whois, "referral: asking ", endpoints.ianaWhois.host, ":",
            endpoints.ianaWhois.port, " which server answers for \"", *label, "\"");
    const auto start = Clock::now();
    const TcpExchange exchange = askIanaWhois(endpoints, *label + "\r\n");
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    if (!exchange.complete()) {
        logLine(LogTopic::whois, "referral: no server for \"", *label, "\" after ", ms,
                " ms: ", exchange.failure);
        return none("IANA could not be asked");
    }
    const std::optional<std::string> server = referredWhoisServer(exchange.answer);
    memory.keep(*label, server.value_or(Text()));
    if (!server) {
        logLine(LogTopic::whois, "referral: IANA's answer of ", exchange.answer.size(),
                " bytes names no plausible server for \"", *label, "\" (", ms, " ms)");
        return none("IANA names none");
    }
    logLine(LogTopic::whois, "referral: IANA names ", *server, " for \"", *label, "\" (", ms,
            " ms)");
    return *server;
}

}  // namespace tessaly
