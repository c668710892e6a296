// RDAP where the WHOIS step can make no connection. Each case file under data/rdap holds the
// domain typed, the replies of three HTTPS servers on loopback (the bootstrap registry, the
// registry, the registrar; the tests' certificate authority), the requests each must receive
// and the box the step must leave. Generated bodies, the bootstrap registry's matching, the
// run's memory, when RDAP runs at all and the whole chain follow in code.
//
// The form of those files is in tests/data/README.md.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/chains.h"
#include "net/request.h"
#include "support/case_exchange.h"
#include "support/case_file.h"
#include "support/data_files.h"
#include "support/http_server.h"
#include "support/loopback_whois_line.h"
#include "support/memory_ports.h"
#include "support/show_bytes.h"
#include "support/tcp_server.h"
#include "whois/rdap_answer.h"
#include "whois/rdap_bootstrap.h"
#include "whois/rdap_query.h"
#include "whois/whois_query.h"
#include "whois/whois_servers.h"

namespace tessaly {
namespace {

using namespace std::chrono_literals;
using testing::CannedReply;
using testing::CaseFile;
using testing::HttpServer;
using testing::MemoryOutputBox;
using testing::showBytes;
using testing::TcpScript;
using testing::TcpServer;
using testing::TestCertificates;
using Fault = CannedReply::Fault;

// The bootstrap registry, the registry and the registrar, each an HTTPS server on loopback.
struct RdapServers {
    // Members are initialized before the constructor body, so initRequests runs once all three
    // servers exist.
    RdapServers() { initRequests(); }

    // Each server presents the trusted test certificate, which requests made with bounds() verify
    // through its CA file.
    HttpServer bootstrap{TestCertificates::trusted().server()};
    HttpServer registry{TestCertificates::trusted().server()};
    HttpServer registrar{TestCertificates::trusted().server()};

    // Maps the server names used in case files to members; any other name throws, which fails the
    // case instead of silently dropping its replies.
    HttpServer& named(const std::string& name) {
        if (name == "bootstrap") {
            return bootstrap;
        }
        if (name == "registry") {
            return registry;
        }
        if (name == "registrar") {
            return registrar;
        }
        throw std::runtime_error("no server " + name);
    }
    // Placeholders that case files may use in bodies, redirect targets and expected requests; they
    // change every run because the loopback ports do.
    std::map<std::string, std::string> variables() const {
        return {
            {"BOOTSTRAP", bootstrap.origin()},          {"REGISTRY", registry.origin()},
            {"REGISTRAR", registrar.origin()},          {"REGISTRY_HOST", registry.hostHeader()},
            {"REGISTRAR_HOST", registrar.hostHeader()},
        };
    }
    // Only the bootstrap origin is set; the registry and registrar are reached through URLs the
    // replies themselves name.
    Endpoints endpoints() const {
        Endpoints e;
        e.rdapBootstrap.origin = bootstrap.origin();
        return e;
    }
    // Requests that trust the loopback servers' certificate.
    static Bounds bounds() {
        Bounds b;
        // Trusting the test CA is what lets the loopback HTTPS servers verify; the 2 s connect and
        // 5 s total limits keep a stuck server from stalling a test.
        b.request.caFile = TestCertificates::trusted().caFile();
        b.request.connectTimeoutMs = 2'000;
        b.request.totalTimeoutMs = 5'000;
        return b;
    }
    // A bootstrap registry that sends every name under dev to the registry.
    void registryServesDev() {
        // Names ending in dev map to one base, the registry's origin plus "/rdap/", under which
        // the step asks for "domain/<name>".
        bootstrap.setScript({CannedReply::ok(R"({"version": "1.0", "services": [[["dev"], [")" +
                                             registry.origin() + R"(/rdap/"]]]})")});
    }
};

// The one line the step leaves where RDAP has nothing for a name under .dev and neither the
// table nor IANA (none in these tests) names a WHOIS server.
Text nothingFoundFor(const std::string& domain) {
    return "% Nothing was found for " + domain +
           ": Tessaly's table has no WHOIS server for .dev, IANA could not be asked, and RDAP "
           "has nothing for " +
           domain + ".\r\n";
}

