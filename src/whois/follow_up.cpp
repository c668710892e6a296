#include "whois/follow_up.h"

#include <memory>
#include <optional>
#include <string>

#include "base/log.h"
#include "lookup/box_claim.h"
#include "text/codepage.h"
#include "text/idna.h"
#include "whois/address_whois.h"
#include "whois/ask_on_line.h"
#include "whois/further_answers.h"
#include "whois/rdap_query.h"
#include "whois/whois_answer.h"
#include "whois/whois_protocol.h"
#include "whois/whois_referral.h"
#include "whois/whois_servers.h"

namespace tessaly {
namespace {

constexpr std::string_view crlf = "\r\n";

// Where the table has no server for the top-level domain: the server IANA names, asked on the
// WHOIS line through the claim. True when the lookup is settled there (asked, or over: a newer
// click, a lost claim); false, with the reason kept, when it goes on to RDAP.
bool askTheServerIanaNames(LookupContext& context, BoxClaim& claim, FurtherAnswers& further) {
    const NameForms& topLevel = context.whoisAsked.name.topLevel;
    std::string whyNone;
    const Text named = whoisServerNamedByIana(topLevel, context, &whyNone);
    if (named.empty()) {
        further.addReason("Tessaly's table has no WHOIS server for ." + topLevel.inLine);
        further.addReason(whyNone);
        return false;
    }
    if (!claim.stillHolds()) {
        return false;
    }
    const LineAsk ask = askOnTheLine(named, context, &claim);
    if (ask == LineAsk::asked) {
        context.whoisAsked.namedByIana = true;
    }
    if (ask != LineAsk::noConnection) {
        return true;
    }
    further.addReason("IANA names " + std::string(named) + " for ." + topLevel.inLine +
                      ", but no connection could be made to it");
    return false;
}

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

// RDAP, and where it has nothing either, the line that says why nothing more was found.
void endInRdap(const NameForms& name, FurtherAnswers& further) {
    further.showRdap(name);
    further.sayWhyNot("% Nothing more was found for " + *name.aLabels + ": " + further.reasons() +
                      ".");
}

// The table's server refused: the registry that IANA names is asked, and the registrar that
// its thin answer names; RDAP where neither gives the registration.
void followRefusal(LookupContext& context, FurtherAnswers& further) {
    const WhoisAsked& asked = context.whoisAsked;
    const NameForms& name = asked.name.domain;
    const NameForms& topLevel = asked.name.topLevel;
    const int port = context.endpoints.whoisPort;
    std::string whyNone;
    const Text registry = whoisServerNamedByIana(topLevel, context, &whyNone);
    std::optional<std::string> registryAnswer;
    if (registry.empty()) {
        further.addReason(whyNone + " for ." + topLevel.inLine);
    } else if (further.asked(registry)) {
        logLine(LogTopic::whois, "further: IANA names ", registry, ", the server that refused");
        further.addReason(std::string(registry) + " is the registry itself");
    } else {
        registryAnswer = further.ask(registry, port, whoisQueryFor(registry, *name.aLabels, false));
    }
    if (registryAnswer && !refusalIn(*registryAnswer)) {
        followRegistrar(*registryAnswer, *name.aLabels, further, port);
        return;
    }
    endInRdap(name, further);
}

// The "% " line above what the follow-ups show for the name the user meant: the text typed,
// quoted as it stands, and the name looked up (its Unicode form too, where it has one).
Text meantHeading(const LookedUpName& meant) {
    std::string name = meant.address ? *meant.address : meant.domain.inLine;
    if (!meant.address) {
        const std::string unicode = aLabelsToUtf8(name);
        if (unicode != name) {
            name = utf8ToBoxText(unicode) + " (" + name + ")";
        }
    }
    return "% \"" + inLineQuote(meant.typed) + "\" is looked up as " + name + "." +
           std::string(crlf);
}

// Where no connection could be made for the lookup's name (context.whoisAsked.name), host the
// server that failed (empty where none was asked): an address's registry, the server IANA
// names, RDAP, and where none of them has it, one line that says why.
void followName(const Text& host, LookupContext& context, BoxClaim& claim) {
    const LookedUpName& name = context.whoisAsked.name;
    if (name.address) {
        addressWhois(*name.address, context, claim);
        return;
    }
    FurtherAnswers further(context, claim, /*replaceFirst=*/true, context.whoisAsked.heading);
    if (!name.domain.aLabels && !name.reducible) {
        further.sayWhyNot("% \"" + inLineQuote(name.typed) +
                          "\" holds no domain name or address to look up.");
        return;
    }
    if (!name.reducible) {
        further.sayWhyNot("% \"" + name.domain.inLine +
                          "\" is no domain name to look up: it has fewer than two labels.");
        return;
    }
    if (!host.empty()) {
        further.addReason("no WHOIS connection could be made to " + std::string(host));
    } else if (askTheServerIanaNames(context, claim, further)) {
        return;
    }
    // No WHOIS connection: RDAP may still hold the registration.
    further.showRdap(name.domain);
    further.sayWhyNot("% Nothing was found for " + name.domain.inLine + ": " + further.reasons() +
                      ".");
}

// From here on the lookup is for the name the user meant, under the line that names it.
void takeTheNameMeant(WhoisAsked& asked) {
    const std::shared_ptr<const LookedUpName> meant = asked.name.meant;
    asked.heading = meantHeading(*meant);
    asked.name = *meant;
    logLine(LogTopic::whois, "further: the text typed is taken to mean ",
            meant->address ? *meant->address : meant->domain.utf8, "; that is looked up");
}

// The text typed is no name as it stands, and the chain's steps have given up on it: the name
// the user meant is looked up instead, from the table's server on (unless that is the server
// failedHost, to which no connection could be made just now), under a line that says so.
void followTheMeantName(const Text& failedHost, LookupContext& context, BoxClaim& claim) {
    takeTheNameMeant(context.whoisAsked);
    const LookedUpName& meant = context.whoisAsked.name;
    Text host;
    if (!meant.address && meant.reducible) {
        host = whoisServerFor(meant.topLevel.gbk);
        if (!host.empty() && !sameText(host, failedHost) &&
            askOnTheLine(host, context, &claim) != LineAsk::noConnection) {
            return;
        }
    }
    followName(host, context, claim);
}

}  // namespace

void followTheFailedConnect(const Text& host, LookupContext& context) {
    const Text box = context.outputBox.readText();
    if (sameText(box, unknownText)) {
        logLine(LogTopic::whois,
                "queryWhoisServer: no connection, and the box holds \"未知\": "
                "the web WHOIS services are asked instead");
        return;
    }
    BoxClaim claim(context, box);
    if (context.whoisAsked.name.meant) {
        followTheMeantName(host, context, claim);
    } else {
        followName(host, context, claim);
    }
}

void followWhoisAnswer(Text& /*domain: the name comes from context.whoisAsked*/,
                       LookupContext& context) {
    WhoisAsked& asked = context.whoisAsked;
    if (!asked.token) {
        return;
    }
    const WhoisAnswer answer = context.whoisLine.awaitAnswerEnd(asked.token);
    if (answer.end == WhoisAnswer::End::replaced) {
        logLine(LogTopic::whois, "further: the answer of ", asked.host,
                " was cut off by a newer connect; nothing follows it");
        return;
    }
    // Where the server sent no byte, the box still shows the busy text (under the heading of
    // a name meant), which no answer is.
    const bool nothingArrived = answer.received.empty();
    BoxClaim claim(context, nothingArrived ? asked.heading + std::string(busyText) : answer.shown);
    const std::optional<std::string> refusal = refusalIn(answer.received);
    // The heading stays above what replaces the busy text; it stands above the answer already.
    Text heading = nothingArrived ? asked.heading : Text();
    if (!asked.name.domain.aLabels) {
        // The text went to the server as typed ("https://example.com"), and is no DNS name:
        // where the server refused it and the text holds a name, that name is followed.
        const std::shared_ptr<const LookedUpName> meant = asked.name.meant;
        if (!refusal || !meant || meant->address || !meant->reducible) {
            logLine(LogTopic::whois, "further: \"", asked.name.domain.utf8, "\" is no DNS name");
            if (nothingArrived) {
                FurtherAnswers further(context, claim, /*replaceFirst=*/true, heading);
                further.sayWhyNot("% Nothing was found for " + asked.name.domain.inLine + ": " +
                                  std::string(asked.host) + " answered nothing.");
            }
            return;
        }
        takeTheNameMeant(asked);
        heading = asked.heading;
    }
    FurtherAnswers further(context, claim, nothingArrived, heading);
    further.noteAsked(asked.host);
    const NameForms& name = asked.name.domain;
    if (refusal) {
        further.addReason(std::string(asked.host) +
                          (nothingArrived ? " answered nothing" : " holds no record of it"));
    }
    if (asked.namedByIana) {
        // The registry's own answer: a registrar may hold more, and where the registry
        // refuses, only RDAP is left.
        if (!refusal) {
            followRegistrar(answer.received, *name.aLabels, further, context.endpoints.whoisPort);
            return;
        }
        logLine(LogTopic::whois, "further: the answer of ", asked.host, " is a refusal (", *refusal,
                ")");
        endInRdap(name, further);
        return;
    }
    if (!refusal) {
        logLine(LogTopic::whois, "further: the answer of ", asked.host,
                " is no refusal; it is shown as it came");
        return;
    }
    logLine(LogTopic::whois, "further: the answer of ", asked.host, " is a refusal (", *refusal,
            "); the registry is asked");
    followRefusal(context, further);
}

}  // namespace tessaly
