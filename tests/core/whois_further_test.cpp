// The follow-ups of whois, on loopback: a refusal followed to the registry and its registrar,
// RDAP where port 43 has nothing, addresses through IANA to their regional registry, and the
// one line where nothing is found. Every WHOIS server of a test listens on one port, each on a
// loopback address of its own, and the names resolve to them; IANA's server has a port of its
// own. The whole WHOIS chain runs, on the real WHOIS line. The boxes the lookups end with are
// written down in tests/data/whois/boxes/, byte for byte.
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "support/data_files.h"
#include "support/eventually.h"
#include "support/http_server.h"
#include "support/recording_log.h"
#include "support/show_bytes.h"
#include "support/tcp_server.h"
#include "support/whois_world.h"
#include "text/codepage.h"
#include "whois/whois_servers.h"

namespace tessaly {
namespace {

using namespace std::chrono_literals;
using testing::CannedReply;
using testing::HttpServer;
using testing::MemoryOutputBox;
using testing::showBytes;
using testing::TcpScript;
using testing::TcpServer;
using testing::TestCertificates;

using World = testing::WhoisWorld;

// The table sends .com to one registrar's server, which holds only its own customers' domains
// and says no match. IANA names Verisign, whose thin record names the registrar that holds the
// domain: three answers, the first answer at the top as it arrived (its CR LF shown as CR CR
// LF), each further one below its source line with its line ends made CR LF.
TEST(WhoisFurther, RefusalLeadsToTheRegistryAndItsRegistrar) {
    World world;
    const std::string noMatch = "No match for \"ICEAGESAGA.COM\".\r\n";
    world.whoisServer(std::string(registrarWhoisHost), {TcpScript::answer({{noMatch}})});
    TcpServer& verisign = world.whoisServer(
        "whois.verisign-grs.com",
        {TcpScript::answer({{testing::testData("whois/verisign-thin-iceagesaga.com.txt")}})});
    TcpServer& registrar = world.whoisServer(
        "whois.diymysite.com",
        {TcpScript::answer({{testing::testData("whois/registrar-diymysite-iceagesaga.com.txt")}})});
    TcpServer& iana = world.iana({TcpScript::answer({{testing::testData("iana/com-2021.txt")}})});

    const Text box = world.whois("www.iceagesaga.com");
    EXPECT_EQ(iana.received(0), "com\r\n");
    EXPECT_EQ(verisign.received(0), "domain iceagesaga.com\r\n");
    EXPECT_EQ(registrar.received(0), "iceagesaga.com\r\n");
    EXPECT_EQ(showBytes(box),
              showBytes(testing::testData(
                  "whois/boxes/iceagesaga.com-refused-then-registry-and-registrar.box")));
}

// The registrar holds no .cn domain of others; IANA names CNNIC, whose real answer is UTF-8
// (the list says so): its Chinese names are shown in their characters, nothing as "?".
TEST(WhoisFurther, ARegistryThatAnswersInUtf8IsShownInItsCharacters) {
    World world;
    const std::string noMatch = testing::testData("whois/cnnic-cn-nomatch.txt");
    const std::string cnnic = testing::testData("whois/cnnic-cn-google.cn-2019.txt");
    world.whoisServer(std::string(registrarWhoisHost), {TcpScript::answer({{noMatch}})});
    TcpServer& registry = world.whoisServer("whois.cnnic.cn", {TcpScript::answer({{cnnic}})});
    world.iana({TcpScript::answer({{testing::testData("iana/cn-tldquery.txt")}})});

    const Text box = world.whois("www.google.cn");
    EXPECT_EQ(registry.received(0), "google.cn\r\n");
    std::string shownCnnic = cnnic;
    for (std::size_t at = 0; (at = shownCnnic.find('\n', at)) != std::string::npos; at += 2) {
        shownCnnic.insert(at, "\r");
    }
    EXPECT_EQ(showBytes(box), showBytes(utf8ToBoxText("no matching record.\r\n\r\n% WHOIS "
                                                      "whois.cnnic.cn\r\n" +
                                                      shownCnnic)));
}

// A URL typed: the table has no server for "com/", so the name in it is asked of the server of
// "com" on the WHOIS line, under the line that names it; that server refuses, and the lookup
// goes on to the registry and the registrar as for any name. Where that server sends nothing,
// the registry's answer takes the busy text's place under the same line. A URL whose last
// label is a key of the table goes to that server as typed; where the server refuses it, the
// name in it is followed, under the line, below the refusal.
TEST(WhoisFurther, TheNameMeantIsFollowedLikeAnyOther) {
    const std::string noMatch = "No match for \"ICEAGESAGA.COM\".\r\n";
    const std::string registry =
        "% WHOIS whois.verisign-grs.com\r\nDomain Name: ICEAGESAGA.COM\r\n";
    const auto heading = [](const std::string& typed) {
        return "% \"" + typed + "\" is looked up as iceagesaga.com.\r\n";
    };
    struct Case {
        std::string typed;
        TcpScript table;
        std::string tableAsked;
        std::string box;
    };
    const Case cases[] = {
        {"https://www.iceagesaga.com/about", TcpScript::answer({{noMatch}}), "iceagesaga.com\n\r",
         heading("https://www.iceagesaga.com/about") + "No match for \"ICEAGESAGA.COM\".\r\r\n" +
             "\r\n" + registry},
        {"https://www.iceagesaga.com/about", TcpScript::closeWithoutData(), "iceagesaga.com\n\r",
         heading("https://www.iceagesaga.com/about") + registry},
        {"https://iceagesaga.com", TcpScript::answer({{noMatch}}), "https://iceagesaga.com\n\r",
         "No match for \"ICEAGESAGA.COM\".\r\r\n\r\n" + heading("https://iceagesaga.com") +
             registry},
    };
    for (const Case& c : cases) {
        World world;
        TcpServer& table = world.whoisServer(std::string(registrarWhoisHost), {c.table});
        TcpServer& verisign = world.whoisServer(
            "whois.verisign-grs.com", {TcpScript::answer({{"Domain Name: ICEAGESAGA.COM\n"}})});
        world.iana({TcpScript::answer({{testing::testData("iana/com-2021.txt")}})});

        const Text box = world.whois(c.typed);
        EXPECT_EQ(table.received(0), c.tableAsked) << c.typed;
        EXPECT_EQ(verisign.received(0), "domain iceagesaga.com\r\n") << c.typed;
        EXPECT_EQ(showBytes(box), showBytes(c.box)) << c.typed;
    }
}

// Identity Digital's server accepts the connection and refuses the TLD; IANA names no WHOIS
// server for it; RDAP has the registration, shown below the refusal.
TEST(WhoisFurther, TldNotSupportedAndNoWhoisServerEndsInRdap) {
    World world;
    const std::string refusal = testing::testData("whois/tld-not-supported.txt");
    world.whoisServer(std::string(registrarWhoisHost), {TcpScript::answer({{refusal}})});
    world.iana({TcpScript::answer({{testing::testData("iana/eh-not-assigned-no-whois.txt")}})});
    HttpServer bootstrap(TestCertificates::trusted().server());
    HttpServer registry(TestCertificates::trusted().server());
    bootstrap.setScript({CannedReply::ok(R"({"version": "1.0", "services": [[["info"], [")" +
                                         registry.origin() + R"(/rdap/"]]]})")});
    registry.setFallback(
        CannedReply::ok(R"({"objectClassName": "domain", "ldhName": "EXAMPLE.INFO"})"));
    world.endpoints.rdapBootstrap.origin = bootstrap.origin();
    world.bounds.request.caFile = TestCertificates::trusted().caFile();

    EXPECT_EQ(showBytes(world.whois("example.info")),
              showBytes("TLD is not supported.\r\n\r\n% RDAP " + registry.origin() +
                        "/rdap/domain/example.info\r\nDomain Name: EXAMPLE.INFO\r\n"));
}

