// Reading the answers of WHOIS servers: refusals, the registrar's server of a thin answer,
// the server IANA names, ARIN's referral; and the protocol's texts around them: how a fetched
// answer is shown, each server's query form, an address typed. Mostly real answers
// (tests/data/whois, tests/data/iana).
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "support/data_files.h"
#include "support/show_bytes.h"
#include "text/codepage.h"
#include "whois/whois_answer.h"
#include "whois/whois_protocol.h"

namespace tessaly {
namespace {

using namespace std::string_literals;
using testing::showBytes;

// refusalIn returns the wording it matched in quotes, "no text at all" for an answer with no
// visible text, or nothing. The capitals case shows that matching ignores case and that the
// returned words are its own spelling, not the answer's. A notice line that mentions NOT FOUND
// above real registration data is no refusal.
TEST(RefusalIn, NoRecordOrNoSuchTopLevelDomainInTheFirstLines) {
    struct Case {
        const char* what;
        std::string answer;
        std::optional<std::string> why;
    };
    // Sixteen lines of notice before a "not found": too far down to be the answer.
    std::string bannerFirst;
    // Counting from one, these sixteen lines push "NOT FOUND" down to line seventeen.
    for (int i = 0; i < 16; ++i) {
        bannerFirst += "% Terms of use, line " + std::to_string(i) + "\n";
    }
    const Case cases[] = {
        {"Verisign, before 3 KB of notice",
         testing::testData("whois/verisign-nomatch-legacy-2014.txt"), "\"No match for\""},
        {"CNNIC", testing::testData("whois/cnnic-cn-nomatch.txt"), "\"no matching record\""},
        {"AFNIC, after its banner", testing::testData("whois/afnic-notfound-form.txt"),
         "\"NOT FOUND\""},
        {"Identity Digital", testing::testData("whois/tld-not-supported.txt"),
         "\"TLD is not supported\""},
        {"in capitals", "TLD NOT SUPPORTED\r\n", "\"TLD Not Supported\""},
        {"the RDAP wording", "The queried object does not exist: no domain\n",
         "\"The queried object does not exist\""},
        {"no text", "", "no text at all"},
        {"blank lines only", "\r\n \t\n\n", "no text at all"},
        // Registration data is never a refusal, whatever else the answer says.
        {"Verisign's thin record", testing::testData("whois/verisign-thin-iceagesaga.com.txt"),
         std::nullopt},
        {"Verisign's record with its notice",
         testing::testData("whois/verisign-thin-urlowl.com-2017.txt"), std::nullopt},
        {"a registrar's record", testing::testData("whois/registrar-diymysite-iceagesaga.com.txt"),
         std::nullopt},
        {"PIR", testing::testData("whois/pir-org-beastfable.org.txt"), std::nullopt},
        {"Nominet's indented values", testing::testData("whois/nominet-uk-google.uk-2020.txt"),
         std::nullopt},
        {"CNNIC's record", testing::testData("whois/cnnic-cn-google.cn-2019.txt"), std::nullopt},
        {"a record whose notice comes first",
         "% NOTICE: if a domain is NOT FOUND, it may be registered\nDomain Name: EXAMPLE.COM\n"
         "Registrar: Example Registrar\n",
         std::nullopt},
        {"a notice far below", bannerFirst + "NOT FOUND\n", std::nullopt},
        {"a server's own words", "Domain: example.de\nStatus: connect\n", std::nullopt},
    };
    // Comparing optionals checks presence and value together, so a refusal found where none is
    // expected fails with the case name.
    for (const Case& c : cases) {
        EXPECT_EQ(refusalIn(c.answer), c.why) << c.what;
    }
}

// A "Registrar WHOIS Server" line can be present without a usable host. An empty value, words or a
// port give an empty host. A bare host is lowercased, with surrounding spaces and its final dot
// dropped, and a URL yields its host. A plain "Whois Server" key does not count.
TEST(RegistrarServerIn, AHostAUrlsHostOrWhyNone) {
    struct Case {
        const char* what;
        std::string answer;
        bool present;
        std::string host;
    };
    const Case cases[] = {
        {"Verisign's thin record", testing::testData("whois/verisign-thin-iceagesaga.com.txt"),
         true, "whois.diymysite.com"},
        {"PIR names a URL", testing::testData("whois/pir-org-beastfable.org.txt"), true,
         "www.nic.ru"},
        {"Google Registry names itself",
         testing::testData("whois/google-registry-app-google.app-2020.txt"), true,
         "whois.nic.google"},
        {"an empty value", "Domain Name: X.COM\nRegistrar WHOIS Server:\r\n", true, ""},
        {"no host", "Registrar WHOIS Server: see our web site\n", true, ""},
        {"a port", "Registrar WHOIS Server: whois.example.net:43\n", true, ""},
        {"in any case, final dot", "REGISTRAR WHOIS SERVER:  Whois.Example.NET.\n", true,
         "whois.example.net"},
        {"no such line", testing::testData("whois/nominet-uk-google.uk-2020.txt"), false, ""},
        {"another key", "Whois Server: whois.example.net\n", false, ""},
    };
    for (const Case& c : cases) {
        const RegistrarServerLine line = registrarServerIn(c.answer);
        EXPECT_EQ(line.present, c.present) << c.what;
        EXPECT_EQ(line.host, c.host) << c.what;
        // The reason is empty exactly when there is no such line or a host was found, so a line
        // present without a host must carry a reason.
        EXPECT_EQ(line.whyNot.empty(), !c.present || !c.host.empty()) << c.what;
    }
}

// A valid refer line wins wherever it stands, and the first of two refer lines is taken. An empty
// refer falls through to the whois line, but a refer value that is not a host name gives no server
// at all. Keys match in any case and tolerate blanks around them, and a final dot is dropped.
TEST(IanaNamedServer, ReferLineFirstThenWhoisLine) {
    struct Case {
        std::string answer;
        std::optional<std::string> server;
    };
    // 64 characters is one more than a DNS label may hold.
    const std::string longLabel(64, 'a');
    const Case cases[] = {
        {testing::testData("iana/dev.txt"), "whois.nic.google"},
        {testing::testData("iana/whois_line_only.txt"), "whois.nic.top"},  // "Whois:", in capitals
        {testing::testData("iana/no_whois.txt"), std::nullopt},  // "whois:" without a value
        {testing::testData("iana/no_such_domain.txt"), std::nullopt},
        {"", std::nullopt},
        {"refer: a.example\nwhois: b.example\n", "a.example"},
        {"whois: b.example\nrefer: a.example\n", "a.example"},
        {"refer: a.example\nrefer: b.example\n", "a.example"},
        {"REFER:\twhois.nic.dev \r\n", "whois.nic.dev"},
        {" refer :whois.nic.dev", "whois.nic.dev"},  // no line end at all
        {"refer: whois.nic.dev.\n", "whois.nic.dev"},
        {"refer:\nwhois: whois.nic.dev\n", "whois.nic.dev"},  // an empty refer names nothing
        // A refer value that is no host name is no server; the whois line does not stand in.
        {"refer: whois.nic.dev extra\nwhois: whois.nic.dev\n", std::nullopt},
        {"refer: whois.nic\x01.dev\n", std::nullopt},
        {"refer: whois.nic.dev\0\n"s, std::nullopt},
        {"refer: http://whois.nic.dev\n", std::nullopt},
        {"refer: whois.nic.dev:43\n", std::nullopt},
        {"refer: 192.0.2.1\n", std::nullopt},
        {"refer: localhost\n", std::nullopt},
        {"refer: -whois.nic.dev\n", std::nullopt},
        {"refer: whois_nic.dev\n", std::nullopt},
        {"refer: whois..dev\n", std::nullopt},
        {"refer: " + longLabel + ".dev\n", std::nullopt},
        {"refer: \xD6\xD0\xB9\xFA.dev\n", std::nullopt},  // GBK
        // Other keys do not count.
        {"% refer: whois.nic.dev\n", std::nullopt},
        {"referral: whois.nic.dev\nwhoisserver: whois.nic.dev\n", std::nullopt},
    };
    // The failure message shows at most the first 80 bytes of the answer.
    for (const Case& c : cases) {
        EXPECT_EQ(ianaNamedServer(c.answer), c.server) << showBytes(c.answer.substr(0, 80));
    }
}

TEST(ArinReferralIn, OnlyWhoisUrls) {
    const auto ripe = arinReferralIn(testing::testData("whois/arin-referral-ripe-form.txt"));
    ASSERT_TRUE(ripe);
    EXPECT_EQ(ripe->host, "whois.ripe.net");
    EXPECT_EQ(ripe->port, 0);
    const auto withPort = arinReferralIn("ReferralServer: whois://Whois.Example.NET:4343/\n");
    ASSERT_TRUE(withPort);
    EXPECT_EQ(withPort->host, "whois.example.net");
    EXPECT_EQ(withPort->port, 4343);
    EXPECT_FALSE(arinReferralIn("ReferralServer: rwhois://rwhois.example.net:4321\n"));
    EXPECT_FALSE(arinReferralIn("ReferralServer: whois://whois.example.net:99999\n"));
    EXPECT_FALSE(arinReferralIn("ReferralServer: whois://https\n"));
    EXPECT_FALSE(arinReferralIn(testing::testData("whois/arin-google-8.8.8.8-form.txt")));
}

TEST(FetchedAnswerText, EachAnswerInItsCharsetWithCrLf) {
    // CNNIC's UTF-8 names come out whole, in the box's text.
    const Text cnnic = fetchedAnswerText(testing::testData("whois/cnnic-cn-google.cn-2019.txt"));
    // utf8ToBoxText converts the expected UTF-8 literal into the box's encoding, so the comparison
    // is made in the same bytes the answer is shown in.
    EXPECT_NE(cnnic.find("Registrant: " + utf8ToBoxText("北京谷翔信息技术有限公司") + "\r\n"),
              std::string::npos);
    // The first LF in the result sits just after a CR, so it belongs to a CR LF pair.
    EXPECT_EQ(cnnic.find("\n"), cnnic.find("\r\n") + 1);
    struct Case {
        std::string answer;
        std::string serverCharset;
        std::string shown;
    };
    const Case cases[] = {
        {"a\nb\r\nc\n", "", "a\r\nb\r\nc\r\n"},  // a CR LF stays, an LF alone gets its CR
        {"\xD6\xD0\xB9\xFA\n", "", "\xD6\xD0\xB9\xFA\r\n"},  // no UTF-8: GBK as it came
        {"Status: \xCE\xB4\xD6\xAA\n", "", "Status: \xCE\xB4\xD6\xAA\r\n"},  // GBK's 未知
        // Letters GBK lacks keep their codes: nothing becomes "?".
        {"Bl\xC3\xA5"
         "b\xC3\xA6r, Fran\xC3\xA7oise, \xF0\x9F\x98\x80\n",
         "", utf8ToBoxText("Blåbær, Françoise, 😀\r\n")},
        {"Bl\xE5"
         "b\xE6r\n",
         "iso-8859-1", utf8ToBoxText("Blåbær\r\n")},
        {"before\0after"s, "", "before"},
        {"", "", ""},
    };
    // Bytes that are not valid UTF-8 pass through unchanged. Valid UTF-8 and a named server
    // charset such as iso-8859-1 are converted. A zero byte ends the answer, and an empty answer
    // gives empty text.
    for (const Case& c : cases) {
        EXPECT_EQ(showBytes(fetchedAnswerText(c.answer, c.serverCharset)), showBytes(c.shown))
            << showBytes(c.answer);
    }
}

// ARIN gets "n + " before an address but not before a domain, and its host name matches in any
// case. Verisign gets "domain " before the name, and the other servers get the bare query. Every
// query ends in CR LF.
TEST(WhoisQueryFor, EachServersForm) {
    EXPECT_EQ(whoisQueryFor("whois.arin.net", "8.8.8.8", true), "n + 8.8.8.8\r\n");
    EXPECT_EQ(whoisQueryFor("WHOIS.ARIN.NET", "8.8.8.8", true), "n + 8.8.8.8\r\n");
    EXPECT_EQ(whoisQueryFor("whois.ripe.net", "8.8.8.8", true), "8.8.8.8\r\n");
    EXPECT_EQ(whoisQueryFor("whois.verisign-grs.com", "example.com", false),
              "domain example.com\r\n");
    EXPECT_EQ(whoisQueryFor("whois.arin.net", "example.com", false), "example.com\r\n");
    EXPECT_EQ(whoisQueryFor("whois.markmonitor.com", "example.com", false), "example.com\r\n");
}

// Surrounding blanks and IPv6 brackets are dropped, and IPv6 comes back lowercased with zero runs
// compressed, while a v4-mapped address keeps its dotted tail. Three parts, an octet above 255, a
// leading zero, a name or a prefix length each give nothing.
TEST(TypedAddress, Ipv4AndIpv6InTheirNumericForms) {
    struct Case {
        std::string typed;
        std::optional<std::string> address;
    };
    const Case cases[] = {
        {"8.8.8.8", "8.8.8.8"},
        {" 8.8.8.8 ", "8.8.8.8"},
        {"2001:4860:4860::8888", "2001:4860:4860::8888"},
        {"2001:DB8:0:0::1", "2001:db8::1"},
        {"[2001:db8::1]", "2001:db8::1"},
        {"::ffff:192.0.2.1", "::ffff:192.0.2.1"},
        {"8.8.8", std::nullopt},
        {"8.8.8.256", std::nullopt},
        {"08.8.8.8", std::nullopt},
        {"example.com", std::nullopt},
        {"8.8.8.8/24", std::nullopt},
        {"8.8.8.8\0 and more"s, std::nullopt},  // the address would end before the text
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(typedAddress(c.typed), c.address) << c.typed;
    }
}

}  // namespace
}  // namespace tessaly
