// The four trace services against loopback servers: each case file under data/trace holds
// the domain, the replies served, the requests expected byte for byte and the text the
// output box must end with. Failures of the request and the whole chain follow in code.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/chains.h"
#include "base/version.h"
#include "net/request.h"
#include "support/case_exchange.h"
#include "support/case_file.h"
#include "support/costly_pages.h"
#include "support/http_server.h"
#include "support/loopback_endpoints.h"
#include "support/memory_ports.h"
#include "support/recording_log.h"
#include "text/strip_tags.h"
#include "trace/pause.h"
#include "trace/trace_services.h"

namespace tessaly {
namespace {

using testing::CannedReply;
using testing::CaseFile;
using testing::HttpServer;
using testing::MemoryDomainBox;
using testing::MemoryOutputBox;
using testing::RecordedRequest;
using testing::RefusingPort;
using testing::TestCertificates;
using Fault = CannedReply::Fault;

// Service D writes this prefix ahead of its text both when it fails and when it succeeds, so the
// expectations below build D's output on it.
const std::string prefixD = "Loading root server list (static data):";

// The trace chain never touches the TCP client.
using NoWhoisLine = testing::UnreachableWhoisLine;

// Trace service A on a TLS server, B to D sharing one plain server (they differ by path).
struct TraceServers {
    // Calls initRequests before any step runs; the refused-connection test builds no TraceServers
    // and calls it itself.
    TraceServers() { initRequests(); }

    // Every service origin starts at the plain server; only service A is moved to the TLS server,
    // so B, C and D all reach the plain server and differ only by path.
    Endpoints endpoints() const {
        Endpoints e = testing::endpointsAt(plain.origin());
        e.traceServiceA.origin = serviceA.origin();
        return e;
    }
    // Requests that trust service A's certificate.
    static Bounds bounds(long totalTimeoutMs = 5'000) {
        // The 2 s connect limit and the total limit both apply to every request a step makes; the
        // failure test passes 300 ms so that "never answers" fails quickly even over D's twelve
        // requests.
        Bounds b;
        b.request.caFile = TestCertificates::trusted().caFile();
        b.request.connectTimeoutMs = 2'000;
        b.request.totalTimeoutMs = totalTimeoutMs;
        return b;
    }

