#include "whois/whois_query.h"

#include <array>

#include "base/log.h"
#include "text/codepage.h"
#include "whois/whois_beyond.h"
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
    result.domain = replaceText(typed, "http://", "", /*caseSensitive=*/false);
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

Text whoisQueryLine(const Text& domain) {
    // Kept on purpose: LF then CR, in that order, not the usual CR LF; the servers asked answer
    // it as it is.
    return joinTexts(domain, charFromCode(10), charFromCode(13));
}

void queryWhoisServer(Text& domain, LookupContext& context) {
    const Text typed = replaceText(domain, "http://", "", /*caseSensitive=*/false);
    ReducedDomain reduced = reduceDomain(domain);
    domain = reduced.domain;
    Text host;
    if (!reduced.reducible) {
        logLine(LogTopic::whois, "queryWhoisServer: \"", gbkToUtf8(domain),
                "\" has fewer than two labels; no server can be chosen");
    } else {
        host = whoisServerFor(reduced.topLevel);
        if (host.empty()) {
            logLine(LogTopic::whois, "queryWhoisServer: no server in the table for \"",
                    gbkToUtf8(reduced.topLevel), "\"");
        }
    }
    // An empty host fails, but only after the previous connection has been closed.
    const WhoisConnectionToken connection =
        context.whoisClient.connect(host, context.endpoints.whoisPort, {context.click, {}});
    if (!connection) {
        if (connection.gaveWayToANewerConnect()) {
            return;  // a newer lookup has the client now: this one writes nothing at all
        }
        beyondTheFailedConnect(typed, reduced, host, context);
        return;
    }
    logLine(LogTopic::whois, "queryWhoisServer: asking ", host, ":", context.endpoints.whoisPort,
            " for ", gbkToUtf8(domain));
    context.outputBox.setText(busyText);
    context.whoisAsked = {connection, host, false};
    context.whoisClient.send(connection, whoisQueryLine(domain));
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

}  // namespace tessaly
