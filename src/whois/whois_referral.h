// IANA's WHOIS server, asked which WHOIS server answers for a top-level domain that the
// built-in table lacks, or which regional registry holds an address. The exchange is the
// worker's own, short and bounded; IANA's answer is only read for the server's name
// (whois/whois_answer.h) and never shown. What IANA said about a top-level domain is kept for
// the rest of the run, so each is asked about at most once.
#pragma once

#include <optional>
#include <string>

#include "lookup/step.h"

namespace tessaly {

// What IANA's WHOIS server said about subject, a top-level label or an address, asked afresh on
// the calling worker's own connection within the WHOIS bounds' connect bound, ianaAnswerTime
// and ianaMaxAnswerBytes: whether a whole answer came, and the server it names.
struct IanaSaid {
    bool answered = false;              // a whole answer came
    std::optional<std::string> server;  // the server it names
};
IanaSaid askIana(const std::string& subject, const LookupContext& context);

// The WHOIS server IANA names for the top-level label topLevel, asked for in its A-label form;
// the empty text when IANA names none, cannot be asked, is silent or answers nonsense, and
// when topLevel is no DNS label (*whyNone, when given, then says which, in a few ASCII words).
// A complete answer, with a server or without, is kept in context.memory; a failed exchange is
// not, so a later lookup asks again.
Text whoisServerNamedByIana(const NameForms& topLevel, LookupContext& context,
                            std::string* whyNone = nullptr);

}  // namespace tessaly