// The bounds of every lookup of these tests.
const Bounds& rdapBounds() {
    // A function-local static is built once, on the first call, and that initialization is
    // thread-safe, so the worker threads in the memory test can share it.
    static const Bounds bounds = RdapServers::bounds();
    return bounds;
}

// The WHOIS step for typed, with a window client that never connects.
struct StepRun {
    // The box starts with "before" so an untouched box is told apart from a written one.
    MemoryOutputBox box{"before"};
    // Its connect fails, which is the condition under which the step turns to RDAP.
    testing::UnreachableWhoisLine client;
    // Kept across calls to query on the same run, so a later query can reuse what an earlier one
    // fetched.
    RunMemory memory;
    // A copy per run, so a test can shorten it without touching the shared rdapBounds().
    Bounds bounds = RdapServers::bounds();

    // Builds a fresh context on each call, pointing at this run's box, client, memory and bounds;
    // the typed text is moved into a named Text that is passed on.
    void query(const Endpoints& endpoints, std::string typed) {
        LookupContext context{.outputBox = box,
                              .whoisLine = client,
                              .endpoints = endpoints,
                              .memory = &memory,
                              .bounds = bounds};
        Text domain = std::move(typed);
        queryWhoisServer(domain, context);
    }
};

// Splits on '\n' and drops empty lines; for example "GET /x\n\nHost: a\n" gives {"GET /x", "Host:
// a"}, the request line first and then headers.
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty()) {
            lines.push_back(line);
        }
    }
    return lines;
}

// The parameter is the path of one case file.
class RdapCase : public ::testing::TestWithParam<std::string> {};

TEST_P(RdapCase, RequestsAndBox) {
    const CaseFile file = testing::readCaseFile(GetParam());
    const testing::CaseBlock* client = file.block("client");
    const testing::CaseBlock* verify = file.block("verify");
    // Stops before client and verify, and later the domain and output sections, are dereferenced.
    ASSERT_TRUE(client && client->section("domain") && verify && verify->section("output"))
        << file.path;

    RdapServers servers;
    const auto variables = servers.variables();
    // Wraps plain text in an unnamed section without attributes so redirect targets get the same
    // substitution as bodies.
    auto expand = [&](const std::string& text) {
        return testing::sectionText({"", {}, text}, variables);
    };
    // Each reply block scripts one server; its sections become that server's replies in order, a
    // redirect where the section has a redirect attribute and otherwise a body with its status
    // attribute, 200 by default.
    for (const testing::CaseBlock* reply : file.all("reply")) {
        std::vector<CannedReply> script;
        for (const testing::CaseSection& data : reply->sections) {
            const std::string location = data.attribute("redirect");
            script.push_back(location.empty()
                                 ? CannedReply::ok(sectionText(data, variables),
                                                   std::stoi(data.attribute("status", "200")))
                                 : CannedReply::redirect(expand(location)));
        }
        servers.named(reply->attribute("server")).setScript(script);
    }

    StepRun run;
    // The step sees only the bootstrap origin and the domain text from the client block.
    run.query(servers.endpoints(), sectionText(*client->section("domain")));

    // Server name to its expected requests in order, each as lines; only sections named protocol
    // count.
    std::map<std::string, std::vector<std::vector<std::string>>> expected;
    for (const testing::CaseSection& protocol : verify->sections) {
        if (protocol.name == "protocol") {
            expected[protocol.attribute("server")].push_back(
                linesOf(sectionText(protocol, variables)));
        }
    }
    // The count must match exactly: a server without protocol sections gets an empty entry from
    // operator[] and so must receive no request.
    for (const char* name : {"bootstrap", "registry", "registrar"}) {
        const auto requests = servers.named(name).requests();
        const auto& wanted = expected[name];
        ASSERT_EQ(requests.size(), wanted.size()) << file.path << ": requests to the " << name;
        for (std::size_t i = 0; i < wanted.size(); ++i) {
            ASSERT_FALSE(wanted[i].empty()) << file.path;
            // The first expected line is "METHOD target"; each later one is split at the first ":
            // " into a header name and value, and only listed headers are checked.
            EXPECT_EQ(requests[i].method + " " + requests[i].target, wanted[i][0])
                << file.path << ": " << name << " request " << i;
            for (std::size_t h = 1; h < wanted[i].size(); ++h) {
                const std::string& line = wanted[i][h];
                const std::size_t colon = line.find(": ");
                ASSERT_NE(colon, std::string::npos) << file.path << ": " << line;
                EXPECT_EQ(requests[i].header(line.substr(0, colon)), line.substr(colon + 2))
                    << file.path << ": " << name << " request " << i;
            }
        }
    }

    const testing::CaseSection& output = *verify->section("output");
    const std::string shown = sectionText(output, variables);
    // Both sides go through showBytes so a mismatch prints control bytes visibly.
    EXPECT_EQ(showBytes(run.box.readText()), showBytes(shown)) << file.path;
    // One set, no busy text before it.
    const auto log = run.box.log();
    ASSERT_EQ(log.size(), 1u) << file.path;
    EXPECT_EQ(log[0].first, "set") << file.path;
    // The client must have been called exactly once.
    EXPECT_EQ(run.client.calls(), 1) << file.path;  // the one failed connect
}

