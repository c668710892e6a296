#include "whois/whois_answer.h"

#include <array>

#include "text/ascii.h"
#include "whois/host_names.h"
#include "whois/refusal_phrases.h"

namespace tessaly {
namespace {

// The keys of the parts of a registration, lower case: a line with one of them and a value is
// registration data. "domain" alone is left out, as some servers echo the question under it
// in a refusal ("Domain: example.de" before "Status: free").
constexpr std::array<std::string_view, 18> registrationKeys{
    "domain name",
    "registry domain id",
    "registrar",
    "sponsoring registrar",
    "registrar iana id",
    "registrant",
    "registrant name",
    "registrant organization",
    "holder",
    "creation date",
    "created",
    "registered on",
    "registration time",
    "registry expiry date",
    "expiration date",
    "expiry date",
    "name server",
    "nserver",
};

// How much of each of the first lines is read for a refusal phrase.
constexpr std::size_t refusalLineBytes = 1024;

// Whether line holds phrase in any ASCII case. Lines are short and phrases few, so the
// plain scan is linear in the line for each phrase.
bool holdsIgnoringCase(std::string_view line, std::string_view phrase) {
    if (phrase.empty() || line.size() < phrase.size()) {
        return false;
    }
    const std::string lowerPhrase = asciiLowered(phrase);
    for (std::size_t i = 0; i + phrase.size() <= line.size(); ++i) {
        if (asciiLower(line[i]) == lowerPhrase[0] &&
            sameIgnoringAsciiCase(line.substr(i, phrase.size()), lowerPhrase)) {
            return true;
        }
    }
    return false;
}

// An answer read line by line, without the line ends.
class AnswerLines {
public:
    explicit AnswerLines(std::string_view text) : rest_(text) {}
    bool next(std::string_view& line) {
        if (done_) {
            return false;
        }
        const std::size_t end = rest_.find('\n');
        line = rest_.substr(0, end);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        if (end == std::string_view::npos) {
            done_ = true;
        } else {
            rest_.remove_prefix(end + 1);
        }
        return true;
    }
    // The next line without taking it (empty at the end).
    std::string_view peek() const {
        AnswerLines copy = *this;
        std::string_view line;
        return copy.next(line) ? line : std::string_view();
    }

private:
    std::string_view rest_;
    bool done_ = false;
};

// A "Key: value" line, split at its first colon, key and value without the blanks around
// them; no key when the line has no colon or nothing before it.
struct KeyValue {
    std::string_view key, value;
    bool hasKey = false;
};
KeyValue keyValueOf(std::string_view line) {
    KeyValue kv;
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) {
        return kv;
    }
    kv.key = trimmedBlanks(line.substr(0, colon));
    kv.value = trimmedBlanks(line.substr(colon + 1));
    kv.hasKey = !kv.key.empty();
    return kv;
}

// The value of the first line whose key is key (in any ASCII case) and whose value is not
// empty.
std::optional<std::string_view> firstValueOf(std::string_view answer, std::string_view key) {
    AnswerLines lines(answer);
    std::string_view line;
    while (lines.next(line)) {
        const KeyValue kv = keyValueOf(line);
        if (kv.hasKey && !kv.value.empty() && sameIgnoringAsciiCase(kv.key, key)) {
            return kv.value;
        }
    }
    return std::nullopt;
}

// A host name as an answer names it, in lower case without its final dot; nullopt when it is
// no plausible host name.
std::optional<std::string> hostNamed(std::string_view name) {
    if (!isPlausibleHostName(name)) {
        return std::nullopt;
    }
    if (name.back() == '.') {
        name.remove_suffix(1);
    }
    return asciiLowered(name);
}

// The text in double quotes. (Built by appending: GCC 12 warns, wrongly, of overlapping
// copies in "\"" + std::string(text) at -O3.)
std::string quoted(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    out += '"';
    out += text;
    out += '"';
    return out;
}

std::size_t indentOf(std::string_view line) {
    std::size_t n = 0;
    while (n < line.size() && (line[n] == ' ' || line[n] == '\t')) {
        ++n;
    }
    return n;
}

bool isRegistrationKey(std::string_view key) {
    if (key.size() > 32) {
        return false;
    }
    for (std::string_view candidate : registrationKeys) {
        if (sameIgnoringAsciiCase(key, candidate)) {
            return true;
        }
    }
    return false;
}

// The host of a URL ("scheme://host[:port][/...]"), or the value as it stands.
std::string_view hostOf(std::string_view value) {
    const std::size_t scheme = value.find("://");
    if (scheme != std::string_view::npos) {
        value.remove_prefix(scheme + 3);
        const std::size_t end = value.find_first_of("/:?#");
        value = value.substr(0, end);
    }
    return value;
}

// The port after the colon of "host:port", 1 to 65535; nullopt for anything else.
std::optional<int> portNumber(std::string_view digits) {
    int port = 0;
    for (char c : digits) {
        if (c < '0' || c > '9' || port > 6553) {
            return std::nullopt;
        }
        port = port * 10 + (c - '0');
    }
    if (port < 1 || port > 65535) {
        return std::nullopt;
    }
    return port;
}

// ARIN's referral in the value of a "ReferralServer:" line; nullopt for another scheme or a
// host or port that is none.
std::optional<ArinReferral> arinReferralOf(std::string_view value) {
    // The key's colon comes first, so the value is the whole URL.
    if (value.size() < 8 || !sameIgnoringAsciiCase(value.substr(0, 8), "whois://")) {
        return std::nullopt;  // rwhois:// and others are not asked
    }
    value.remove_prefix(8);
    value = value.substr(0, value.find_first_of("/?# "));
    ArinReferral referral;
    const std::size_t colon = value.find(':');
    if (colon != std::string_view::npos) {
        const std::optional<int> port = portNumber(value.substr(colon + 1));
        if (!port) {
            return std::nullopt;
        }
        referral.port = *port;
        value = value.substr(0, colon);
    }
    const std::optional<std::string> host = hostNamed(value);
    if (!host) {
        return std::nullopt;
    }
    referral.host = *host;
    return referral;
}

}  // namespace

