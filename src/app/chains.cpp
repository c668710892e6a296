#include "app/chains.h"

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "base/log.h"
#include "net/connect_ahead.h"
#include "net/request.h"
#include "text/codepage.h"
#include "trace/trace_native.h"
#include "trace/trace_services.h"
#include "whois/follow_up.h"
#include "whois/web_whois.h"
#include "whois/whois_query.h"

namespace tessaly {
namespace {

// Constant data only: a worker may still run a chain while the program ends, so nothing
// here has a destructor.
constexpr std::array whoisSteps{
    ChainStep{"queryWhoisServer", queryWhoisServer},
    ChainStep{"webWhoisServiceA", webWhoisServiceA, boxHoldsUnknown,
              &WebServices::webWhoisServiceA},
    ChainStep{"webWhoisServiceB", webWhoisServiceB, boxHoldsUnknown,
              &WebServices::webWhoisServiceB},
    ChainStep{"followWhoisAnswer", followWhoisAnswer, boxHoldsAnything},
};
constexpr std::array traceSteps{
    ChainStep{"traceServiceA", traceServiceA, boxHoldsUnknown, &WebServices::traceServiceA},
    ChainStep{"traceServiceB", traceServiceB, boxHoldsUnknown, &WebServices::traceServiceB},
    ChainStep{"traceServiceC", traceServiceC, boxHoldsUnknown, &WebServices::traceServiceC},
    ChainStep{"traceServiceD", traceServiceD, boxHoldsUnknown, &WebServices::traceServiceD},
    ChainStep{"traceNative", traceNative, boxHoldsNoTrace},
};
constexpr LookupChain whois{"whois", false, whoisSteps};
constexpr LookupChain trace{"digtrace", true, traceSteps};

}  // namespace

namespace {

// The start of the box for the diagnostics, line ends made visible.
std::string preview(std::string_view box) {
    constexpr std::size_t shown = 40;
    std::string out = "\"";
    for (char c : boxTextToUtf8(box.substr(0, shown))) {
        out += c == '\r' ? std::string("\\r") : c == '\n' ? std::string("\\n") : std::string(1, c);
    }
    out += box.size() > shown ? "\"..." : "\"";
    return out;
}

// Whether step i runs: the first always, a later one when its test passes on a fresh read of
// the box, which it is then handed as the box at its test.
bool stepRuns(const LookupChain& chain, std::size_t i, LookupContext& context) {
    const ChainStep& step = chain.steps[i];
    if (i == 0) {
        logLine(LogTopic::chain, chain.name, ": ", step.name, " runs");
        return true;
    }
    Text box = context.outputBox.readText();
    if (!step.runsWhen(box)) {
        logLine(LogTopic::chain, chain.name, ": ", step.name, " skipped: the box holds ",
                preview(box), " (", box.size(), " bytes)");
        return false;
    }
    logLine(LogTopic::chain, chain.name, ": ", step.name, " runs: the box holds ", preview(box));
    context.boxAtTest = std::move(box);
    return true;
}

// Connections to the hosts of these web steps, made at once.
std::unique_ptr<ConnectAhead> connectAhead(std::span<const ChainStep> steps,
                                           const LookupContext& context) {
    std::vector<std::string> urls;
    for (const ChainStep& step : steps) {
        if (step.asks != nullptr) {
            urls.push_back(urlWireForm((context.endpoints.*step.asks).url()));
        }
    }
    return std::make_unique<ConnectAhead>(urls, context.bounds.request);
}

}  // namespace

bool boxHoldsUnknown(std::string_view box) {
    return sameText(box, unknownText);
}

bool boxHoldsAnything(std::string_view) {
    return true;
}

bool boxHoldsNoTrace(std::string_view box) {
    return sameText(box, unknownText) ||
           (box.size() == traceServiceDPrefix.size() + unknownText.size() &&
            box.starts_with(traceServiceDPrefix) && box.ends_with(unknownText));
}

const LookupChain& whoisChain() {
    return whois;
}

const LookupChain& traceChain() {
    return trace;
}

void runChain(const LookupChain& chain, DomainBox& domainBox, LookupContext& context) {
    Text domain = domainBox.readText();
    logLine(LogTopic::chain, chain.name, ": domain box holds ", domain.size(), " bytes");
    if (chain.writesBusyTextFirst) {
        context.outputBox.setText(busyText);
    }
    std::size_t lastWebStep = 0;
    for (std::size_t i = 0; i < chain.steps.size(); ++i) {
        lastWebStep = chain.steps[i].asks != nullptr ? i : lastWebStep;
    }
    // Made when the first web step is to run, to the hosts of the web steps after it: that
    // step connects at that moment anyway, so it connects itself, as it always did. A chain
    // whose web steps all give way to its test connects to none of their hosts.
    std::unique_ptr<ConnectAhead> connections;
    // The test before every later step is made whether or not the step before it ran,
    // and it sees the last write of any thread.
    for (std::size_t i = 0; i < chain.steps.size(); ++i) {
        const ChainStep& step = chain.steps[i];
        if (stepRuns(chain, i, context)) {
            if (step.asks != nullptr && !connections) {
                connections = connectAhead(chain.steps.subspan(i + 1), context);
                context.connections = connections.get();
            }
            step.run(domain, context);
        }
        if (i == lastWebStep && connections) {
            context.connections = nullptr;
            connections.reset();
        }
    }
    logLine(LogTopic::chain, chain.name, ": ended");
}

}  // namespace tessaly