// One test per file listed under the rdap data directory, named by caseTestName.
INSTANTIATE_TEST_SUITE_P(Cases, RdapCase,
                         ::testing::ValuesIn(testing::listCaseFiles(TESSALY_TEST_DATA "/rdap")),
                         testing::caseTestName<::testing::TestParamInfo<std::string>>);

TEST(RdapBootstrap, LongestEntryWinsAndOnlyHttpsBasesCount) {
    const std::optional<RdapBootstrap> bootstrap =
        parseRdapBootstrap(testing::testData("rdap/dns.json"));
    ASSERT_TRUE(bootstrap);
    struct Case {
        std::string name;
        std::vector<std::string> bases;
    };
    const Case cases[] = {
        {"example.dev", {"https://pubapi.registry.google/rdap/"}},
        {"example.com", {"https://rdap.verisign.com/com/v1/"}},
        {"www.example.xn--flw351e", {"https://pubapi.registry.google/rdap/"}},
        {"a.example.zz", {"https://rdap.second-level.example/"}},
        {"example.zz", {"https://rdap.second-level.example/"}},
        {"xexample.zz", {"https://rdap.zz.example/"}},  // entries match at a label's start
        {"zz", {"https://rdap.zz.example/"}},
        {"example.xn--3ds443g", {"https://rdap.teleinfo.cn/xn--3ds443g/"}},
        {"example.shop", {"https://rdap.gmoregistry.net/rdap/"}},  // "/" added
        {"example.oldtld", {}},                                    // plain HTTP only
        {"example.unknown", {}},
        {"com.example", {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(rdapBasesFor(*bootstrap, c.name), c.bases) << c.name;
    }
}

TEST(RdapBootstrap, AnythingButTheRegistryIsNone) {
    const std::string deep = std::string(100'000, '[') + std::string(100'000, ']');
    // Every case must give no bootstrap: wrong types or missing parts, truncated JSON, a broken
    // byte, or an extra member nested 100,000 arrays deep beside otherwise valid services.
    const std::string cases[] = {
        "",
        "not json",
        "[]",
        "{}",
        R"({"services": {}})",
        R"({"services": [[["dev"]]]})",
        R"({"services": [[["dev"], "https://rdap.example/"]]})",
        R"({"services": [[["dev", 1], ["https://rdap.example/"]]]})",
        R"({"services": [[["dev"], [null]]]})",
        R"({"services": [[["dev"], ["https://rdap.example/"]], 7]})",
        R"({"services": [[["dev"], ["https://rdap.example/"]]])",
        R"({"services": [[["d)"
        "\xFF"
        R"(v"], ["https://rdap.example/"]]]})",  // not UTF-8
        R"({"services": [[["dev"], ["https://rdap.example/"]]], "x": )" + deep + "}",
    };
    for (const std::string& json : cases) {
        // Only the first 80 bytes are printed, which keeps the deep case's message short.
        EXPECT_FALSE(parseRdapBootstrap(json)) << showBytes(json.substr(0, 80));
    }
}

