#include "whois/ask_on_line.h"

#include <optional>

#include "base/log.h"
#include "whois/whois_protocol.h"

namespace tessaly {

LineAsk askOnTheLine(const Text& host, LookupContext& context, BoxClaim* claim) {
    const int port = context.endpoints.whoisPort;
    WhoisLineUse use{context.click, std::nullopt};
    if (claim != nullptr) {
        use.claimedAs = claim->expected();
    }
    // An empty host fails, but only after the previous connection has been closed.
    const WhoisLineToken token = context.whoisLine.connect(host, port, use);
    if (!token) {
        return token.gaveWayToANewerConnect() ? LineAsk::gaveWay : LineAsk::noConnection;
    }
    WhoisAsked& asked = context.whoisAsked;
    if (claim == nullptr) {
        logLine(LogTopic::whois, "queryWhoisServer: asking ", host, ":", port, " for ",
                asked.name.domain.utf8);
        context.outputBox.setText(busyText);
    } else {
        if (!claim->replace(busyText)) {
            return LineAsk::claimLost;
        }
        logLine(LogTopic::whois, "further: asking ", host, ":", port,
                " (named by IANA) on the WHOIS line for ", asked.name.domain.utf8);
    }
    asked.token = token;
    asked.host = host;
    asked.namedByIana = claim != nullptr;
    context.whoisLine.send(token, whoisQueryLine(asked.name.domain.gbk));
    return LineAsk::asked;
}

}  // namespace tessaly
