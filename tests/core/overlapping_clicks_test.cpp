// Clicks that overlap: a later click wins over an earlier one wherever the earlier one is
// slower, and the steps beyond the described chain (IANA's referral, RDAP) write only over
// what made them run. The real WHOIS line on loopback servers, two lookups on two threads,
// numbered as the window numbers its clicks.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <thread>

#include "lookup/memory.h"
#include "lookup/step.h"
#include "support/data_files.h"
#include "support/eventually.h"
#include "support/http_server.h"
#include "support/loopback_whois_connection.h"
#include "support/memory_ports.h"
#include "support/tcp_server.h"
#include "whois/whois_query.h"
#include "whois/whois_servers.h"

namespace tessaly {
namespace {

using namespace std::chrono_literals;
using testing::CannedReply;
using testing::HttpServer;
using testing::MemoryOutputBox;
using testing::TcpScript;
using testing::TcpServer;
using testing::TestCertificates;

// One window's worth of lookups: one box, one WHOIS line, the run's memory; each host named
// in addresses resolves to its loopback address, every WHOIS server listens on one port.
struct Window {
    MemoryOutputBox box{"before"};
    std::map<std::string, std::string> addresses;
    testing::LoopbackWhoisConnection line{box, [this](std::string_view host) {
                                              const auto found = addresses.find(std::string(host));
                                              return found != addresses.end() ? found->second
                                                                              : Text();
                                          }};
    Endpoints endpoints;
    RunMemory memory;

    // The WHOIS step of click number click on typed.
    void whois(std::uint64_t click, std::string typed) {
        LookupContext context{box, line, endpoints, &memory, click};
        Text domain = std::move(typed);
        queryWhoisServer(domain, context);
    }
};

// example.dev waits for IANA's answer while example.com, clicked after it, is asked and
// answers. When IANA's answer comes, the dev lookup is older than the connection made since:
// it connects to nothing and writes nothing, and the com answer stays.
TEST(OverlappingClicks, AnOlderClickWhoseIanaAnswerComesLateGivesWay) {
    TcpServer comServer({TcpScript::answer({{"Domain Name: EXAMPLE.COM\n"}})}, "127.0.0.1");
    TcpServer devServer({TcpScript::answer({{"Domain Name: example.dev\n"}})}, "127.0.0.2",
                        comServer.port());
    TcpServer iana({TcpScript::heldPieces({testing::testData("iana/dev.txt")})});
    Window window;
    window.addresses = {{std::string(registrarWhoisHost), "127.0.0.1"},
                        {"whois.nic.google", "127.0.0.2"}};
    window.endpoints.whoisPort = comServer.port();
    window.endpoints.ianaWhois = {"127.0.0.1", iana.port()};

    std::thread dev([&] { window.whois(1, "example.dev"); });
    ASSERT_TRUE(iana.waitForReceived(0, "dev\r\n"));
    window.whois(2, "example.com");
    ASSERT_TRUE(window.line.waitForServerClose());
    ASSERT_EQ(window.box.readText(), "Domain Name: EXAMPLE.COM\r\n");

    iana.release(0);
    dev.join();
    EXPECT_EQ(window.box.readText(), "Domain Name: EXAMPLE.COM\r\n");
    EXPECT_EQ(devServer.connections(), 0u);
}

// example.com's port 43 refuses, so RDAP is asked, and its answer takes 2.5 s. Meanwhile
// example.de, clicked after it, answers on port 43. The late RDAP answer finds the box
// holding the newer answer and is not shown.
TEST(OverlappingClicks, ALateRdapAnswerLeavesANewerAnswerInPlace) {
    TcpServer deServer({TcpScript::answer({{"Domain: example.de\n"}})}, "127.0.0.2");
    HttpServer bootstrap(TestCertificates::trusted().server());
    HttpServer registry(TestCertificates::trusted().server());
    bootstrap.setScript({CannedReply::ok(R"({"version": "1.0", "services": [[["com"], [")" +
                                         registry.origin() + R"(/rdap/"]]]})")});
    CannedReply late = CannedReply::ok(R"({"objectClassName": "domain", "ldhName": "EXAMPLE"})");
    late.delay = 2500ms;
    registry.setFallback(late);
    Window window;
    // Nothing listens on 127.0.0.1 at the de server's port: com's connect is refused.
    window.addresses = {{std::string(registrarWhoisHost), "127.0.0.1"},
                        {std::string(whoisServerFor("de")), "127.0.0.2"}};
    window.endpoints.whoisPort = deServer.port();
    window.endpoints.rdapBootstrap.origin = bootstrap.origin();
    window.endpoints.requestPolicy.caFile = TestCertificates::trusted().caFile();

    std::thread com([&] { window.whois(1, "example.com"); });
    ASSERT_TRUE(testing::eventually([&] { return registry.requestCount() == 1; }));
    window.whois(2, "example.de");
    ASSERT_TRUE(window.line.waitForServerClose());
    ASSERT_EQ(window.box.readText(), "Domain: example.de\r\n");

    com.join();
    EXPECT_EQ(window.box.readText(), "Domain: example.de\r\n");
}

// A server that IANA named shows its answer only over the lookup's own text: once another
// lookup has written the box (a digtrace click's busy text here), the rest of that answer is
// not shown, and its connection ends.
TEST(OverlappingClicks, ANamedServersAnswerStopsOnceAnotherLookupWrote) {
    TcpServer devServer({TcpScript::heldPieces({"Domain Name: example.dev\n", "more\n"})});
    TcpServer iana({TcpScript::answer({{testing::testData("iana/dev.txt")}})});
    Window window;
    window.addresses = {{"whois.nic.google", "127.0.0.1"}};
    window.endpoints.whoisPort = devServer.port();
    window.endpoints.ianaWhois = {"127.0.0.1", iana.port()};

    window.whois(1, "example.dev");
    ASSERT_TRUE(devServer.waitForReceived(0, "example.dev\n\r"));
    EXPECT_EQ(window.box.readText(), busyText);
    devServer.release(0);
    ASSERT_TRUE(testing::eventually(
        [&] { return window.box.readText() == "Domain Name: example.dev\r\n"; }));

    window.box.setText(busyText);  // a digtrace click, after the whois one
    devServer.release(0);
    EXPECT_TRUE(devServer.waitForClientClose(0));
    EXPECT_EQ(window.box.readText(), busyText);
}

}  // namespace
}  // namespace tessaly