// One service of 20,000 names and 20,000 bases (0.6 MB, under the cap on a body): each base is
// kept once, not once a name (400 million URLs, far more memory than there is).
TEST(RdapBootstrap, ManyNamesOfOneServiceShareItsBases) {
    std::string names, bases;
    for (int i = 0; i < 20'000; ++i) {
        names += (i == 0 ? "\"n" : ",\"n") + std::to_string(i) + "\"";
        bases += (i == 0 ? "\"https://r" : ",\"https://r") + std::to_string(i) + "/\"";
    }
    const std::optional<RdapBootstrap> bootstrap =
        parseRdapBootstrap(R"({"services": [[[)" + names + "], [" + bases + "]]]}");
    ASSERT_TRUE(bootstrap);
    // serviceOf holds one entry per name while services holds the single service, so each name
    // points at one shared list of bases; example.n19999 matches the last name and gets all 20,000
    // bases in order.
    EXPECT_EQ(bootstrap->serviceOf.size(), 20'000u);
    ASSERT_EQ(bootstrap->services.size(), 1u);
    const std::vector<std::string> found = rdapBasesFor(*bootstrap, "example.n19999");
    ASSERT_EQ(found.size(), 20'000u);
    EXPECT_EQ(found.front(), "https://r0/");
    EXPECT_EQ(found.back(), "https://r19999/");
}

// A value inside as many arrays and objects as the limit allows is read; one level more is
// no RDAP.
TEST(RdapAnswers, NestingUpToTheLimit) {
    // nested(3) gives the domain object with "x": [[1]], so the value 1 sits three levels deep.
    const auto nested = [](int levels) {
        // The domain object is the first level; the remark's value adds the rest.
        return R"({"objectClassName": "domain", "ldhName": "example.dev", "x": )" +
               std::string(levels - 1, '[') + "1" + std::string(levels - 1, ']') + "}";
    };
    const std::string url = "https://rdap.example/domain/example.dev";
    // Exactly the limit reads as a domain; one level more is notRdap, with a why that mentions
    // nesting.
    EXPECT_EQ(readRdapAnswer(nested(rdapNestingLimit), 200, url, "example.dev", "example.dev").kind,
              RdapAnswerKind::domain);
    const RdapAnswer deeper =
        readRdapAnswer(nested(rdapNestingLimit + 1), 200, url, "example.dev", "example.dev");
    EXPECT_EQ(deeper.kind, RdapAnswerKind::notRdap);
    EXPECT_NE(deeper.why.find("nested deeper"), std::string::npos) << deeper.why;
    // Malformed and too deep: said to be malformed.
    const std::string truncated = nested(rdapNestingLimit + 1);
    EXPECT_EQ(readRdapAnswer(truncated.substr(0, truncated.size() - 1), 200, url, "example.dev",
                             "example.dev")
                  .why,
              "malformed JSON");
}

// Registry answers that are no RDAP, each ending the step with nothing written and no crash.
TEST(RdapAnswers, WhatIsNoRdapWritesNothing) {
    // The domain object without its closing brace, so each case can append fields and then "}".
    const std::string domain = R"({"objectClassName": "domain", "ldhName": "example.dev")";
    std::string tenMegabytes = domain + R"(, "remarks": [{"description": [")";
    // 10u << 20 is 10,485,760 characters inside one remark.
    tenMegabytes.append(10u << 20, 'x');
    tenMegabytes += R"("]}]})";
    std::string nestedDomain = domain + R"(, "remarks": )";
    nestedDomain += std::string(40, '[') + std::string(40, ']') + "}";
    // 200,000 nested arrays with no domain object at all.
    const std::string deep = std::string(200'000, '[') + std::string(200'000, ']');
    struct Case {
        const char* what;
        CannedReply reply;
    };
    // Size, depth, wrong top-level type or class, error objects, error statuses, broken UTF-8,
    // fields of the wrong JSON type, and transport faults.
    const Case cases[] = {
        {"10 MB of JSON", CannedReply::ok(tenMegabytes)},
        {"10 MB without a length", CannedReply::huge(10u << 20, false)},
        {"200,000 levels deep", CannedReply::ok(deep)},
        {"a domain 40 levels deep", CannedReply::ok(nestedDomain)},
        {"an array", CannedReply::ok("[" + domain + "}]")},
        {"an entity", CannedReply::ok(R"({"objectClassName": "entity", "handle": "X"})")},
        {"no object class", CannedReply::ok(R"({"ldhName": "example.dev"})")},
        {"server error in an error object", CannedReply::ok(R"({"errorCode": 500})")},
        {"error code as text", CannedReply::ok(R"({"errorCode": "404"})")},
        {"404 with a web page", CannedReply::ok("<html>Not Found</html>", 404)},
        {"404 with nothing", CannedReply::ok("", 404)},
        {"500 with a domain", CannedReply::ok(domain + "}", 500)},
        {"not UTF-8", CannedReply::ok(domain + ", \"handle\": \"\xC0\xFD\"}")},
        {"entities an object", CannedReply::ok(domain + R"(, "entities": {}})")},
        {"roles a string", CannedReply::ok(domain + R"(, "entities": [{"roles": "registrar"}]})")},
        {"vcard not a vcard",
         CannedReply::ok(domain + R"(, "entities": [{"vcardArray": ["x"]}]})")},
        {"vcard name a number",
         CannedReply::ok(domain +
                         R"(, "entities": [{"vcardArray": ["vcard", [["fn", {}, "text", 7]]]}]})")},
        {"public id a string",
         CannedReply::ok(domain + R"(, "entities": [{"publicIds": ["292"]}]})")},
        {"event a string", CannedReply::ok(domain + R"(, "events": ["registration"]})")},
        {"event date a number",
         CannedReply::ok(domain +
                         R"(, "events": [{"eventAction": "expiration", "eventDate": 1}]})")},
        {"name server a string", CannedReply::ok(domain + R"(, "nameservers": ["ns1.example"]})")},
        {"signed delegation as text",
         CannedReply::ok(domain + R"(, "secureDNS": {"delegationSigned": "true"}})")},
        {"description a string",
         CannedReply::ok(domain + R"(, "notices": [{"description": "terms"}]})")},
        {"links an object", CannedReply::ok(domain + R"(, "links": {"rel": "related"}})")},
        {"closes early", CannedReply::failing(Fault::closeEarly)},
        {"wrong length", CannedReply::failing(Fault::wrongContentLength)},
        {"broken chunks", CannedReply::failing(Fault::brokenChunked)},
        {"never answers", CannedReply::failing(Fault::neverAnswer)},
        {"redirect loop", CannedReply::failing(Fault::redirectLoop)},
    };
    for (const Case& c : cases) {
        // Fresh servers for each case, so scripts and request counts never carry over.
        RdapServers servers;
        servers.registryServesDev();
        servers.registry.setScript({c.reply});
        Endpoints endpoints = servers.endpoints();
        StepRun run;
        // A one-second total limit ends the silent and slow cases quickly.
        run.bounds.request.totalTimeoutMs = 1'000;
        run.query(endpoints, "www.example.dev");
        // Every case leaves the same nothing-found line as if RDAP had nothing.
        EXPECT_EQ(run.box.readText(), nothingFoundFor("example.dev")) << c.what;
        // At least one request, since a redirect loop makes several; this shows the reply was
        // fetched and rejected, not never asked for.
        EXPECT_GE(servers.registry.requestCount(), 1u) << c.what;
    }
}