bool holdsRegistrationData(std::string_view answer) {
    AnswerLines lines(answer);
    std::string_view line;
    while (lines.next(line)) {
        const KeyValue kv = keyValueOf(line);
        if (!kv.hasKey || !isRegistrationKey(kv.key)) {
            continue;
        }
        if (!kv.value.empty()) {
            return true;
        }
        // Nominet's layout: the key alone, its value indented on the next line.
        const std::string_view next = lines.peek();
        if (!trimmedBlanks(next).empty() && indentOf(next) > indentOf(line)) {
            return true;
        }
    }
    return false;
}

std::optional<std::string> refusalIn(std::string_view answer) {
    if (trimmedBlanks(answer).find_first_not_of("\r\n \t") == std::string_view::npos) {
        return "no text at all";
    }
    if (holdsRegistrationData(answer)) {
        return std::nullopt;
    }
    AnswerLines lines(answer);
    std::string_view line;
    for (int read = 0; read < refusalLines && lines.next(line);) {
        if (trimmedBlanks(line).empty()) {
            continue;
        }
        ++read;
        // A refusal says so near the start of its line; the rest of a long line is not read,
        // so that the scan stays linear in what is read.
        line = line.substr(0, refusalLineBytes);
        for (std::string_view phrase : refusalPhrases) {
            if (holdsIgnoringCase(line, phrase)) {
                return quoted(phrase);
            }
        }
    }
    return std::nullopt;
}

RegistrarServerLine registrarServerIn(std::string_view answer) {
    RegistrarServerLine found;
    AnswerLines lines(answer);
    std::string_view line;
    while (lines.next(line)) {
        const KeyValue kv = keyValueOf(line);
        if (!kv.hasKey || !sameIgnoringAsciiCase(kv.key, "registrar whois server")) {
            continue;
        }
        found.present = true;
        if (kv.value.empty()) {
            found.whyNot = "its value is empty";
            return found;
        }
        const std::optional<std::string> host = hostNamed(hostOf(kv.value));
        if (!host) {
            found.whyNot = quoted(kv.value.substr(0, 80)) + " names no host";
            return found;
        }
        found.host = *host;
        return found;
    }
    return found;
}

std::optional<std::string> ianaNamedServer(std::string_view answer) {
    std::optional<std::string_view> value = firstValueOf(answer, "refer");
    if (!value) {
        value = firstValueOf(answer, "whois");
    }
    return value ? hostNamed(*value) : std::nullopt;
}

std::optional<ArinReferral> arinReferralIn(std::string_view answer) {
    AnswerLines lines(answer);
    std::string_view line;
    while (lines.next(line)) {
        const KeyValue kv = keyValueOf(line);
        if (!kv.hasKey || !sameIgnoringAsciiCase(kv.key, "referralserver")) {
            continue;
        }
        if (std::optional<ArinReferral> referral = arinReferralOf(kv.value)) {
            return referral;
        }
    }
    return std::nullopt;
}

}  // namespace tessaly
