// The WHOIS step: reducing the typed domain, the query over TCP against loopback servers,
// and the showing of the answer as it arrives.
#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/chains.h"
#include "support/data_files.h"
#include "support/eventually.h"
#include "support/loopback_whois_line.h"
#include "support/memory_ports.h"
#include "support/show_bytes.h"
#include "support/tcp_server.h"
#include "support/whois_query_fixture.h"
#include "text/answer_text.h"
#include "text/codepage.h"
#include "whois/whois_protocol.h"
#include "whois/whois_query.h"
#include "whois/whois_servers.h"

namespace tessaly {
namespace {

using namespace std::string_literals;
using namespace std::chrono_literals;
using testing::eventually;
using testing::LoopbackWhoisLine;
using testing::MemoryOutputBox;
using testing::showBytes;
using testing::TcpScript;
using testing::TcpServer;

TEST(ReduceDomain, KeepsTheRegistrableName) {
    struct Case {
        std::string typed;
        std::string domain;
        std::string topLevel;
    };
    const Case cases[] = {
        {"www.example.com", "example.com", "com"},
        {"example.de", "example.de", "de"},
        {"a.b.example.de", "example.de", "de"},
        {"www.example.com.cn", "example.com.cn", "cn"},
        {"mail.example.co.uk", "example.co.uk", "uk"},
        {"x.example.net.cn", "example.net.cn", "cn"},
        {"x.example.org.cn", "example.org.cn", "cn"},
        {"x.example.edu.au", "example.edu.au", "au"},
        {"com.cn", "com.cn", "cn"},  // two labels stay as typed
        {"co.uk", "co.uk", "uk"},
        // The second-level labels count in lower case only.
        {"www.example.COM.cn", "COM.cn", "cn"},
        {"www.example.Co.uk", "Co.uk", "uk"},
        {"www.example.gov.cn", "gov.cn", "cn"},
        // Every "http://" goes, in any case of its letters, wherever it stands.
        {"http://www.example.com", "example.com", "com"},
        {"HTTP://www.example.com", "example.com", "com"},
        {"Http://www.example.com", "example.com", "com"},
        {"http://http://example.com", "example.com", "com"},
        {"example.http://com", "example.com", "com"},
        // Nothing else is removed.
        {"https://www.example.com", "example.com", "com"},
        {"https://example.com", "https://example.com", "com"},
        {"www.example.com/", "example.com/", "com/"},
        {"www.example.com:43", "example.com:43", "com:43"},
        {" www.example.com", "example.com", "com"},
        {" example.com", " example.com", "com"},
        // An empty label after the last dot does not count; others do.
        {"www.example.com.", "example.com", "com"},
        {"a..b", ".b", "b"},
        {".com", ".com", "com"},
        {"..", ".", ""},
        // GBK labels are taken as they stand.
        {"www.\xC0\xFD\xD7\xD3.\xD6\xD0\xB9\xFA", "\xC0\xFD\xD7\xD3.\xD6\xD0\xB9\xFA",
         "\xD6\xD0\xB9\xFA"},  // www.例子.中国
    };
    for (const Case& c : cases) {
        const ReducedDomain reduced = reduceDomain(c.typed);
        EXPECT_TRUE(reduced.reducible) << showBytes(c.typed);
        EXPECT_EQ(reduced.domain, c.domain) << showBytes(c.typed);
        EXPECT_EQ(reduced.topLevel, c.topLevel) << showBytes(c.typed);
    }
}

TEST(ReduceDomain, FewerThanTwoLabelsAreNotReduced) {
    struct Case {
        std::string typed;
        std::string domain;  // only "http://" removed
    };
    const Case cases[] = {
        // clang-format off
        {"", ""},
        {"localhost", "localhost"},
        {".", "."},        // one empty label
        {"com.", "com."},  // the empty label after the dot does not count
        {"http://", ""},
        {"HTTP://localhost", "localhost"},
        // clang-format on
    };
    for (const Case& c : cases) {
        const ReducedDomain reduced = reduceDomain(c.typed);
        EXPECT_FALSE(reduced.reducible) << showBytes(c.typed);
        EXPECT_EQ(reduced.domain, c.domain) << showBytes(c.typed);
    }
}

TEST(OnWhoisDataArrived, FirstArrivalReplacesLaterOnesAppend) {
    struct Arrival {
        std::string bytes;
        bool first;
        const char* writtenBefore = nullptr;  // another lookup's write just before it
    };
    struct Case {
        const char* what;
        std::vector<Arrival> arrivals;
        std::string shown;
    };
    const Case cases[] = {
        {"LF becomes CR LF", {{"a\nb\n", true}}, "a\r\nb\r\n"},
        {"CR LF becomes CR CR LF", {{"a\r\nb", true}}, "a\r\r\nb"},
        {"GBK untouched", {{"\xCE\xB4\xD6\xAA\n", true}}, "\xCE\xB4\xD6\xAA\r\n"},
        {"pieces of one answer",
         {{"Domain: A\n", true}, {"Registrar: B\n", false}},
         "Domain: A\r\nRegistrar: B\r\n"},
        {"a line end split across arrivals", {{"a\r", true}, {"\nb", false}}, "a\r\r\nb"},
        {"a new connection starts afresh", {{"old\n", true}, {"new\n", true}}, "new\r\n"},
        {"a zero byte ends its arrival", {{"ab\0cd"s, true}, {"ef\0"s, false}}, "abef"},
        {"an arrival that starts with a zero byte", {{"\0abc"s, true}}, ""},
        {"another lookup wrote between two arrivals",
         {{"Domain: A\n", true}, {"Registrar: B\n", false, "trace"}},
         "Domain: A\r\nRegistrar: B\r\n"},
        {"the user cleared the box between two arrivals",
         {{"Domain: A\n", true}, {"Registrar: B\n", false, ""}},
         "Domain: A\r\nRegistrar: B\r\n"},
        // GBK's 未知 is valid UTF-8 by chance; it stays GBK, cut or whole.
        {"the trap in two arrivals",
         {{"Status: \xCE\xB4", true}, {"\xD6\xAA\n", false}},
         "Status: \xCE\xB4\xD6\xAA\r\n"},
        // UTF-8 cut inside 北: the first arrival shows its bytes as GBK; the second makes the
        // answer plainly UTF-8, and the whole answer is shown again in its characters.
        {"UTF-8 cut inside a character",
         {{"Registrant: \xE5\x8C", true}, {"\x97\xE4\xBA\xAC\xE8\xB0\xB7\n", false}},
         "Registrant: \xB1\xB1\xBE\xA9\xB9\xC8\r\n"},
    };
    for (const Case& c : cases) {
        MemoryOutputBox box("before");
        ArrivingAnswer answer;
        for (const Arrival& arrival : c.arrivals) {
            if (arrival.first) {
                answer = ArrivingAnswer();
            }
            if (arrival.writtenBefore != nullptr) {
                box.setText(arrival.writtenBefore);
            }
            onWhoisDataArrived(arrival.bytes, answer, box);
            EXPECT_EQ(box.log().back().first, "caret") << c.what;
        }
        EXPECT_EQ(box.readText(), c.shown) << c.what << ": " << showBytes(box.readText());
    }
}

// CNNIC's real answer in UTF-8, cut into two arrivals at every byte, with or without another
// lookup writing between them: the box holds the same whole answer in its characters.
TEST(OnWhoisDataArrived, AnyCutOfAUtf8AnswerGivesTheSameBox) {
    const std::string cnnic = testing::testData("whois/cnnic-cn-google.cn-2019.txt");
    const Text whole = arrivalText(answerText(cnnic, ""));
    ASSERT_NE(whole.find("Registrant: " + utf8ToBoxText("北京谷翔信息技术有限公司")),
              std::string::npos);
    for (const bool otherWrite : {false, true}) {
        for (std::size_t cut = 0; cut <= cnnic.size(); ++cut) {
            MemoryOutputBox box("before");
            ArrivingAnswer answer;
            onWhoisDataArrived(cnnic.substr(0, cut), answer, box);
            if (otherWrite) {
                box.setText("a newer trace");
            }
            onWhoisDataArrived(cnnic.substr(cut), answer, box);
            onWhoisAnswerEnded(answer, std::nullopt, box);
            ASSERT_EQ(box.readText(), whole) << "cut at " << cut << ", other write " << otherWrite;
        }
    }
}

// Read as GBK again after UTF-8 (a byte that is no UTF-8 came), the answer shows as it did
// arrival by arrival: each arrival's LF made CR LF in that arrival, so a lead byte that ends
// one arrival does not take the LF that begins the next.
TEST(OnWhoisDataArrived, ReadAgainAsGbkTheAnswerShowsAsItArrived) {
    MemoryOutputBox box("before");
    ArrivingAnswer answer;
    // 北京谷 in UTF-8; then "x" and a byte that may begin a UTF-8 sequence; then an LF, which
    // ends that sequence as no UTF-8.
    for (const char* arrival : {"\xE5\x8C\x97\xE4\xBA\xAC\xE8\xB0\xB7", "x\xE5", "\nb"}) {
        onWhoisDataArrived(arrival, answer, box);
    }
    EXPECT_EQ(answer.decoder.charset(), "GBK");
    EXPECT_EQ(showBytes(box.readText()),
              showBytes("\xE5\x8C\x97\xE4\xBA\xAC\xE8\xB0\xB7x\xE5\r\nb"));
}

// An answer that ends inside a character shows "?" for its bytes once it has ended, and only
// over its own text where a follow-up claimed the box.
TEST(OnWhoisDataArrived, ACharacterCutOffByTheEndShowsAsQuestionMarks) {
    MemoryOutputBox box("before");
    ArrivingAnswer answer("utf-8");
    onWhoisDataArrived("Name: \xE5\x8C", answer, box);
    EXPECT_EQ(box.readText(), "Name: ");
    onWhoisAnswerEnded(answer, std::nullopt, box);
    EXPECT_EQ(box.readText(), "Name: ??");

    // Also where that was all of the answer.
    ArrivingAnswer alone("utf-8");
    onWhoisDataArrived("\xE5\x8C", alone, box);
    EXPECT_EQ(box.readText(), "");
    onWhoisAnswerEnded(alone, std::nullopt, box);
    EXPECT_EQ(box.readText(), "??");

    ArrivingAnswer claimed("utf-8", "% heading\r\n");
    box.setText("% heading\r\n" + std::string(busyText));
    ASSERT_TRUE(onClaimedWhoisDataArrived("Name: \xE5\x8C", Text("claimed"), 0, claimed, box));
    EXPECT_EQ(box.readText(), "% heading\r\nName: ");
    box.setText("a newer lookup");
    onWhoisAnswerEnded(claimed, Text("claimed"), box);
    EXPECT_EQ(box.readText(), "a newer lookup");
}

// A loopback query: the registrar's host resolves to 127.0.0.1, every other name to nothing.
struct QueryFixture : testing::WhoisQueryFixture {
    explicit QueryFixture(int port, std::chrono::milliseconds timeout = WhoisBounds{}.connect)
        : WhoisQueryFixture(port, {std::string(registrarWhoisHost)}, timeout) {}
};

TEST(QueryWhoisServer, SendsTheReducedNameThenShowsTheWholeAnswer) {
    TcpServer server({TcpScript::heldPieces({"Domain Name: EXAMPLE.COM\n", "Registrar: R\r\n"})});
    QueryFixture fixture(server.port());

    EXPECT_EQ(fixture.query("www.example.com"), "example.com");
    // The query line is the name, LF, CR; nothing more, no zero byte.
    EXPECT_TRUE(server.waitForReceived(0, "example.com\n\r")) << showBytes(server.received(0));
    EXPECT_EQ(fixture.box.readText(), busyText);  // before any answer

    server.release(0);
    EXPECT_TRUE(
        eventually([&] { return fixture.box.readText() == "Domain Name: EXAMPLE.COM\r\n"; }));
    server.release(0);
    EXPECT_TRUE(fixture.line.waitForServerClose());
    EXPECT_EQ(fixture.box.readText(), "Domain Name: EXAMPLE.COM\r\nRegistrar: R\r\r\n");
    EXPECT_EQ(fixture.line.arrivals(), 2u);
    EXPECT_EQ(fixture.asked(), std::vector<std::string>{std::string(registrarWhoisHost)});
}

// The servers the list names a charset for: JPRS answers in ISO-2022-JP (here cut inside an
// escape into JIS X 0208), Norid in ISO-8859-1; the box shows their characters.
TEST(QueryWhoisServer, AnswersOfServersWithACharsetOfTheirOwnShowTheirCharacters) {
    const std::string jprs = testing::testData("whois/jprs-ntt.jp-2021.txt");
    const std::size_t cut = jprs.find("\x1B$B") + 2;
    struct Case {
        const char* typed;
        const char* query;
        std::vector<std::string> pieces;
        std::string shown;
    };
    const Case cases[] = {
        {"www.ntt.jp",
         "ntt.jp\n\r",
         {jprs.substr(0, cut), jprs.substr(cut)},
         arrivalText(utf8ToBoxText(testing::testData("whois/jprs-ntt.jp-2021.utf8")))},
        {"www.example.no",
         "example.no\n\r",
         {"Name: Bl\xE5", "b\xE6r\n"},
         utf8ToBoxText("Name: Blåbær\r\n")},
    };
    for (const Case& c : cases) {
        TcpServer server({TcpScript::heldPieces(c.pieces)});
        testing::WhoisQueryFixture fixture(server.port(), {"whois.jprs.jp", "whois.norid.no"});
        fixture.query(c.typed);
        ASSERT_TRUE(server.waitForReceived(0, c.query)) << c.typed;
        for (std::size_t i = 0; i < c.pieces.size(); ++i) {
            server.release(0);
        }
        ASSERT_TRUE(fixture.line.waitForServerClose()) << c.typed;
        EXPECT_EQ(showBytes(fixture.box.readText()), showBytes(c.shown)) << c.typed;
    }
}

TEST(QueryWhoisServer, AnswerInPiecesWithPausesIsShownWhole) {
    std::vector<testing::TcpPiece> pieces;
    std::string whole;
    for (int i = 0; i < 6; ++i) {
        const std::string line = "line " + std::to_string(i) + "\n";
        pieces.push_back({line, 30ms});
        whole += "line " + std::to_string(i) + "\r\n";
    }
    TcpServer server({TcpScript::answer(pieces)});
    QueryFixture fixture(server.port());
    fixture.query("example.com");
    ASSERT_TRUE(fixture.line.waitForServerClose());
    EXPECT_EQ(fixture.box.readText(), whole);
}

TEST(QueryWhoisServer, GBKQueryLineAndZeroBytesInTheAnswer) {
    TcpServer server({TcpScript::heldPieces({"abc\0def\n"s, "ghi\n"})});
    QueryFixture fixture(server.port());
    // The name goes out in its GBK bytes; the registrar answers for 中国.
    EXPECT_EQ(fixture.query("www.\xC0\xFD\xD7\xD3.\xD6\xD0\xB9\xFA"),
              "\xC0\xFD\xD7\xD3.\xD6\xD0\xB9\xFA");
    EXPECT_TRUE(server.waitForReceived(0, "\xC0\xFD\xD7\xD3.\xD6\xD0\xB9\xFA\n\r"));
    server.release(0);
    EXPECT_TRUE(eventually([&] { return fixture.line.arrivals() == 1; }));
    EXPECT_EQ(fixture.box.readText(), "abc");
    server.release(0);
    ASSERT_TRUE(fixture.line.waitForServerClose());
    EXPECT_EQ(fixture.box.readText(), "abcghi\r\n");
}

// One line that says why nothing was found: "% " at its start, CR LF at its end.
bool isOneHonestLine(const Text& box) {
    return box.starts_with("% ") && box.ends_with(".\r\n") && box.find('\n') == box.size() - 1;
}

TEST(QueryWhoisServer, ChoosesTheServerOfTheTopLevelLabel) {
    struct Case {
        std::string typed;
        std::string host;     // empty: no server, so nothing is looked up
        std::string heading;  // the line above, where the name the user meant is looked up
    };
    const std::string registrar(registrarWhoisHost);
    const Case cases[] = {
        {"www.example.com.cn", registrar, ""},
        {"mail.example.co.uk", std::string(whoisServerFor("uk")), ""},
        {"a.b.example.de", std::string(whoisServerFor("de")), ""},
        // "COM" is no second-level label, so the first step asks for COM.cn; the name meant is
        // example.com.cn, whose server is the one that could not be reached just now.
        {"www.example.COM.cn", registrar,
         "% \"www.example.COM.cn\" is looked up as example.com.cn.\r\n"},
        {"a..ru", std::string(whoisServerFor("ru")), ""},
        {"www.example.xyz", "", ""},
        // The table lacks "COM"; the name differs from example.com in case alone, so it is
        // the same name, which IANA would be asked about.
        {"www.example.COM", "", ""},
        // The table lacks "com/"; the name the text holds is example.com, asked of its server.
        {"www.example.com/", registrar, "% \"www.example.com/\" is looked up as example.com.\r\n"},
    };
    for (const Case& c : cases) {
        QueryFixture fixture(1);  // port 1: nothing listens there
        fixture.query(c.typed);
        const std::vector<std::string> expected =
            c.host.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.host};
        EXPECT_EQ(fixture.asked(), expected) << c.typed;
        // Nothing answers on port 1, nor is there an IANA or RDAP server to ask.
        const Text box = fixture.box.readText();
        ASSERT_EQ(box.substr(0, c.heading.size()), c.heading) << c.typed;
        EXPECT_TRUE(isOneHonestLine(box.substr(c.heading.size()))) << c.typed << ": " << box;
    }
}

// Names as people type them (a URL, a Chinese input method's stops, full-width letters,
// blanks around them): the first step asks for the text as typed and finds no server; then
// the name the user meant is asked of its table's server on the WHOIS line, in A-labels,
// under one line that names it, and its answer is shown below that line.
TEST(QueryWhoisServer, NamesAsPeopleTypeThemAreLookedUpAsTheNameMeant) {
    struct Case {
        const char* what;
        std::string typed;
        std::string query;    // what the registrar's server is asked
        std::string heading;  // the line above its answer
    };
    const auto heading = [](const std::string& quoted, const std::string& name) {
        return "% \"" + quoted + "\" is looked up as " + name + ".\r\n";
    };
    const Case cases[] = {
        {"a URL", "https://www.example.com/about?lang=zh", "example.com",
         heading("https://www.example.com/about?lang=zh", "example.com")},
        {"a URL with a port", "http://example.com:8080/index.html", "example.com",
         heading("http://example.com:8080/index.html", "example.com")},
        {"ideographic full stop",
         "www.example\xA1\xA3"
         "com",
         "example.com",
         heading("www.example\xA1\xA3"
                 "com",
                 "example.com")},
        {"full-width stop",
         "example\xA3\xAE"
         "com",
         "example.com",
         heading("example\xA3\xAE"
                 "com",
                 "example.com")},
        {"full-width letters",
         "\xA3\xC5\xA3\xD8\xA3\xC1\xA3\xCD\xA3\xD0\xA3\xCC\xA3\xC5\xA3\xAE\xA3\xC3\xA3\xCF\xA3\xCD",
         "example.com",
         heading("\xA3\xC5\xA3\xD8\xA3\xC1\xA3\xCD\xA3\xD0\xA3\xCC\xA3\xC5\xA3\xAE\xA3\xC3\xA3"
                 "\xCF\xA3\xCD",
                 "example.com")},
        {"blanks and a line break around it", " example.com \r\n", "example.com",
         heading(" example.com   ", "example.com")},
        {"a Unicode name in a URL", "https://\xC0\xFD\xD7\xD3.\xD6\xD0\xB9\xFA/",
         "xn--fsqu00a.xn--fiqs8s",
         heading("https://\xC0\xFD\xD7\xD3.\xD6\xD0\xB9\xFA/",
                 "\xC0\xFD\xD7\xD3.\xD6\xD0\xB9\xFA (xn--fsqu00a.xn--fiqs8s)")},
    };
    for (const Case& c : cases) {
        TcpServer server({TcpScript::answer({{"Domain Name: EXAMPLE\n"}})});
        QueryFixture fixture(server.port());
        // The first step keeps the text as typed: it finds no server for it.
        fixture.query(c.typed);
        EXPECT_TRUE(server.waitForReceived(0, c.query + "\n\r")) << c.what;
        ASSERT_TRUE(fixture.line.waitForServerClose()) << c.what;
        EXPECT_EQ(showBytes(fixture.box.readText()),
                  showBytes(c.heading + "Domain Name: EXAMPLE\r\n"))
            << c.what;
        EXPECT_EQ(fixture.asked(), std::vector<std::string>{std::string(registrarWhoisHost)})
            << c.what;
    }
}

// 例子.中国 as typed goes to its server in its GBK bytes, as it always did, with no line.
TEST(QueryWhoisServer, AUnicodeNameAsTypedIsAskedAsItStands) {
    TcpServer server({TcpScript::answer({{"ok\n"}})});
    QueryFixture fixture(server.port());
    fixture.query("\xC0\xFD\xD7\xD3.\xD6\xD0\xB9\xFA");
    EXPECT_TRUE(server.waitForReceived(0, "\xC0\xFD\xD7\xD3.\xD6\xD0\xB9\xFA\n\r"));
    ASSERT_TRUE(fixture.line.waitForServerClose());
    EXPECT_EQ(fixture.box.readText(), "ok\r\n");
}

// A failed connect writes no busy text and sends nothing; where nothing else can be asked,
// one line says why, naming the domain.
TEST(QueryWhoisServer, FailedConnectWritesOneLineThatSaysWhy) {
    const auto refusing = TcpServer::refusing();
    const auto neverAccepting = TcpServer::neverAccepting();
    struct Case {
        const char* what;
        std::string typed;
        int port;
        std::chrono::milliseconds timeout;
        std::string line;
    };
    const std::string host(registrarWhoisHost);
    const Case cases[] = {
        {"refused", "example.com", refusing->port(), WhoisBounds{}.connect,
         "% Nothing was found for example.com: no WHOIS connection could be made to " + host +
             ", and RDAP has nothing for example.com.\r\n"},
        {"time-out", "example.com", neverAccepting->port(), 300ms,
         "% Nothing was found for example.com: no WHOIS connection could be made to " + host +
             ", and RDAP has nothing for example.com.\r\n"},
        {"name that does not resolve", "example.de", refusing->port(), WhoisBounds{}.connect,
         "% Nothing was found for example.de: no WHOIS connection could be made to " +
             std::string(whoisServerFor("de")) + ", and RDAP has nothing for example.de.\r\n"},
        {"no server for the top-level label", "example.xyz", refusing->port(),
         WhoisBounds{}.connect,
         "% Nothing was found for example.xyz: Tessaly's table has no WHOIS server for .xyz, "
         "IANA could not be asked, and RDAP has nothing for example.xyz.\r\n"},
        {"a single label", "localhost", refusing->port(), WhoisBounds{}.connect,
         "% \"localhost\" is no domain name to look up: it has fewer than two labels.\r\n"},
        {"the empty text", "", refusing->port(), WhoisBounds{}.connect,
         "% \"\" holds no domain name or address to look up.\r\n"},
        // Quoted as typed, as the box holds it: 你好 in GBK, a tab as a blank.
        {"words", "\xC4\xE3\xBA\xC3\tworld", refusing->port(), WhoisBounds{}.connect,
         "% \"\xC4\xE3\xBA\xC3 world\" holds no domain name or address to look up.\r\n"},
        {"an address in a URL", "https://192.0.2.7/whois", refusing->port(), WhoisBounds{}.connect,
         "% \"https://192.0.2.7/whois\" is looked up as 192.0.2.7.\r\n"
         "% No registry answered for 192.0.2.7: RDAP has nothing for 192.0.2.7.\r\n"},
    };
    for (const Case& c : cases) {
        QueryFixture fixture(c.port, c.timeout);
        fixture.query(c.typed);
        EXPECT_EQ(fixture.box.readText(), c.line) << c.what;
        EXPECT_EQ(fixture.box.log().size(), 1u) << c.what;
    }
}

TEST(QueryWhoisServer, ServerThatSendsNothingLeavesTheBusyText) {
    for (const TcpScript& script : {TcpScript::closeWithoutData(), TcpScript::neverAnswer()}) {
        TcpServer server({script});
        QueryFixture fixture(server.port());
        fixture.query("example.com");
        ASSERT_TRUE(server.waitForReceived(0, "example.com\n\r"));
        if (script.kind == TcpScript::Kind::closeWithoutData) {
            EXPECT_TRUE(fixture.line.waitForServerClose());
        }
        EXPECT_EQ(fixture.box.readText(), busyText);
        EXPECT_EQ(fixture.line.arrivals(), 0u);
    }
}

TEST(QueryWhoisServer, NewQueryClosesTheConnectionOfTheEarlierOne) {
    TcpServer server({TcpScript::answer({{"first part\n"}, {"first tail\n", 0ms, true}}),
                      TcpScript::answer({{"second answer\n"}})});
    QueryFixture fixture(server.port());
    fixture.query("one.example.com");
    ASSERT_TRUE(eventually([&] { return fixture.box.readText() == "first part\r\n"; }));

    fixture.query("two.example.com");
    EXPECT_TRUE(server.waitForClientClose(0));  // the earlier connection is gone
    EXPECT_TRUE(server.waitForReceived(1, "example.com\n\r"));
    ASSERT_TRUE(fixture.line.waitForServerClose());
    EXPECT_EQ(fixture.box.readText(), "second answer\r\n");
    server.release(0);
    EXPECT_TRUE(server.waitForAnswered(0));
    EXPECT_EQ(fixture.box.readText(), "second answer\r\n");
}

TEST(QueryWhoisServer, QueryWithoutServerStillEndsTheEarlierAnswer) {
    TcpServer server({TcpScript::answer({{"first part\n"}, {"first tail\n", 0ms, true}})});
    QueryFixture fixture(server.port());
    fixture.query("example.com");
    ASSERT_TRUE(eventually([&] { return fixture.box.readText() == "first part\r\n"; }));

    fixture.query("example.xyz");
    EXPECT_TRUE(server.waitForClientClose(0));
    server.release(0);
    EXPECT_TRUE(server.waitForAnswered(0));
    // The tail never shows; the line that says nothing was found for example.xyz does.
    EXPECT_TRUE(isOneHonestLine(fixture.box.readText())) << fixture.box.readText();
    EXPECT_EQ(server.connections(), 1u);
}

}  // namespace
}  // namespace tessaly