TEST(RdapAnswers, ControlCharactersNeverMakeLinesOfTheirOwn) {
    // The name holds CR, LF, NUL and a tab, and the status holds DEL.
    const std::string body =
        R"({"objectClassName": "domain", "ldhName": "a\r\nb\u0000c\td", "status": ["x\u007fy"]})";
    const RdapAnswer answer =
        readRdapAnswer(body, 200, "https://rdap.example/domain/a.dev", "a.dev", "a.dev");
    ASSERT_EQ(answer.kind, RdapAnswerKind::domain) << answer.why;
    // Each control character becomes one space, so "a\r\nb" turns into "a  b" and the only line
    // breaks are the \r\n ending each line the reader writes.
    EXPECT_EQ(showBytes(answer.text), showBytes("% RDAP https://rdap.example/domain/a.dev\r\n"
                                                "Domain Name: a  b c d\r\n"
                                                "Domain Status: x y\r\n"));
}

TEST(RdapMemory, BootstrapIsFetchedOncePerRunAndAgainAfterAFailure) {
    RdapServers servers;
    servers.registryServesDev();
    servers.registry.setFallback(
        CannedReply::ok(R"({"objectClassName": "domain", "ldhName": "example.dev"})"));
    const Endpoints endpoints = servers.endpoints();
    StepRun run;
    // Two queries share one run's memory: one bootstrap fetch, but one registry request each.
    run.query(endpoints, "one.example.dev");
    run.query(endpoints, "two.example.dev");
    EXPECT_EQ(servers.bootstrap.requestCount(), 1u);
    EXPECT_EQ(servers.registry.requestCount(), 2u);

    // Workers at once share one fetch.
    RdapServers others;
    others.registryServesDev();
    others.registry.setFallback(
        CannedReply::ok(R"({"objectClassName": "domain", "ldhName": "example.dev"})"));
    const Endpoints otherEndpoints = others.endpoints();
    RunMemory shared;
    std::vector<std::thread> workers;
    // The vector is sized before any thread starts, so the references the threads hold into it
    // stay valid.
    std::vector<MemoryOutputBox> boxes(4);
    for (MemoryOutputBox& box : boxes) {
        workers.emplace_back([&] {
            testing::UnreachableWhoisLine client;
            LookupContext context{.outputBox = box,
                                  .whoisLine = client,
                                  .endpoints = otherEndpoints,
                                  .memory = &shared,
                                  .bounds = rdapBounds()};
            Text domain = "example.dev";
            queryWhoisServer(domain, context);
        });
    }
    for (std::thread& worker : workers) {
        worker.join();
    }
    // Four concurrent lookups on one RunMemory make a single bootstrap request, and each box is
    // written exactly once.
    EXPECT_EQ(others.bootstrap.requestCount(), 1u);
    for (MemoryOutputBox& box : boxes) {
        EXPECT_EQ(box.log().size(), 1u);
    }

    // A fetch that fails is not kept.
    RdapServers failing;
    const std::string good = R"({"version": "1.0", "services": [[["dev"], [")" +
                             failing.registry.origin() + R"(/rdap/"]]]})";
    // The replies come in order: a good body with status 500, truncated JSON, then the good body;
    // the first two queries fail and fetch again, the third fetches the good one, and the fourth
    // reuses it, giving three bootstrap and two registry requests.
    failing.bootstrap.setScript(
        {CannedReply::ok(good, 500), CannedReply::ok("{\"services\""), CannedReply::ok(good)});
    failing.registry.setFallback(
        CannedReply::ok(R"({"objectClassName": "domain", "ldhName": "example.dev"})"));
    StepRun again;
    for (int i = 0; i < 3; ++i) {
        again.query(failing.endpoints(), "example.dev");
        // Without the registry, the box says that nothing was found.
        EXPECT_EQ(again.box.readText() == nothingFoundFor("example.dev"), i < 2) << i;
    }
    again.query(failing.endpoints(), "example.dev");
    EXPECT_EQ(failing.bootstrap.requestCount(), 3u);
    EXPECT_EQ(failing.registry.requestCount(), 2u);
}

