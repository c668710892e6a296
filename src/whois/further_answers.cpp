/*
 * Runs a follow-up's further WHOIS queries and RDAP lookups and writes what they find through a
 * BoxClaim, gathering a reason for each failure. ask counts servers against the furtherServers
 * bound, remembers hosts case-insensitively, and shows each non-empty answer under its source
 * line. show puts the pending heading above the first block and either replaces the claimed text
 * or appends below an empty line. sayWhyNot and reasons turn the gathered failures into a closing
 * line when nothing was written.
 */
#include "whois/further_answers.h"

#include "base/log.h"
#include "net/tcp_stream.h"
#include "text/ascii.h"
#include "whois/rdap_query.h"
#include "whois/whois_protocol.h"
#include "whois/whois_servers.h"

namespace tessaly {
namespace {

constexpr std::string_view crlf = "\r\n";

}  // namespace

// Hosts are kept ASCII-lowercased, so differently cased names count as one server.
void FurtherAnswers::noteAsked(std::string_view host) {
    asked_.insert(asciiLowered(host));
}

bool FurtherAnswers::asked(std::string_view host) const {
    return asked_.count(asciiLowered(host)) != 0;
}

std::optional<std::string> FurtherAnswers::ask(const std::string& host, int port,
                                               const std::string& query) {
    const WhoisBounds& whois = context_.bounds.whois;
    // The limit is checked before the claim, so a host over the limit is recorded as a reason even
    // when the claim is gone.
    if (servers_ >= whois.furtherServers) {
        logLine(LogTopic::whois, "further: ", host, " is not asked: this lookup has asked ",
                servers_, " servers after the first, the most it asks");
        reasons_.push_back(host + " was not asked, as " + std::to_string(servers_) +
                           " further servers were asked already");
        return std::nullopt;
    }
    if (!claim_.stillHolds()) {
        return std::nullopt;
    }
    // The count and the asked set grow before connecting, so a host that cannot be reached still
    // uses up one of the lookup's servers and is not asked again.
    ++servers_;
    noteAsked(host);
    logLine(LogTopic::whois, "further: asking ", host, ":", port, " for ",
            query.substr(0, query.size() - 2));
    TcpExchangeBounds bounds;
    bounds.connectTimeout = whois.connect;
    bounds.answerTimeout = whois.furtherAnswerTime;
    bounds.maxBytes = whois.maxAnswerBytes;
    const TcpExchange exchange =
        exchangeTcp(host, port, query, bounds, context_.endpoints.resolver);
    if (!exchange.connected) {
        logLine(LogTopic::whois, "further: ", host, ": ", exchange.failure);
        reasons_.push_back("no connection could be made to " + host);
        return std::nullopt;
    }
    // An exchange cut short still returns and shows the bytes that came.
    if (!exchange.complete()) {
        logLine(LogTopic::whois, "further: ", host, ": ", exchange.failure, "; what came is shown");
    }
    if (exchange.answer.empty()) {
        reasons_.push_back(host + " answered nothing");
        return std::nullopt;
    }
    logLine(LogTopic::whois, "further: ", host, " answered ", exchange.answer.size(), " bytes");
    show("% WHOIS " + host + std::string(crlf) +
         fetchedAnswerText(exchange.answer, whoisServerCharset(host)));
    return exchange.answer;
}

bool FurtherAnswers::show(const Text& block) {
    bool shown = false;
    const Text headed = heading_ + block;
    // The heading is used once and cleared whether or not the write succeeds.
    heading_.clear();
    // The first write replaces the claimed text, as does any write when the claim expects nothing.
    // Later writes append: if the expected text already ends in a newline, one CR LF makes the
    // empty line; otherwise, for text ending in "x", two are added.
    if (replaceNext_ || claim_.expected().empty()) {
        shown = claim_.replace(headed);
    } else {
        const bool endsLine = claim_.expected().back() == '\n';
        shown = claim_.append(Text(endsLine ? crlf : "\r\n\r\n") + headed);
    }
    // Cleared even after a failed write, so a later write appends.
    replaceNext_ = false;
    wrote_ = wrote_ || shown;
    return shown;
}

bool FurtherAnswers::showRdap(const NameForms& domain) {
    if (!claim_.stillHolds()) {
        return false;
    }
    return showRdapText(rdapDomainRegistration(domain, context_, claim_), domain.inLine);
}

bool FurtherAnswers::showRdapForAddress(const std::string& address) {
    if (!claim_.stillHolds()) {
        return false;
    }
    return showRdapText(rdapAddressRegistration(address, context_, claim_), address);
}

bool FurtherAnswers::showRdapText(const std::optional<Text>& text, const std::string& asked) {
    if (!text) {
        reasons_.push_back("RDAP has nothing for " + asked);
        return false;
    }
    return show(*text);
}

void FurtherAnswers::sayWhyNot(const std::string& line) {
    // show sets wrote_, so after one successful sayWhyNot (or any shown answer) further calls
    // write nothing.
    if (!wrote_ && claim_.stillHolds()) {
        logLine(LogTopic::whois, "further: nothing found; the box says: ", line);
        show(Text(line + std::string(crlf)));
    }
}

std::string FurtherAnswers::reasons() const {
    if (reasons_.empty()) {
        return "no server answered";
    }
    std::string joined;
    for (std::size_t i = 0; i < reasons_.size(); ++i) {
        // Example: reasons a, b, c join as "a, b, and c"; two join as "a, and b"; one stands
        // alone.
        joined += i == 0 ? "" : i + 1 == reasons_.size() ? ", and " : ", ";
        joined += reasons_[i];
    }
    return joined;
}

}  // namespace tessaly
