#include "whois/whois_protocol.h"

#include <array>
#include <memory>

#include "base/log.h"
#include "text/ascii.h"
#include "text/codepage.h"
#include "text/idna.h"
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

namespace {

// The name the user meant by typed, where it is not the name the first step asked for
// (asTyped.domain): a host or an address other than that one. A name that differs only in the
// case of its ASCII letters is the same name, which the follow-ups look up as it is. Its domain in
// A-labels, which go to servers; its top-level label as the server table keys it (GBK, or the box's
// text).
std::shared_ptr<const LookedUpName> nameMeant(std::string_view typed, const LookedUpName& asTyped) {
    const std::string host = meantHost(typed);
    if (host.empty()) {
        return nullptr;
    }
    auto meant = std::make_shared<LookedUpName>();
    meant->typed = Text(typed);
    if (std::optional<std::string> address = typedAddress(host)) {
        if (address == asTyped.address) {
            return nullptr;
        }
        meant->address = std::move(address);
        meant->domain = NameForms::of(*meant->address);
        return meant;
    }
    const std::optional<std::string> aLabels = utf8ToALabels(host);
    if (!aLabels) {
        return nullptr;
    }
    const ReducedDomain reduced = reduceDomain(*aLabels);
    if (sameIgnoringAsciiCase(utf8ToBoxText(aLabelsToUtf8(reduced.domain)), asTyped.domain.gbk)) {
        return nullptr;  // the name the first step asked for, but for the case of its letters
    }
    meant->reducible = reduced.reducible;
    meant->domain = NameForms::of(reduced.domain);
    if (reduced.reducible) {
        meant->topLevel = NameForms::of(utf8ToBoxText(aLabelsToUtf8(reduced.topLevel)));
    }
    return meant;
}

}  // namespace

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
    name.meant = nameMeant(typed, name);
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

Text arrivalText(std::string_view decoded) {
    // Kept on purpose: every LF becomes CR LF, also one that a CR precedes already, so an
    // answer with CR LF line ends shows CR CR LF.
    return replaceText(decoded, charFromCode(10), "\r\n");
}

namespace {

// The next arrival added to the answer: the box's text of its bytes up to the first zero byte
// (kept on purpose: a zero byte ends its arrival), or of the whole answer again.
AnswerDecoder::Decoded decodeArrival(const Bytes& data, ArrivingAnswer& answer) {
    const Text bytes = bytesToText(data);
    if (!answer.decoder.settled()) {
        answer.arrivals.push_back(bytes.size());
    }
    AnswerDecoder::Decoded decoded = answer.decoder.add(bytes);
    if (decoded.whole && answer.decoder.charset() == "GBK") {
        // Each arrival's LF made CR LF within that arrival, as they were shown: a lead byte
        // at the end of one does not take the LF at the start of the next.
        Text text;
        std::size_t at = 0;
        for (const std::size_t length : answer.arrivals) {
            text += arrivalText(std::string_view(decoded.text).substr(at, length));
            at += length;
        }
        decoded.text = std::move(text);
    } else {
        decoded.text = arrivalText(decoded.text);
    }
    if (answer.decoder.settled()) {
        answer.arrivals = {};
    }
    if (answer.decoder.charset() != answer.charsetTold) {
        answer.charsetTold = answer.decoder.charset();
        logLine(LogTopic::whois, "answer: read as ", answer.decoder.charset(), ": ",
                answer.decoder.why(), decoded.whole ? "; the whole answer is shown again" : "");
    }
    return decoded;
}

// What is added to the answer shown, and whether the box gets the whole of it again.
bool addToShown(const AnswerDecoder::Decoded& decoded, bool first, ArrivingAnswer& answer) {
    if (first || decoded.whole) {
        answer.shown = answer.heading + decoded.text;
        return true;
    }
    answer.shown += decoded.text;
    return false;
}

}  // namespace

void onWhoisDataArrived(const Bytes& data, ArrivingAnswer& answer, OutputBox& outputBox) {
    const AnswerDecoder::Decoded decoded = decodeArrival(data, answer);
    const bool boxHoldsTheAnswer =
        !answer.shown.empty() && sameText(outputBox.readText(), answer.shown);
    const bool whole = addToShown(decoded, false, answer) || !boxHoldsTheAnswer;
    if (whole) {
        outputBox.setText("");
        outputBox.appendText(answer.shown);
    } else {
        outputBox.appendText(decoded.text);
    }
    outputBox.caretToStart();
    logLine(LogTopic::whois, "answer: ", data.size(), " bytes arrived, ", answer.shown.size(),
            " bytes shown so far");
}

bool onClaimedWhoisDataArrived(const Bytes& data, const Text& claimedAs, std::size_t arrivals,
                               ArrivingAnswer& answer, OutputBox& outputBox) {
    const Text now = outputBox.readText();
    const bool ours = arrivals == 0 ? sameText(now, answer.heading + std::string(busyText)) ||
                                          sameText(now, claimedAs)
                                    : sameText(now, answer.shown);
    if (!ours) {
        logLine(LogTopic::whois,
                "a newer write holds the box: this answer is shown no further, and its "
                "connection ends");
        return false;
    }
    const AnswerDecoder::Decoded decoded = decodeArrival(data, answer);
    if (addToShown(decoded, arrivals == 0, answer)) {
        outputBox.setText(answer.shown);
    } else {
        outputBox.appendText(decoded.text);
    }
    outputBox.caretToStart();
    return true;
}

void onWhoisAnswerEnded(ArrivingAnswer& answer, const std::optional<Text>& claimedAs,
                        OutputBox& outputBox) {
    const Text cut = answer.decoder.finish();  // empty where nothing arrived
    if (cut.empty()) {
        return;
    }
    logLine(LogTopic::whois, "answer: it ends inside a character; ", cut.size(),
            " bytes of it are shown as \"?\"");
    if (claimedAs && !sameText(outputBox.readText(), answer.shown)) {
        return;  // another's write holds the box
    }
    const bool boxHoldsTheAnswer = sameText(outputBox.readText(), answer.shown);
    answer.shown += cut;
    if (boxHoldsTheAnswer) {
        outputBox.appendText(cut);
    } else {
        outputBox.setText("");
        outputBox.appendText(answer.shown);
    }
    outputBox.caretToStart();
}

Text fetchedAnswerText(std::string_view answer, std::string_view serverCharset) {
    answer = answer.substr(0, answer.find('\0'));
    std::string why;
    const Text text = answerText(answer, serverCharset, &why);
    logLine(LogTopic::whois, "further: the answer is read as ", why);
    Text out;
    out.reserve(text.size() + text.size() / 32);
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) {
            out += '\r';
        }
        out += text[i];
    }
    return out;
}

}  // namespace tessaly
