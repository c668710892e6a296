// Reading the answers of WHOIS servers that Tessaly asks beyond the described query: whether
// an answer refuses (the server holds no record of the domain, or serves no such top-level
// domain), which registrar server a thin answer names, where a regional registry refers an
// address to, and how a fetched answer is shown. Pure functions of the bytes they are given,
// each linear in them.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "text/text.h"

namespace tessaly {

// How many of an answer's first non-blank lines are read for a refusal: banners (AFNIC's
// "%%" lines) come before it, legal text after it.
inline constexpr int refusalLines = 12;

// Whether the answer holds registration data: a line whose key names a part of a
// registration ("Domain Name", "Registrar", "Creation Date", "Name Server", "Registrant",
// ...) with a value on the line or indented on the next (as Nominet writes it).
bool holdsRegistrationData(std::string_view answer);

// Why the answer counts as a refusal ("no text at all", or the phrase of refusal_phrases.list
// that one of its first refusalLines non-blank lines holds, in any ASCII case); nullopt when
// it does not, which is always so for an answer that holds registration data.
std::optional<std::string> refusalIn(std::string_view answer);

// The "Registrar WHOIS Server:" line of an answer.
struct RegistrarServerLine {
    bool present = false;  // the answer has such a line
    std::string host;      // its host name in lower case; empty when it names none
    std::string whyNot;    // why it names none: an empty value, or no plausible host name
};
// The value of the first such line (key in any ASCII case): a host name as it stands, or the
// host of a URL ("https://www.nic.ru/whois" names www.nic.ru).
RegistrarServerLine registrarServerIn(std::string_view answer);

// The server a regional registry's answer refers an address to, as "ReferralServer:
// whois://host[:port]" (ARIN); other schemes (rwhois) are no WHOIS servers. Port 0 when the
// line names none.
struct ReferredServer {
    std::string host;
    int port = 0;
};
std::optional<ReferredServer> referralServerIn(std::string_view answer);

// An answer Tessaly fetched, as the box shows it: read as UTF-8 when it is valid UTF-8 (as
// today's servers send it), else as GBK; in GBK, with "?" for characters GBK lacks, up to
// the first zero byte, every line ending CR LF (an LF alone becomes CR LF; a CR LF stays).
Text fetchedAnswerText(std::string_view answer);

// The query line for name (a domain in A-labels, or an address) as the server host expects
// it, CR LF at its end: ARIN asks "n + " before an address, Verisign "domain " before a
// domain (a plain name also matches its name servers' records there).
std::string whoisQueryFor(std::string_view host, std::string_view name, bool isAddress);

}  // namespace tessaly