// A server that closes without a byte leaves the busy text, which is no answer: what the
// registry says replaces it.
TEST(WhoisFurther, AnEmptyAnswerHasItsBusyTextReplaced) {
    World world;
    world.whoisServer(std::string(registrarWhoisHost), {TcpScript::closeWithoutData()});
    world.whoisServer("whois.verisign-grs.com", {TcpScript::answer({{"Domain Name: X.COM\n"}})});
    world.iana({TcpScript::answer({{testing::testData("iana/com-2021.txt")}})});
    EXPECT_EQ(showBytes(world.whois("x.com")),
              showBytes("% WHOIS whois.verisign-grs.com\r\nDomain Name: X.COM\r\n"));
}

// A text that is no DNS name, sent as typed to a server that closes without a byte: one line
// replaces the busy text, as it does for a name.
TEST(WhoisFurther, AnEmptyAnswerToATextThatIsNoNameEndsInOneLine) {
    World world;
    TcpServer& table =
        world.whoisServer(std::string(registrarWhoisHost), {TcpScript::closeWithoutData()});
    EXPECT_EQ(showBytes(world.whois("exa mple.com")),
              showBytes("% Nothing was found for exa mple.com: " + std::string(registrarWhoisHost) +
                        " answered nothing.\r\n"));
    EXPECT_EQ(table.received(0), "exa mple.com\n\r");
}

