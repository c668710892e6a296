// Clicks that overlap: a later click wins over an earlier one wherever the earlier one is
// slower, and the follow-ups (IANA's referral, RDAP) write only over what made them run. The
// real WHOIS line on loopback servers, two lookups on two threads, numbered as the window
// numbers its clicks.
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "support/data_files.h"
#include "support/eventually.h"
#include "support/http_server.h"
#include "support/tcp_server.h"
#include "support/whois_world.h"
#include "whois/whois_servers.h"

namespace tessaly {
namespace {

using namespace std::chrono_literals;
using testing::CannedReply;
using testing::HttpServer;
using testing::TcpScript;
using testing::TcpServer;
using testing::TestCertificates;

// example.dev waits for IANA's answer while example.com, clicked after it, is asked and
// answers. When IANA's answer comes, the dev lookup is older than the connection made since:
// it connects to nothing and writes nothing, and the com answer stays.
TEST(OverlappingClicks, AnOlderClickWhoseIanaAnswerComesLateGivesWay) {
    testing::WhoisWorld world;
    world.whoisServer(std::string(registrarWhoisHost),
                      {TcpScript::answer({{"Domain Name: EXAMPLE.COM\n"}})});
    TcpServer& devServer = world.whoisServer("whois.nic.google",
                                             {TcpScript::answer({{"Domain Name: example.dev\n"}})});
    TcpServer& iana = world.iana({TcpScript::heldPieces({testing::testData("iana/dev.txt")})});

    std::thread dev([&] { world.query("example.dev", 1); });
    ASSERT_TRUE(iana.waitForReceived(0, "dev\r\n"));
    world.query("example.com", 2);
    ASSERT_TRUE(world.line.waitForServerClose());
    ASSERT_EQ(world.box.readText(), "Domain Name: EXAMPLE.COM\r\n");

    iana.release(0);
    dev.join();
    EXPECT_EQ(world.box.readText(), "Domain Name: EXAMPLE.COM\r\n");
    EXPECT_EQ(devServer.connections(), 0u);
}

// example.com's port 43 refuses, so RDAP is asked, and its answer takes 2.5 s. Meanwhile
// example.de, clicked after it, answers on port 43. The late RDAP answer finds the box
// holding the newer answer and is not shown.
TEST(OverlappingClicks, ALateRdapAnswerLeavesANewerAnswerInPlace) {
    testing::WhoisWorld world;
    world.whoisServer(std::string(whoisServerFor("de")),
                      {TcpScript::answer({{"Domain: example.de\n"}})});
    world.unreachable(std::string(registrarWhoisHost));
    HttpServer bootstrap(TestCertificates::trusted().server());
    HttpServer registry(TestCertificates::trusted().server());
    bootstrap.setScript({CannedReply::ok(R"({"version": "1.0", "services": [[["com"], [")" +
                                         registry.origin() + R"(/rdap/"]]]})")});
    CannedReply late = CannedReply::ok(R"({"objectClassName": "domain", "ldhName": "EXAMPLE"})");
    late.delay = 2500ms;
    registry.setFallback(late);
    world.endpoints.rdapBootstrap.origin = bootstrap.origin();
    world.bounds.request.caFile = TestCertificates::trusted().caFile();

    std::thread com([&] { world.query("example.com", 1); });
    ASSERT_TRUE(testing::eventually([&] { return registry.requestCount() == 1; }));
    world.query("example.de", 2);
    ASSERT_TRUE(world.line.waitForServerClose());
    ASSERT_EQ(world.box.readText(), "Domain: example.de\r\n");

    com.join();
    EXPECT_EQ(world.box.readText(), "Domain: example.de\r\n");
}

// A server that IANA named shows its answer only over the lookup's own text: once another
// lookup has written the box (a digtrace click's busy text here), the rest of that answer is
// not shown, and its connection ends.
TEST(OverlappingClicks, ANamedServersAnswerStopsOnceAnotherLookupWrote) {
    testing::WhoisWorld world;
    TcpServer& devServer = world.whoisServer(
        "whois.nic.google", {TcpScript::heldPieces({"Domain Name: example.dev\n", "more\n"})});
    world.iana({TcpScript::answer({{testing::testData("iana/dev.txt")}})});

    world.query("example.dev", 1);
    ASSERT_TRUE(devServer.waitForReceived(0, "example.dev\n\r"));
    EXPECT_EQ(world.box.readText(), busyText);
    devServer.release(0);
    ASSERT_TRUE(testing::eventually(
        [&] { return world.box.readText() == "Domain Name: example.dev\r\n"; }));

    world.box.setText(busyText);  // a digtrace click, after the whois one
    devServer.release(0);
    EXPECT_TRUE(devServer.waitForClientClose(0));
    EXPECT_EQ(world.box.readText(), busyText);
}

}  // namespace
}  // namespace tessaly
