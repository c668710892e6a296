// The WHOIS protocol as Tessaly speaks it, for the first step and the WHOIS line alike: the
// name looked up (reduced from the text typed), the query lines, and the text an answer shows
// in the box, as it arrives on the line or whole from a follow-up's own exchange.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lookup/looked_up_name.h"
#include "lookup/ports.h"
#include "text/answer_text.h"
#include "text/text.h"

namespace tessaly {

struct ReducedDomain {
    bool reducible = false;  // false when the domain splits into fewer than two labels
    Text domain;             // the registrable name
    Text topLevel;           // the last label, as typed
    Text withoutPrefix;      // the text typed without "http://", before it was reduced
};

// Removes every "http://" (ASCII case folded) and keeps the last two labels, or three
// when the second-to-last is "com", "net", "org", "edu" or "co".
ReducedDomain reduceDomain(std::string_view typed);

// The text typed as an IPv4 or IPv6 address in numeric form (blanks and the brackets of
// "[2001:db8::1]" around it allowed), in its usual text, or nullopt.
std::optional<std::string> typedAddress(std::string_view typed);

// Everything a whois lookup looks up, from the domain box's text: its reduction and its
// forms, each made here once, and the name the user meant where the text holds another
// (LookedUpName::meant).
LookedUpName lookedUpName(std::string_view typed);

// The query line of the domain on the WHOIS line: its bytes as they stand, then LF and CR.
Text whoisQueryLine(const Text& domain);

// The query line of a follow-up's own exchange for name (a domain in A-labels, or an
// address), in the form the server host wants (the list's [server options]), CR LF at its
// end.
std::string whoisQueryFor(std::string_view host, std::string_view name, bool isAddress);

// A piece of an answer as the box shows it: every LF made CR LF.
Text arrivalText(std::string_view decoded);

// An answer on one connection of the WHOIS line as it has arrived so far, read in the charset
// chosen for it (text/answer_text.h).
struct ArrivingAnswer {
    // serverCharset: what the list names for the server, or empty; heading: the line shown
    // above a follow-up's answer (empty for the first answer).
    explicit ArrivingAnswer(std::string_view serverCharset = {}, Text heading = {})
        : decoder(serverCharset), heading(std::move(heading)) {}

    AnswerDecoder decoder;
    Text heading;
    // What the box shows of it: the heading, then the whole answer so far, every LF made
    // CR LF. Empty before its first arrival.
    Text shown;
    std::string charsetTold;  // the charset the diagnostics named last
    // The length of each arrival (up to its zero byte) while the charset may still change:
    // read again as GBK, the answer is shown as it was arrival by arrival.
    std::vector<std::size_t> arrivals;
};

// Runs on the user-interface thread for each arrival of the first answer on the WHOIS line:
// the bytes up to the first zero byte are added to the answer. The first arrival replaces the
// box and later ones append, but when anything else has written the box since the last
// arrival, or a later arrival changes the answer's charset, the box gets the whole answer so
// far again: it always holds one whole answer, never the tail of one after another lookup's
// result.
void onWhoisDataArrived(const Bytes& data, ArrivingAnswer& answer, OutputBox& outputBox);

// The same for a connection of a follow-up that claimed the box as claimedAs: the arrival is
// shown only over claimedAs or the busy text under the heading (before its first arrival,
// arrivals == 0), or over its own answer so far. False, and nothing written, when another's
// write holds the box.
bool onClaimedWhoisDataArrived(const Bytes& data, const Text& claimedAs, std::size_t arrivals,
                               ArrivingAnswer& answer, OutputBox& outputBox);

// Once the answer has ended: "?" for the bytes of a character it cut off, shown the way its
// arrivals were (claimedAs: a follow-up's claim, as above).
void onWhoisAnswerEnded(ArrivingAnswer& answer, const std::optional<Text>& claimedAs,
                        OutputBox& outputBox);

// An answer that a follow-up fetched whole from a server whose answers the list says are in
// serverCharset (empty: none), as the box shows it: read in the charset chosen for it
// (text/answer_text.h), up to the first zero byte, every line ending CR LF (an LF alone
// becomes CR LF; a CR LF stays).
Text fetchedAnswerText(std::string_view answer, std::string_view serverCharset = {});

}  // namespace tessaly