// The registrar line of a registry's answer: a URL's host is asked; an empty value, or the
// registry naming itself, is not.
TEST(WhoisFurther, RegistrarLinesFollowedOrNot) {
    struct Case {
        const char* what;
        std::string registryAnswer;
        std::string registrarAsked;  // empty: none
    };
    const Case cases[] = {
        {"a URL", testing::testData("whois/pir-org-beastfable.org.txt"), "www.nic.ru"},
        {"an empty value", "Domain Name: X.ORG\r\nRegistrar WHOIS Server: \r\n", ""},
        {"the registry itself", "Domain Name: X.ORG\r\nRegistrar WHOIS Server: whois.pir.org\r\n",
         ""},
    };
    const std::map<std::string, std::string> saidWhy = {
        {"a URL", "further: asking www.nic.ru:"},
        {"an empty value", "the registrar server line is not followed: its value is empty"},
        {"the registry itself", "the registrar server whois.pir.org was asked already"},
    };
    for (const Case& c : cases) {
        testing::RecordingLog log;
        World world;
        world.whoisServer(std::string(registrarWhoisHost),
                          {TcpScript::answer({{"No Data Found\n"}})});
        world.whoisServer("whois.pir.org", {TcpScript::answer({{c.registryAnswer}})});
        TcpServer& registrar =
            world.whoisServer("www.nic.ru", {TcpScript::answer({{"Domain: X.ORG\n"}})});
        world.iana({TcpScript::answer({{testing::testData("iana/org-2021.txt")}})});
        const Text box = world.whois("x.org");
        EXPECT_EQ(registrar.connections(), c.registrarAsked.empty() ? 0u : 1u) << c.what;
        EXPECT_EQ(box.find("% WHOIS www.nic.ru\r\n") != std::string::npos,
                  !c.registrarAsked.empty())
            << c.what;
        EXPECT_EQ(box.rfind("No Data Found\r\n\r\n% WHOIS whois.pir.org\r\n", 0), 0u) << c.what;
        // The diagnostics name the phrase of the refusal, each server asked, and why a
        // registrar line was not followed.
        std::string lines;
        for (const std::string& line : log.lines(LogTopic::whois)) {
            lines += line + "\n";
        }
        EXPECT_NE(lines.find("is a refusal (\"No Data Found\")"), std::string::npos) << lines;
        EXPECT_NE(lines.find("further: asking whois.pir.org:"), std::string::npos) << lines;
        EXPECT_NE(lines.find(saidWhy.at(c.what)), std::string::npos) << lines;
    }
}

// An answer that is no refusal (here a long one whose notice says "not found" far below) is
// shown as it came, and nothing follows it: the table's server is never followed further.
TEST(WhoisFurther, AnAnswerThatIsNoRefusalIsLeftAlone) {
    World world;
    std::string answer, box;
    for (int i = 0; i < 20; ++i) {
        answer += "% notice line " + std::to_string(i) + "\n";
        box += "% notice line " + std::to_string(i) + "\r\n";
    }
    answer += "% A domain NOT FOUND here may be free.\n";
    box += "% A domain NOT FOUND here may be free.\r\n";
    world.whoisServer(std::string(registrarWhoisHost), {TcpScript::answer({{answer}})});
    TcpServer& iana = world.iana({TcpScript::answer({{testing::testData("iana/com-2021.txt")}})});
    EXPECT_EQ(world.whois("example.com"), box);
    EXPECT_EQ(iana.connections(), 0u);

    // A thick record whose registrar line names another server: not followed either.
    World thick;
    thick.whoisServer(
        std::string(registrarWhoisHost),
        {TcpScript::answer({{testing::testData("whois/markmonitor-com-registrar-legacy.txt")}})});
    TcpServer& markmonitor =
        thick.whoisServer("whois.markmonitor.com", {TcpScript::answer({{"never asked\n"}})});
    thick.whois("google.com");
    EXPECT_EQ(markmonitor.connections(), 0u);
}

