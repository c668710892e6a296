// Every reader of a WHOIS server's answer, in one place: whether an answer refuses (the server
// holds no record of the domain, or serves no such top-level domain), which registrar server
// a thin answer names, which server IANA names in its answer, and where ARIN's answer refers
// an address to. Each reads the answer's "Key: value" lines with the one reader of them here.
// Pure functions of the bytes they are given, each linear in them.
#pragma once

#include <optional>
#include <string>
#include <string_view>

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

// The WHOIS server that an answer of IANA's names: the value of its first "refer:" line or,
// when it has none, of its first "whois:" line (key in any ASCII case, value without the
// blanks around it; a line with an empty value counts as none). In lower case, without a
// final dot; nullopt when no such line names a plausible host name.
std::optional<std::string> ianaNamedServer(std::string_view answer);

// ARIN's referral of an address to another registry's WHOIS server: "ReferralServer:
// whois://host[:port]". Other schemes (rwhois) are no WHOIS servers. Port 0 when the line
// names none.
struct ArinReferral {
    std::string host;
    int port = 0;
};
std::optional<ArinReferral> arinReferralIn(std::string_view answer);

}  // namespace tessaly