// RDAP runs where no WHOIS connection could be made, and never once the WHOIS line has
// connected, whatever the server then does.
TEST(RdapStep, RunsOnlyWhenNoWhoisConnectionCouldBeMade) {
    // Refusing, never accepting, silent, closing and answering WHOIS servers, plus an IANA server
    // that names no WHOIS server and one that names whois.nic.google.
    const auto refusing = TcpServer::refusing();
    const auto neverAccepting = TcpServer::neverAccepting();
    TcpServer silent({TcpScript::neverAnswer()});
    TcpServer closing({TcpScript::closeWithoutData()});
    TcpServer answering({TcpScript::answer({{"Domain Name: EXAMPLE.DEV\n"}})});
    TcpServer ianaWithout({TcpScript::answer({{"% IANA WHOIS server\n\nwhois:\n"}})});
    TcpServer ianaNaming({TcpScript::answer({{"refer:        whois.nic.google\n"}})});
    struct Case {
        const char* what;
        std::string typed;
        int whoisPort;
        // Set to 0 when IANA should not be asked.
        int ianaPort;  // 0: IANA's server is not known
        bool rdapRuns;
    };
    const Case cases[] = {
        {"the table's server refuses", "www.example.com", refusing->port(), 0, true},
        {"the table's server does not resolve", "www.example.de", refusing->port(), 0, true},
        {"the connect times out", "www.example.com", neverAccepting->port(), 0, true},
        {"no server from the table nor from IANA", "www.example.dev", refusing->port(),
         ianaWithout.port(), true},
        {"the server IANA names refuses", "www.example.dev", refusing->port(), ianaNaming.port(),
         true},
        {"connected, then silent", "www.example.com", silent.port(), 0, false},
        {"connected, then closed without a byte", "www.example.com", closing.port(), 0, false},
        {"connected and answered", "www.example.dev", answering.port(), ianaNaming.port(), false},
    };
    for (const Case& c : cases) {
        RdapServers servers;
        // The bootstrap covers com, de and dev so RDAP could answer in every case.
        servers.bootstrap.setScript(
            {CannedReply::ok(R"({"version": "1.0", "services": [[["com", "de", "dev"], [")" +
                             servers.registry.origin() + R"(/rdap/"]]]})")});
        servers.registry.setFallback(
            CannedReply::ok(R"({"objectClassName": "domain", "ldhName": "rdap"})"));
        Endpoints endpoints = servers.endpoints();
        endpoints.whoisPort = c.whoisPort;
        if (c.ianaPort != 0) {
            endpoints.ianaWhois = {"127.0.0.1", c.ianaPort};
        }
        MemoryOutputBox box("before");
        testing::LoopbackWhoisLine line(
            box,
            [](std::string_view host) {
                return host == registrarWhoisHost || host == "whois.nic.google" ? Text("127.0.0.1")
                                                                                : Text();
            },
            300ms);
        LookupContext context{
            .outputBox = box, .whoisLine = line, .endpoints = endpoints, .bounds = rdapBounds()};
        Text domain = c.typed;
        queryWhoisServer(domain, context);
        if (c.rdapRuns) {
            // The expected URL is built from domain after the call, so it uses the name the step
            // left there.
            EXPECT_EQ(box.readText(), "% RDAP " + servers.registry.origin() + "/rdap/domain/" +
                                          domain + "\r\nDomain Name: rdap\r\n")
                << c.what;
        } else {
            // Waits briefly for the server to close, then requires a box that does not start with
            // "% RDAP" and a bootstrap that was never asked.
            line.waitForServerClose(200ms);
            EXPECT_NE(box.readText().rfind("% RDAP", 0), 0u) << c.what;
            EXPECT_EQ(servers.bootstrap.requestCount(), 0u) << c.what;
        }
    }
}