// An address: IANA names the regional registry, which is asked in its own form; ARIN's
// referral to RIPE is followed once.
TEST(WhoisFurther, AddressesThroughIanaToTheirRegionalRegistry) {
    {
        World world;
        TcpServer& iana = world.iana({TcpScript::answer({{"refer:        whois.arin.net\n"}})});
        TcpServer& arin = world.whoisServer(
            "whois.arin.net",
            {TcpScript::answer({{testing::testData("whois/arin-google-8.8.8.8-form.txt")}})});
        EXPECT_EQ(showBytes(world.whois("8.8.8.8")),
                  showBytes(testing::testData("whois/boxes/8.8.8.8-arin.box")));
        EXPECT_EQ(iana.received(0), "8.8.8.8\r\n");
        EXPECT_EQ(arin.received(0), "n + 8.8.8.8\r\n");
    }
    {
        World world;
        world.iana({TcpScript::answer({{"refer:        whois.arin.net\n"}})});
        world.whoisServer(
            "whois.arin.net",
            {TcpScript::answer({{testing::testData("whois/arin-referral-ripe-form.txt")}})});
        TcpServer& ripe = world.whoisServer(
            "whois.ripe.net",
            {TcpScript::answer({{testing::testData("whois/ripe-inetnum-form.txt")}})});
        EXPECT_EQ(showBytes(world.whois("http://192.0.2.7")),
                  showBytes(testing::testData("whois/boxes/192.0.2.7-arin-referral-ripe.box")));
        EXPECT_EQ(ripe.received(0), "192.0.2.7\r\n");
    }
    {
        World world;
        TcpServer& iana = world.iana({TcpScript::answer({{"refer:        whois.ripe.net\n"}})});
        TcpServer& ripe = world.whoisServer(
            "whois.ripe.net",
            {TcpScript::answer({{testing::testData("whois/ripe-inetnum-form.txt")}})});
        world.whois("2001:DB8::1");
        EXPECT_EQ(iana.received(0), "2001:db8::1\r\n");
        EXPECT_EQ(ripe.received(0), "2001:db8::1\r\n");
    }
}

// Where nothing at all is found, one line says why, naming what was asked.
TEST(WhoisFurther, OneHonestLine) {
    struct Case {
        const char* what;
        std::string typed;
        std::string ianaAnswer;  // empty: no IANA server
        std::string line;
    };
    const Case cases[] = {
        {"an address IANA names no registry for", "192.0.2.1", "% no such thing\n",
         "% No registry answered for 192.0.2.1: IANA names no registry for it, and RDAP has "
         "nothing for 192.0.2.1.\r\n"},
        {"a TLD IANA names no server for", "example.zz",
         testing::testData("iana/eh-not-assigned-no-whois.txt"),
         "% Nothing was found for example.zz: Tessaly's table has no WHOIS server for .zz, "
         "IANA names none, and RDAP has nothing for example.zz.\r\n"},
        {"IANA's named server cannot be reached", "example.dev", testing::testData("iana/dev.txt"),
         "% Nothing was found for example.dev: IANA names whois.nic.google for .dev, but no "
         "connection could be made to it, and RDAP has nothing for example.dev.\r\n"},
        {"one label", "localhost", "",
         "% \"localhost\" is no domain name to look up: it has fewer than two labels.\r\n"},
    };
    for (const Case& c : cases) {
        World world;
        if (!c.ianaAnswer.empty()) {
            world.iana({TcpScript::answer({{c.ianaAnswer}})});
        }
        EXPECT_EQ(showBytes(world.whois(c.typed)), showBytes(c.line)) << c.what;
    }
}

// A newer click while the older one's registry is still answering: the older follow-up
// writes nothing over the newer answer.
TEST(WhoisFurther, ANewerClickWinsOverAFollowUp) {
    World world;
    world.whoisServer(std::string(registrarWhoisHost),
                      {TcpScript::answer({{"No match for \"A.COM\".\n"}})});
    TcpServer& verisign = world.whoisServer("whois.verisign-grs.com",
                                            {TcpScript::heldPieces({"Domain Name: A.COM\n"})});
    TcpServer& denic =
        world.whoisServer(std::string(whoisServerFor("de")),
                          {TcpScript::answer({{"Domain: b.de\nStatus: connect\n"}})});
    world.iana({TcpScript::answer({{testing::testData("iana/com-2021.txt")}})});

    std::thread older([&] { world.whois("a.com", 1); });
    ASSERT_TRUE(verisign.waitForReceived(0, "domain a.com\r\n"));
    world.whois("b.de", 2);
    ASSERT_TRUE(denic.waitForAnswered(0));
    verisign.release(0);
    older.join();
    EXPECT_EQ(world.box.readText(), "Domain: b.de\r\nStatus: connect\r\n");
}

}  // namespace
}  // namespace tessaly
