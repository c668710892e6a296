// IANA's WHOIS server, asked which WHOIS server answers for a top-level domain that the
// built-in table lacks, or which regional registry holds an address. The exchange is the
// worker's own, short and bounded; IANA's answer is only read for the server's name
// (whois/whois_answer.h) and never shown. What IANA said about a top-level domain is kept for
// the rest of the run, so each is asked about at most once.
#pragma once

#include <string>
#include <string_view>

#include "lookup/step.h"
#include "net/tcp_stream.h"

namespace tessaly {

// One exchange with IANA's WHOIS server (context.endpoints.ianaWhois) on the calling worker's
// own connection: line sent, the whole answer read, within the WHOIS bounds' connect bound,
// ianaAnswerTime and ianaMaxAnswerBytes.
TcpExchange askIanaWhois(const LookupContext& context, std::string_view line);

// The WHOIS server IANA names for the top-level label topLevel, asked for in its A-label form;
// the empty text when IANA names none, cannot be asked, is silent or answers nonsense, and
// when topLevel is no DNS label (*whyNone, when given, then says which, in a few ASCII words).
// A complete answer, with a server or without, is kept in context.memory; a failed exchange is
// not, so a later lookup asks again.
Text whoisServerNamedByIana(const NameForms& topLevel, LookupContext& context,
                            std::string* whyNone = nullptr);

}  // namespace tessaly