// A registry that redirects to plain HTTP is not followed there: registration data comes
// over verified TLS or not at all.
TEST(RdapStep, ARedirectToPlainHttpIsNotFollowed) {
    RdapServers servers;
    servers.registryServesDev();
    HttpServer plain({CannedReply::ok(R"({"objectClassName": "domain", "ldhName": "x"})")});
    // The registry's only answer redirects to the plain-HTTP server.
    servers.registry.setFallback(CannedReply::redirect(plain.origin() + "/rdap/domain/x"));
    StepRun run;
    run.query(servers.endpoints(), "www.example.dev");
    EXPECT_EQ(run.box.readText(), nothingFoundFor("example.dev"));
    EXPECT_EQ(servers.registry.requestCount(), 1u);
    EXPECT_EQ(plain.requestCount(), 0u);
}

// A connect that gave way to a newer lookup's ends the step: that lookup has the client and
// the box now, so RDAP is not asked and nothing is written.
TEST(RdapStep, NotAskedWhenTheConnectGaveWayToANewerOne) {
    class GivingWay final : public WhoisLine {
    public:
        // Every connect reports that it gave way to a newer lookup.
        WhoisLineToken connect(std::string_view, int, const WhoisLineUse&) override {
            return WhoisLineToken::gaveWay();
        }
        bool send(WhoisLineToken, std::string_view) override { return false; }
        WhoisAnswer awaitAnswerEnd(WhoisLineToken) override { return WhoisAnswer(); }
    };
    RdapServers servers;
    servers.registryServesDev();
    servers.registry.setFallback(
        CannedReply::ok(R"({"objectClassName": "domain", "ldhName": "rdap"})"));
    Endpoints endpoints = servers.endpoints();
    endpoints.rdapBootstrap.origin = servers.bootstrap.origin();
    // The preset text and an empty log afterwards show that the step wrote nothing.
    MemoryOutputBox box("the newer lookup's answer");
    GivingWay line;
    RunMemory memory;
    LookupContext context{.outputBox = box,
                          .whoisLine = line,
                          .endpoints = endpoints,
                          .memory = &memory,
                          .bounds = rdapBounds()};
    Text domain = "www.example.com";
    queryWhoisServer(domain, context);
    EXPECT_EQ(box.readText(), "the newer lookup's answer");
    EXPECT_TRUE(box.log().empty());
    EXPECT_EQ(servers.bootstrap.requestCount(), 0u);
}

