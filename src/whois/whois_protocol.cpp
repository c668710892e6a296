#include "whois/whois_protocol.h"

#include <utf8proc.h>

#include <array>

#include "base/log.h"
#include "text/ascii.h"
#include "text/codepage.h"
#include "whois/host_names.h"
#include "whois/whois_servers.h"

namespace tessaly {
namespace {

// Under these the registry holds three labels (example.com.cn, example.co.uk). Compared
// byte for byte. Kept on purpose: only the lower-case forms count, so "COM" in
// www.example.COM.cn is an ordinary label and the name is reduced to COM.cn.
constexpr std::array<std::string_view, 5> secondLevelLabels = {"com", "net", "org", "edu", "co"};

bool isSecondLevelLabel(std::string_view label) {
    for (std::string_view candidate : secondLevelLabels) {
        if (sameText(label, candidate)) {
            return true;
        }
    }
    return false;
}

bool isValidUtf8(std::string_view text) {
    const auto* bytes = reinterpret_cast<const utf8proc_uint8_t*>(text.data());
    auto left = static_cast<utf8proc_ssize_t>(text.size());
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

}  // namespace

ReducedDomain reduceDomain(std::string_view typed) {
    ReducedDomain result;
    // Kept on purpose: only "http://" goes (in any case, wherever it stands); an HTTPS
    // prefix, a path, a port or white space stay and end up in the labels.
    result.withoutPrefix = replaceText(typed, "http://", "", /*caseSensitive=*/false);
    result.domain = result.withoutPrefix;
    const TextList labels = splitText(result.domain, ".");
    const std::size_t n = labels.size();
    if (n < 2) {
        return result;  // a bare name, the empty text or a lone dot: nothing to reduce
    }
    result.reducible = true;
    result.topLevel = labels[n - 1];
    if (n >= 3 && isSecondLevelLabel(labels[n - 2])) {
        result.domain = joinTexts(labels[n - 3], ".", labels[n - 2], ".", labels[n - 1]);
    } else {
        result.domain = joinTexts(labels[n - 2], ".", labels[n - 1]);
    }
    return result;
}

std::optional<std::string> typedAddress(std::string_view typed) {
    typed = trimmedBlanks(typed);
    if (typed.size() > 2 && typed.front() == '[' && typed.back() == ']') {
        typed = typed.substr(1, typed.size() - 2);
    }
    if (typed.empty() || typed.size() > 64) {
        return std::nullopt;
    }
    const std::optional<IpAddress> address = parseIpAddress(typed);
    if (!address) {
        return std::nullopt;
    }
    return ipAddressText(*address);
}

LookedUpName lookedUpName(std::string_view typed) {
    const ReducedDomain reduced = reduceDomain(typed);
    LookedUpName name;
    name.typed = Text(typed);
    name.address = typedAddress(reduced.withoutPrefix);
    name.reducible = reduced.reducible;
    name.domain = NameForms::of(reduced.domain);
    if (reduced.reducible) {
        name.topLevel = NameForms::of(reduced.topLevel);
    }
    return name;
}

Text whoisQueryLine(const Text& domain) {
    // Kept on purpose: LF then CR, in that order, not the usual CR LF; the servers asked answer
    // it as it is.
    return joinTexts(domain, charFromCode(10), charFromCode(13));
}

std::string whoisQueryFor(std::string_view host, std::string_view name, bool isAddress) {
    std::string line(name);
    if (const WhoisServerOptions* options = whoisServerOptions(host)) {
        const std::string_view form = isAddress ? options->addressQuery : options->domainQuery;
        const std::size_t mark = form.find("%s");
        if (mark != std::string_view::npos) {
            line = std::string(form.substr(0, mark)) + line + std::string(form.substr(mark + 2));
        }
    }
    return line + "\r\n";
}

Text arrivalText(const Bytes& data) {
    // Kept on purpose: every LF becomes CR LF, also one that a CR precedes already, so an
    // answer with CR LF line ends shows CR CR LF; and a zero byte ends its arrival.
    return replaceText(bytesToText(data), charFromCode(10), "\r\n");
}

void onWhoisDataArrived(const Bytes& data, Text& answerSoFar, OutputBox& outputBox) {
    const Text text = arrivalText(data);
    const bool boxHoldsTheAnswer =
        !answerSoFar.empty() && sameText(outputBox.readText(), answerSoFar);
    answerSoFar += text;
    if (boxHoldsTheAnswer) {
        outputBox.appendText(text);
    } else {
        outputBox.setText("");
        outputBox.appendText(answerSoFar);
    }
    outputBox.caretToStart();
    logLine(LogTopic::whois, "answer: ", data.size(), " bytes arrived, ", answerSoFar.size(),
            " bytes shown so far");
}

bool onClaimedWhoisDataArrived(const Bytes& data, const Text& claimedAs, std::size_t arrivals,
                               Text& answerSoFar, OutputBox& outputBox) {
    const Text now = outputBox.readText();
    const bool ours = arrivals == 0 ? sameText(now, busyText) || sameText(now, claimedAs)
                                    : sameText(now, answerSoFar);
    if (!ours) {
        logLine(LogTopic::whois,
                "a newer write holds the box: this answer is shown no further, and its "
                "connection ends");
        return false;
    }
    const Text text = arrivalText(data);
    if (arrivals == 0) {
        outputBox.setText(text);
    } else {
        outputBox.appendText(text);
    }
    outputBox.caretToStart();
    answerSoFar += text;
    return true;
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

}  // namespace tessaly
