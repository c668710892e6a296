#include "whois/follow_up.h"

#include <optional>
#include <string>

#include "base/log.h"
#include "lookup/box_claim.h"
#include "whois/address_whois.h"
#include "whois/ask_on_line.h"
#include "whois/further_answers.h"
#include "whois/rdap_query.h"
#include "whois/whois_answer.h"
#include "whois/whois_protocol.h"
#include "whois/whois_referral.h"

namespace tessaly {
namespace {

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
    if (askOnTheLine(named, context, &claim) != LineAsk::noConnection) {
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
    const LookedUpName& name = context.whoisAsked.name;
    if (name.address) {
        addressWhois(*name.address, context, claim);
        return;
    }
    FurtherAnswers further(context, claim, /*replaceFirst=*/true);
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

void followWhoisAnswer(Text& /*domain: the name comes from context.whoisAsked*/,
                       LookupContext& context) {
    const WhoisAsked& asked = context.whoisAsked;
    if (!asked.token) {
        return;
    }
    const WhoisAnswer answer = context.whoisLine.awaitAnswerEnd(asked.token);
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
    const NameForms& name = asked.name.domain;
    if (!name.aLabels) {
        logLine(LogTopic::whois, "further: \"", name.utf8, "\" is no DNS name");
        return;
    }
    const std::optional<std::string> refusal = refusalIn(answer.received);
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
