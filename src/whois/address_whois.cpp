/*
 * Looks up an IP address's registration: IANA names the regional registry, which is asked in its
 * own query form, and an ARIN referral found in that answer is followed once, to a host not yet
 * asked. Every write and reason goes through one FurtherAnswers, so RDAP and the closing line come
 * only where no WHOIS answer was shown.
 */
#include "whois/address_whois.h"

#include <optional>

#include "whois/further_answers.h"
#include "whois/whois_answer.h"
#include "whois/whois_protocol.h"
#include "whois/whois_referral.h"

namespace tessaly {
namespace {

// The regional registry IANA names for address; nullopt (and the reason kept) when it names
// none or cannot be asked.
std::optional<std::string> registryOf(const std::string& address, LookupContext& context,
                                      BoxClaim& claim, FurtherAnswers& further) {
    // Without an IANA host, or once another write has taken the box, IANA is not asked and no
    // reason is added.
    if (context.endpoints.ianaWhois.host.empty() || !claim.stillHolds()) {
        return std::nullopt;
    }
    const IanaSaid iana = askIana(address, context);
    if (!iana.answered) {
        further.addReason("IANA could not be asked");
    } else if (!iana.server) {
        further.addReason("IANA names no registry for it");
    }
    return iana.server;
}

}  // namespace

void addressWhois(const std::string& address, LookupContext& context, BoxClaim& claim) {
    FurtherAnswers further(context, claim, /*replaceFirst=*/true, context.whoisAsked.heading);
    const int port = context.endpoints.whoisPort;
    if (const std::optional<std::string> registry = registryOf(address, context, claim, further)) {
        if (const std::optional<std::string> answer =
                further.ask(*registry, port, whoisQueryFor(*registry, address, true))) {
            // A referral port of 0 falls back to the configured WHOIS port; a referral back to a
            // host already asked is skipped.
            const std::optional<ArinReferral> referral = arinReferralIn(*answer);
            if (referral && !further.asked(referral->host)) {
                further.ask(referral->host, referral->port != 0 ? referral->port : port,
                            whoisQueryFor(referral->host, address, true));
            }
        }
    }
    // RDAP is tried only where nothing was written and the claim still holds; sayWhyNot then
    // writes its line only if RDAP showed nothing either.
    if (!further.wrote() && !further.lost()) {
        further.showRdapForAddress(address);
    }
    further.sayWhyNot("% No registry answered for " + address + ": " + further.reasons() + ".");
}

}  // namespace tessaly
