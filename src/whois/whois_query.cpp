/*
 * Starts a WHOIS lookup: it stores the looked-up name in the context, picks a server by the name's
 * top-level label and asks it on the line, passing a failed connect on to the follow-up.
 */
#include "whois/whois_query.h"

#include "base/log.h"
#include "whois/ask_on_line.h"
#include "whois/follow_up.h"
#include "whois/whois_protocol.h"
#include "whois/whois_servers.h"

namespace tessaly {

void queryWhoisServer(Text& domain, LookupContext& context) {
    // Cleared first, so nothing from an earlier lookup's ask stays in this one.
    context.whoisAsked = {};
    context.whoisAsked.name = lookedUpName(domain);
    const LookedUpName& name = context.whoisAsked.name;
    domain = name.domain.gbk;
    Text host;
    if (!name.reducible) {
        logLine(LogTopic::whois, "queryWhoisServer: \"", name.domain.utf8,
                "\" has fewer than two labels; no server can be chosen");
    } else {
        host = whoisServerFor(name.topLevel.gbk);
        if (host.empty()) {
            logLine(LogTopic::whois, "queryWhoisServer: no server in the table for \"",
                    name.topLevel.utf8, "\"");
        }
    }
    // An empty host still goes to askOnTheLine; this happens when the name is not reducible or the
    // table has no server for it.
    if (askOnTheLine(host, context) == LineAsk::noConnection) {
        followTheFailedConnect(host, context);
    }
}

}  // namespace tessaly
