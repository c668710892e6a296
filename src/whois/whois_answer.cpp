#include "whois/whois_answer.h"

#include <utf8proc.h>

#include <array>

#include "text/ascii.h"
#include "text/codepage.h"
#include "whois/refusal_phrases.h"
#include "whois/whois_referral.h"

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

// How some servers want a query: a prefix before the name.
struct QueryForm {
    std::string_view host;
    bool forAddress;
    std::string_view prefix;
};
constexpr std::array<QueryForm, 2> queryForms{{
    {"whois.arin.net", true, "n + "},
    {"whois.verisign-grs.com", false, "domain "},
}};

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

// The answer line by line, without the line ends.
class Lines {
public:
    explicit Lines(std::string_view text) : rest_(text) {}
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
        Lines copy = *this;
        std::string_view line;
        return copy.next(line) ? line : std::string_view();
    }

private:
    std::string_view rest_;
    bool done_ = false;
};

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

// A line split at its first colon; no key when there is none.
struct KeyValue {
    std::string_view key, value;
    bool hasKey = false;
};
KeyValue splitLine(std::string_view line) {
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

bool isValidUtf8(std::string_view text) {
    const auto* bytes = reinterpret_cast<const utf8proc_uint8_t*>(text.data());
    utf8proc_ssize_t left = static_cast<utf8proc_ssize_t>(text.size());
    while (left > 0) {
        utf8proc_int32_t codePoint = 0;
        const utf8proc_ssize_t n = utf8proc_iterate(bytes, left, &codePoint);
        if (n <= 0) {
            return false;
        }
        bytes += n;
        left -= n;
    }
    return true;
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

}  // namespace

bool holdsRegistrationData(std::string_view answer) {
    Lines lines(answer);
    std::string_view line;
    while (lines.next(line)) {
        const KeyValue kv = splitLine(line);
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
    Lines lines(answer);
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
    Lines lines(answer);
    std::string_view line;
    while (lines.next(line)) {
        const KeyValue kv = splitLine(line);
        if (!kv.hasKey || !sameIgnoringAsciiCase(kv.key, "registrar whois server")) {
            continue;
        }
        found.present = true;
        if (kv.value.empty()) {
            found.whyNot = "its value is empty";
            return found;
        }
        std::string_view host = hostOf(kv.value);
        if (!isPlausibleHostName(host)) {
            found.whyNot = quoted(kv.value.substr(0, 80)) + " names no host";
            return found;
        }
        if (host.back() == '.') {
            host.remove_suffix(1);
        }
        found.host = asciiLowered(host);
        return found;
    }
    return found;
}

std::optional<ReferredServer> referralServerIn(std::string_view answer) {
    Lines lines(answer);
    std::string_view line;
    while (lines.next(line)) {
        const KeyValue kv = splitLine(line);
        if (!kv.hasKey || !sameIgnoringAsciiCase(kv.key, "referralserver")) {
            continue;
        }
        // The key's colon comes first, so the value is the whole URL.
        std::string_view value = kv.value;
        if (value.size() < 8 || !sameIgnoringAsciiCase(value.substr(0, 8), "whois://")) {
            continue;  // rwhois:// and others are not asked
        }
        value.remove_prefix(8);
        value = value.substr(0, value.find_first_of("/?# "));
        ReferredServer server;
        const std::size_t colon = value.find(':');
        if (colon != std::string_view::npos) {
            int port = 0;
            for (char c : value.substr(colon + 1)) {
                if (c < '0' || c > '9' || port > 6553) {
                    port = -1;
                    break;
                }
                port = port * 10 + (c - '0');
            }
            if (port < 1 || port > 65535) {
                continue;
            }
            server.port = port;
            value = value.substr(0, colon);
        }
        if (!isPlausibleHostName(value)) {
            continue;
        }
        if (value.back() == '.') {
            value.remove_suffix(1);
        }
        server.host = asciiLowered(value);
        return server;
    }
    return std::nullopt;
}

Text fetchedAnswerText(std::string_view answer) {
    answer = answer.substr(0, answer.find('\0'));
    const Text gbk = isValidUtf8(answer) ? utf8ToGbk(answer) : Text(answer);
    Text out;
    out.reserve(gbk.size() + gbk.size() / 32);
    for (std::size_t i = 0; i < gbk.size(); ++i) {
        if (gbk[i] == '\n' && (i == 0 || gbk[i - 1] != '\r')) {
            out += '\r';
        }
        out += gbk[i];
    }
    return out;
}

std::string whoisQueryFor(std::string_view host, std::string_view name, bool isAddress) {
    for (const QueryForm& form : queryForms) {
        if (form.forAddress == isAddress && sameIgnoringAsciiCase(host, form.host)) {
            return std::string(form.prefix) + std::string(name) + "\r\n";
        }
    }
    return std::string(name) + "\r\n";
}

}  // namespace tessaly