// Where the box holds exactly "未知" when the connect fails, the web WHOIS services are asked
// as the chain has it, and RDAP is not: its answer would take the web services' place.
// Any other text in the box is RDAP's to replace.
TEST(RdapStep, UnknownInTheBoxLeavesTheFailedConnectToTheWebServices) {
    // Runs once with the box holding unknownText and once with other text.
    for (const bool boxHoldsUnknown : {true, false}) {
        RdapServers servers;
        servers.bootstrap.setScript(
            {CannedReply::ok(R"({"version": "1.0", "services": [[["com"], [")" +
                             servers.registry.origin() + R"(/rdap/"]]]})")});
        servers.registry.setFallback(
            CannedReply::ok(R"({"objectClassName": "domain", "ldhName": "X"})"));
        HttpServer webA({CannedReply::ok("<pre>web answer</pre>")});
        HttpServer webB({CannedReply::ok("never asked")});
        Endpoints endpoints = servers.endpoints();
        endpoints.webWhoisServiceA.origin = webA.origin();
        endpoints.webWhoisServiceB.origin = webB.origin();
        MemoryOutputBox box(boxHoldsUnknown ? unknownText : "an earlier answer");
        testing::MemoryDomainBox domainBox("www.example.com");
        testing::UnreachableWhoisLine client;
        LookupContext context{
            .outputBox = box, .whoisLine = client, .endpoints = endpoints, .bounds = rdapBounds()};
        // runWhoisLookup reads the domain box and runs the whole chain, including the web
        // services, not just the WHOIS step.
        runWhoisLookup(domainBox, context);
        EXPECT_EQ(webA.requestCount(), boxHoldsUnknown ? 1u : 0u);
        EXPECT_EQ(webB.requestCount(), 0u);
        // When RDAP runs, it makes one bootstrap request and one registry request, two in all.
        EXPECT_EQ(servers.bootstrap.requestCount() + servers.registry.requestCount(),
                  boxHoldsUnknown ? 0u : 2u);
        EXPECT_EQ(box.readText(), boxHoldsUnknown
                                      ? Text("web answer")
                                      : "% RDAP " + servers.registry.origin() +
                                            "/rdap/domain/example.com\r\nDomain Name: X\r\n");
    }
}

}  // namespace
}  // namespace tessaly