    // Served with the trusted certificate, which bounds() also names as the CA file, so service
    // A's TLS requests succeed against it.
    HttpServer serviceA{TestCertificates::trusted().server()};
    HttpServer plain;
};

// Pairs a step with the server that gets its requests: onTls selects serviceA, otherwise plain.
struct Service {
    LookupStep step;
    bool onTls;
};

// Maps the case file's "service" value to its step; any other value throws, which fails that case
// instead of testing nothing.
Service serviceNamed(const std::string& name) {
    if (name == "A")
        return {traceServiceA, true};
    if (name == "B")
        return {traceServiceB, false};
    if (name == "C")
        return {traceServiceC, false};
    if (name == "D")
        return {traceServiceD, false};
    throw std::runtime_error("unknown service " + name);
}

class TraceCase : public ::testing::TestWithParam<std::string> {};

TEST_P(TraceCase, RequestsAndWrittenText) {
    const CaseFile file = testing::readCaseFile(GetParam());
    // Kept alive until the end of the case, so its scope covers every request the step makes.
    const testing::ForgetCookies cookiesOfThisCaseOnly;
    TraceServers servers;
    const Service service = serviceNamed(testing::clientValue(file, "service"));
    HttpServer& server = service.onTls ? servers.serviceA : servers.plain;
    const Endpoints endpoints = servers.endpoints();
    // Placeholders filled in both the reply script and the expected requests; HOST comes from the
    // server the service uses, so A's cases expect the TLS server's host header.
    const testing::CaseVariables variables = {
        {"HOST", server.hostHeader()},
        {"VERSION", std::string(tessalyVersion)},
        {"RESOLVER", endpoints.traceResolver},
        {"VIEWSTATE", std::string(traceServiceDFormViewState)},
        {"EVENTVALIDATION", std::string(traceServiceDFormEventValidation)},
    };
    server.setScript(testing::replyScriptOf(file, variables));
    const std::vector<std::string> expected = testing::expectedRequestsOf(file, variables);

    // The domain is copied from the typed value so that the step's argument can be compared with
    // it afterwards.
    const Text typed = testing::clientValue(file, "domain");
    Text domain = typed;
    // Starts holding busyText; the constructor's text is not logged, so the log holds only what
    // the step writes.
    MemoryOutputBox box(busyText);
    NoWhoisLine whois;
    const Bounds bounds = TraceServers::bounds();
    LookupContext context{
        .outputBox = box, .whoisLine = whois, .endpoints = endpoints, .bounds = bounds};
    service.step(domain, context);

    const std::vector<RecordedRequest> requests = server.requests();
    // Asserted rather than expected, so that the loop below never indexes past the end of
    // expected.
    ASSERT_EQ(requests.size(), expected.size()) << file.path;
    for (std::size_t i = 0; i < requests.size(); ++i) {
        EXPECT_EQ(requests[i].raw(), expected[i]) << file.path << ", request " << i + 1;
    }
    EXPECT_EQ(box.readText(), testing::expectedOutputOf(file)) << file.path;
    const auto log = box.log();
    // Exactly one "set": the step replaces the box text in one write rather than building it up.
    ASSERT_EQ(log.size(), 1u) << file.path << ": the step writes once";
    EXPECT_EQ(log[0].first, "set");
    EXPECT_EQ(domain, typed) << "the step leaves the domain alone";
    // The trace steps must not reach the WHOIS line at all.
    EXPECT_EQ(whois.calls(), 0);
}

// One case per file found under data/trace, named by caseTestName.
INSTANTIATE_TEST_SUITE_P(Files, TraceCase,
                         ::testing::ValuesIn(testing::listCaseFiles(TESSALY_TEST_DATA "/trace")),
                         testing::caseTestName<::testing::TestParamInfo<std::string>>);

// A failed request hands the step an empty body: A to C write 未知, D retries five times
// and writes the prefix followed by 未知.
TEST(TraceServiceFailures, EveryFailedRequestGivesTheFailureText) {
    // Each fault is served as every reply; the huge body is one byte over the default cap, so it
    // fails only because of the cap.
    struct Failure {
        const char* name;
        CannedReply reply;
    } failures[] = {
        {"never answers", CannedReply::failing(Fault::neverAnswer)},
        {"closes early", CannedReply::failing(Fault::closeEarly)},
        {"body over the cap", CannedReply::huge(RequestPolicy{}.maxBodyBytes + 1)},
        {"redirect loop", CannedReply::failing(Fault::redirectLoop)},
    };
    // Requests each step is expected to send on a failing server: one each for A to C, twelve in
    // total for D with its retries.
    const struct {
        const char* name;
        LookupStep step;
        std::size_t requests;
        Text written;
    } services[] = {
        {"A", traceServiceA, 1, Text(unknownText)},
        {"B", traceServiceB, 1, Text(unknownText)},
        {"C", traceServiceC, 1, Text(unknownText)},
        {"D", traceServiceD, 12, prefixD + Text(unknownText)},
    };
    // Fresh servers for each pair, so request counts start at zero and no script carries over.
    for (const auto& failure : failures) {
        for (const auto& service : services) {
            TraceServers servers;
            // Both servers get the fallback, so whichever server the step reaches serves the
            // failure.
            servers.serviceA.setFallback(failure.reply);
            servers.plain.setFallback(failure.reply);
            const Endpoints endpoints = servers.endpoints();
            const Bounds bounds = TraceServers::bounds(300);
            MemoryOutputBox box(busyText);
            NoWhoisLine whois;
            LookupContext context{
                .outputBox = box, .whoisLine = whois, .endpoints = endpoints, .bounds = bounds};
            Text domain = "example.com";
            service.step(domain, context);
            EXPECT_EQ(box.readText(), service.written) << service.name << ": " << failure.name;
            EXPECT_EQ(box.log().size(), 1u) << service.name << ": " << failure.name;
            // Counts on the server the step targets: A on the TLS server, the others on the plain
            // one.
            const std::size_t asked = service.step == traceServiceA
                                          ? servers.serviceA.requestCount()
                                          : servers.plain.requestCount();
            // A redirect loop makes six requests of each one the step sends.
            const std::size_t perRequest = failure.reply.fault == Fault::redirectLoop ? 6 : 1;
            // For example, D under a redirect loop is expected to make 12 × 6 = 72 requests, and A
            // under "closes early" 12 × 0 + 1 = 1.
            EXPECT_EQ(asked, service.requests * perRequest) << service.name << ": " << failure.name;
        }
    }
}

TEST(TraceServiceFailures, RefusedConnectionsAndUntrustedCertificate) {
    // B to D point at a port that refuses connections; A points at a server whose certificate is
    // not signed by the trusted CA file set below.
    RefusingPort refusing;
    const std::string dead = "http://127.0.0.1:" + std::to_string(refusing.port());
    HttpServer stranger(TestCertificates::untrusted().server(), {CannedReply::ok("{}")});
    Endpoints endpoints = testing::endpointsAt(dead);
    endpoints.traceServiceA.origin = stranger.origin();
    Bounds bounds;
    bounds.request.caFile = TestCertificates::trusted().caFile();
    // No TraceServers here, so initRequests is called directly.
    initRequests();

    MemoryOutputBox box(busyText);
    NoWhoisLine whois;
    LookupContext context{
        .outputBox = box, .whoisLine = whois, .endpoints = endpoints, .bounds = bounds};
    Text domain = "example.com";
    // The same box and domain serve all steps; each step overwrites the box, so the check follows
    // each call.
    for (LookupStep step : {traceServiceA, traceServiceB, traceServiceC}) {
        step(domain, context);
        EXPECT_EQ(box.readText(), unknownText);
    }
    traceServiceD(domain, context);
    EXPECT_EQ(box.readText(), prefixD + Text(unknownText));
    // The untrusted certificate is expected to stop service A before any HTTP request reaches the
    // server.
    EXPECT_EQ(stranger.requestCount(), 0u);
}

// ---- the whole trace chain ----------------------------------------------------------

const std::string goodA = R"({"info": "\nA trace\n"})";
// Replies for the chain: goodA carries an info field, goodB has B's start marker and "</pre>" end,
// noMarker matches no service, pageD supplies a __VIEWSTATE of "vs", and goodD sits between D's
// markers.
const std::string goodB = "hostnames.focus();\n<b>B</b> trace\n</pre>";
const std::string noMarker = "<html>nothing here</html>";
const std::string pageD = R"(<input name="__VIEWSTATE" id="__VIEWSTATE" value="vs" />)";
const std::string goodD = "(static data):<br/>D trace<br/>Trace DNS Delegation";

// The output log of one chain run with the requests each server recorded.
struct ChainRun {
    std::vector<std::pair<std::string, Text>> log;
    std::vector<RecordedRequest> serviceA;
    std::vector<RecordedRequest> plain;
};

// Service A gets a single reply; the plain script is served in order to B, C and D as the chain
// reaches them.
ChainRun runTraceChain(const std::string& replyA, std::vector<CannedReply> plainScript) {
    TraceServers servers;
    servers.serviceA.setScript({CannedReply::ok(replyA)});
    servers.plain.setScript(std::move(plainScript));
    const Endpoints endpoints = servers.endpoints();
    const Bounds bounds = TraceServers::bounds();
    MemoryDomainBox domainBox("example.com");
    MemoryOutputBox box;
    NoWhoisLine whois;
    LookupContext context{
        .outputBox = box, .whoisLine = whois, .endpoints = endpoints, .bounds = bounds};
    // The chain reads the domain from the domain box; the output box starts empty, so the busy
    // text appears in the log as the chain's own first write.
    runDigTrace(domainBox, context);
    return {box.log(), servers.serviceA.requests(), servers.plain.requests()};
}

using Log = std::vector<std::pair<std::string, Text>>;

TEST(TraceChain, FirstServiceSucceedsAndNothingElseIsAsked) {
    const ChainRun run = runTraceChain(goodA, {});
    // The info "\nA trace\n" is written as "A trace\r\n": the leading newline goes and line ends
    // become CRLF.
    EXPECT_EQ(run.log, (Log{{"set", Text(busyText)}, {"set", "A trace\r\n"}}));
    EXPECT_EQ(run.serviceA.size(), 1u);
    EXPECT_TRUE(run.plain.empty());
}

TEST(TraceChain, FirstServiceFailsAndTheSecondSucceeds) {
    // A's reply lacks its marker, so A writes unknownText and the chain goes on to B, whose single
    // GET succeeds.
    const ChainRun run = runTraceChain(noMarker, {CannedReply::ok(goodB)});
    EXPECT_EQ(run.log,
              (Log{{"set", Text(busyText)}, {"set", Text(unknownText)}, {"set", "B trace\r\n"}}));
    ASSERT_EQ(run.plain.size(), 1u);
    EXPECT_EQ(run.plain[0].method, "GET");
}

TEST(TraceChain, FirstThreeFailAndTheFourthRuns) {
    const ChainRun run =
        runTraceChain(noMarker, {CannedReply::ok(noMarker), CannedReply::ok(noMarker),
                                 CannedReply::ok(pageD), CannedReply::ok(goodD)});
    EXPECT_EQ(run.log, (Log{{"set", Text(busyText)},
                            {"set", Text(unknownText)},
                            {"set", Text(unknownText)},
                            {"set", Text(unknownText)},
                            {"set", prefixD + "\r\nD trace\r\n"}}));
    // Plain requests in order: B's GET, C's dig.php, D's page fetch, then D's postback.
    ASSERT_EQ(run.plain.size(), 4u);
    EXPECT_EQ(run.plain[1].target, "/services/dig.php");
    EXPECT_EQ(run.plain[2].target, "/lookup-dg.aspx");
    // The postback body carries the view state that D read from pageD.
    EXPECT_NE(run.plain[3].body.find("&__VIEWSTATE=vs&"), std::string::npos);
}

// A trace page too costly to strip of its tags: service B fails as when its service fails,
// says why, and the chain goes on to services C and D.
TEST(TraceChain, PageTooCostlyToStripFailsServiceB) {
    // Records diagnostics while the chain runs, so the reason B gives can be checked below.
    testing::RecordingLog diagnostics;
    // 2 << 20 is 2,097,152, passed to retaggedRuns to make the text after B's marker too costly to
    // strip.
    const std::string costly = "hostnames.focus" + testing::retaggedRuns(2 << 20) + "</pre>";
    const ChainRun run =
        runTraceChain(noMarker, {CannedReply::ok(costly), CannedReply::ok(noMarker),
                                 CannedReply::ok(pageD), CannedReply::ok(goodD)});
    EXPECT_EQ(run.log, (Log{{"set", Text(busyText)},
                            {"set", Text(unknownText)},
                            {"set", Text(unknownText)},
                            {"set", Text(unknownText)},
                            {"set", prefixD + "\r\nD trace\r\n"}}));
    ASSERT_EQ(run.plain.size(), 4u);
    EXPECT_EQ(run.plain[0].method, "GET");
    EXPECT_EQ(run.plain[1].target, "/services/dig.php");
    EXPECT_EQ(run.plain[2].target, "/lookup-dg.aspx");
    // Passes if any line of the trace topic comes from traceServiceB and names the cost.
    bool said = false;
    for (const std::string& line : diagnostics.lines(LogTopic::trace)) {
        said = said || (line.starts_with("traceServiceB:") &&
                        line.find("too costly to strip") != std::string::npos);
    }
    EXPECT_TRUE(said);
}

// The run of open "<"s before repeated tags that once took hours to strip: service B writes
// what the literal deletions leave, the open "<"s.
TEST(TraceServiceReplies, ServiceBStripsAnOpenRunOfOneMebibyte) {
    // openRun(1 << 20) yields (1 << 20) / 4 = 262,144 open "<" characters as B's result.
    EXPECT_EQ(traceServiceBResult("hostnames.focus" + testing::openRun(1 << 20) + "</pre>"),
              std::string((1 << 20) / 4, '<'));
}

// A second reply of service D too costly to strip fails its attempt: another one follows
// while one is left, and the last writes D's final failure, after which the native walk runs.
TEST(TraceServiceReplies, ServiceDReplyTooCostlyToStripFailsTheAttempt) {
    const std::string reply =
        "(static data):" + testing::retaggedRuns(2 << 20) + "Trace DNS Delegation";
    // The second argument tells whether another attempt is left: with one left nothing is written,
    // while the last attempt writes D's failure text.
    const TraceServiceDAttempt early = traceServiceDResult(reply, true);
    EXPECT_FALSE(early.written);
    EXPECT_TRUE(early.tooCostly);
    const TraceServiceDAttempt last = traceServiceDResult(reply, false);
    EXPECT_EQ(last.written, prefixD + Text(unknownText));
    EXPECT_TRUE(last.tooCostly);
    // D's failure text must count as no trace, so that the native walk runs after it.
    EXPECT_TRUE(boxHoldsNoTrace(last.written.value_or("")));
}

// ---- the pause between service D's postbacks ------------------------------------------

// Start markers that each open a piece running to one shared end marker: the pieces overlap
// and would add up to terabytes if they were all collected; only the first one is wanted.
TEST(TraceServiceReplies, OverlappingPiecesCostNoMoreThanTheFirst) {
    // 1,000,000 start markers, each opening a piece up to the one end marker.
    std::string body;
    for (int i = 0; i < 1'000'000; ++i) {
        body += "<pre>";
    }
    body += "x</pre>";
    // The first piece only: with 5N + 7 characters, substr(5, 5N - 4) drops the first "<pre>" and
    // the final "</pre>", leaving 999,999 "<pre>" and the "x".
    EXPECT_EQ(traceServiceCResult(body), body.substr(5, body.size() - 11));
    std::string focus;
    // 500,000 copies of B's 15-character marker; only the text after the first copy, up to
    // "</pre>", is stripped and expected.
    for (int i = 0; i < 500'000; ++i) {
        focus += "hostnames.focus";
    }
    EXPECT_EQ(traceServiceBResult(focus + "</pre>"), stripTags(focus.substr(15)).value());
}

TEST(PauseWithEvents, HandlesPendingEventsBeforeAndAfterThePause) {
    int handled = 0;
    const auto start = std::chrono::steady_clock::now();
    // The handler is expected to run twice, once before and once after the 5 ms pause.
    pauseWithEvents(5, [&handled] { ++handled; });
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(5));
    EXPECT_EQ(handled, 2);
}

TEST(PauseWithEvents, NegativeOrZeroGivesNoPauseAndStillHandlesEvents) {
    // Zero and negative lengths skip the pause but still run the handler twice.
    for (int ms : {-5, 0}) {
        int handled = 0;
        pauseWithEvents(ms, [&handled] { ++handled; });
        EXPECT_EQ(handled, 2) << ms;
    }
    // The handler may be left out; the call must still return.
    pauseWithEvents(-1);  // without a handler
}

}  // namespace
}  // namespace tessaly
