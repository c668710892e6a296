/*
 * Connects to a WHOIS host for the current click, writes the busy text directly or through the
 * caller's claim, records the connection in context.whoisAsked, and sends the query line built
 * from the domain's GBK form.
 */
#include "whois/ask_on_line.h"

#include <optional>

#include "base/log.h"
#include "whois/whois_protocol.h"
#include "whois/whois_servers.h"

namespace tessaly {

LineAsk askOnTheLine(const Text& host, LookupContext& context, BoxClaim* claim) {
    const int port = context.endpoints.whoisPort;
    WhoisAsked& asked = context.whoisAsked;
    WhoisLineUse use{context.click, std::nullopt, {}, std::string(whoisServerCharset(host))};
    if (claim != nullptr) {
        use.claimedAs = claim->expected();
        use.heading = asked.heading;
    }
    // An empty host fails, but only after the previous connection has been closed.
    const WhoisLineToken token = context.whoisLine.connect(host, port, use);
    // A failed token tells giving way to a newer connect apart from a plain failure.
    if (!token) {
        return token.gaveWayToANewerConnect() ? LineAsk::gaveWay : LineAsk::noConnection;
    }
    if (claim == nullptr) {
        logLine(LogTopic::whois, "queryWhoisServer: asking ", host, ":", port, " for ",
                asked.name.domain.utf8);
        context.outputBox.setText(busyText);
    } else {
        // If the claim's replace fails, another write came first; the query line is then never
        // sent.
        if (!claim->replace(asked.heading + std::string(busyText))) {
            return LineAsk::claimLost;
        }
        logLine(LogTopic::whois, "further: asking ", host, ":", port, " on the WHOIS line for ",
                asked.name.domain.utf8);
    }
    // These fields are set only after the busy text is written, so a lost claim or a failed
    // connect leaves whoisAsked as it was.
    asked.token = token;
    asked.host = host;
    asked.namedByIana = false;  // the caller that asked IANA says so
    context.whoisLine.send(token, whoisQueryLine(asked.name.domain.gbk));
    return LineAsk::asked;
}

}  // namespace tessaly
