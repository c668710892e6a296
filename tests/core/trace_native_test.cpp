// The native trace against small DNS servers on loopback addresses (support/native_walk.h).
// Each case sets what its servers answer and checks what the output box shows and which
// queries the servers saw.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/chains.h"
#include "net/dns_message.h"
#include "net/request.h"
#include "net/resolv_conf.h"
#include "net/udp_socket.h"
#include "support/dns_server.h"
#include "support/http_server.h"
#include "support/loopback_endpoints.h"
#include "support/memory_ports.h"
#include "support/native_walk.h"
#include "support/tcp_server.h"
#include "trace/native_reply.h"
#include "trace/trace_native.h"
#include "trace/trace_services.h"

namespace tessaly {
namespace {

using namespace std::chrono_literals;
using namespace testing;
using Walk = NativeWalk;

// A DS record for test. in zone-file text. The root's referral carries it, and the first test
// expects it back in the test. block with tabs between the fields and its rdata unchanged.
const std::string dsRecord =
    "test. 86400 IN DS 4242 13 2 "
    "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
// The RRSIG over that DS set, also zone-file text. The tests only compare its rdata as text, so
// nothing here checks the signature itself.
const std::string rrsigRecord =
    "test. 86400 IN RRSIG DS 13 1 86400 20300101000000 20200101000000 12345 . "
    "c2lnbmF0dXJlIG9mIHRoZSBEUyBzZXQ=";

// ---- the walk -------------------------------------------------------------------------

TEST(NativeTrace, WalksFromTheRootToTheAnswerShowingEachReplyAsItComes) {
    // Each test builds its own Walk with its own loopback servers, so no test sees another test's
    // queries or output.
    Walk walk;
    walk.net.add(resolverAddress, resolverNaming());
    // The root refers test. to ns1.nic.test., with glue for tldAddress, and adds the DS and RRSIG
    // records that the tld block below expects.
    walk.net.add(rootAddress,
                 referring("test.", {{"ns1.nic.test.", tldAddress}}, {dsRecord, rrsigRecord}));
    walk.net.add(tldAddress, referring("example.test.", {{"ns1.example.test.", domainAddress}}));
    // The reference is kept so the test can read the one query this server saw after the walk.
    DnsTestServer& domain = walk.net.add(domainAddress, answering(wwwAnswer));
    walk.run("WWW.Example.Test");

    // shown() writes byte counts and times as N and T, so the blocks compare exactly. Each block
    // is the reply's records, a Received line naming the server that was asked, and an empty line.
    const std::string root =
        lines({".\t518400\tIN\tNS\ta.root.test.",
               ";; Received N bytes from 127.0.53.1#53(127.0.53.1) in T ms", ""});
    const std::string tld =
        lines({"test.\t172800\tIN\tNS\tns1.nic.test.",
               "test.\t86400\tIN\tDS\t4242 13 2 "
               "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef",
               "test.\t86400\tIN\tRRSIG\tDS 13 1 86400 20300101000000 20200101000000 12345 . "
               "c2lnbmF0dXJlIG9mIHRoZSBEUyBzZXQ=",
               ";; Received N bytes from 127.0.53.2#53(a.root.test) in T ms", ""});
    const std::string domainBlock =
        lines({"example.test.\t172800\tIN\tNS\tns1.example.test.",
               ";; Received N bytes from 127.0.53.3#53(ns1.nic.test) in T ms", ""});
    const std::string answer =
        lines({"www.example.test.\t300\tIN\tA\t127.0.53.80",
               ";; Received N bytes from 127.0.53.4#53(ns1.example.test) in T ms", ""});
    // A whole-text comparison, so the order of blocks, the tabs and the empty lines between blocks
    // must all match.
    EXPECT_EQ(walk.shown(), root + tld + domainBlock + answer);

    // The first block replaces D's failure text; each later one is appended on its own.
    const auto log = walk.box.log();
    // One write per reply: resolver, root, test. and example.test. give four writes.
    ASSERT_EQ(log.size(), 4u);
    EXPECT_EQ(log[0].first, "set");
    for (std::size_t i = 1; i < log.size(); ++i) {
        EXPECT_EQ(log[i].first, "append");
    }
    // The last appended chunk is the answer block.
    EXPECT_NE(log[3].second.find("www.example.test."), std::string::npos);

    // The resolver is asked with recursion, the zones' servers without, all with DO.
    const std::vector<SeenQuery> asked = domain.queries();
    // The domain server is asked once. A second query would mean a retry or a repeated step.
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].name, "www.example.test.");
    EXPECT_EQ(asked[0].type, dnsType::a);
    // The zone's own servers get no recursion-desired bit. Only the resolver, asked first, is
    // asked with recursion.
    EXPECT_FALSE(asked[0].recursionDesired);
    EXPECT_TRUE(asked[0].dnssecOk);
    // Asked over UDP; TCP is used only after a truncated reply, as a later test shows.
    EXPECT_FALSE(asked[0].overTcp);
    // One query per server: resolver, root, test. and example.test.
    EXPECT_EQ(walk.net.totalQueries(), 4u);
}

// Runs twice. In the first run the resolver knows the glueless server's address. In the second the
// walk must find the address through its own walk from the root.
TEST(NativeTrace, ServersWithoutGlueAreFoundThroughTheResolverOrAWalkOfTheirOwn) {
    // "test." refers to ns.dns.other. without glue. The resolver knows its address, or the
    // walk finds it: the root refers other. to 127.0.53.5, which answers with the address.
    for (const bool resolverKnows : {true, false}) {
        Walk walk;
        // An empty list makes the resolver name the root servers but know no server address.
        walk.net.add(
            resolverAddress,
            resolverNaming(resolverKnows
                               ? std::vector<std::pair<std::string, std::string>>{{"ns.dns.other.",
                                                                                   domainAddress}}
                               : std::vector<std::pair<std::string, std::string>>{}));
        walk.net.add(rootAddress, [](const SeenQuery& q, const std::string& wire) {
            if (dnsNameIsAtOrBelow(q.name, "other.")) {
                return reply(wire, {.authority = {"other. 172800 IN NS ns.other."},
                                    .additional = {"ns.other. 172800 IN A 127.0.53.5"}});
            }
            return reply(wire, {.authority = {"test. 172800 IN NS ns1.nic.test."},
                                .additional = {"ns1.nic.test. 172800 IN A " + tldAddress}});
        });
        walk.net.add(tldAddress, referring("example.test.", {{"ns.dns.other.", ""}}));
        walk.net.add(domainAddress, answering(wwwAnswer));
        // The other. server answers with authority, giving ns.dns.other. the domain server's
        // address.
        DnsTestServer& other = walk.net.add(
            "127.0.53.5",
            answering({.aa = true, .answer = {"ns.dns.other. 300 IN A " + domainAddress}}));
        walk.run("www.example.test");

        const std::string shown = walk.shown();
        EXPECT_NE(shown.find("www.example.test.\t300\tIN\tA\t127.0.53.80\r\n;; Received N bytes "
                             "from 127.0.53.4#53(ns.dns.other) in T ms\r\n\r\n"),
                  std::string::npos)
            << shown;
        // The walk for the server's address shows nothing of its own.
        EXPECT_EQ(shown.find("other.\t172800"), std::string::npos) << shown;
        EXPECT_EQ(other.queries().size(), resolverKnows ? 0u : 1u);
    }
}

// Two glueless cases, each of which must end with a "no address found" line and not loop.
TEST(NativeTrace, GluelessChainsEndWithinTheirDepth) {
    // The resolver knows no server name. "needs itself": example.test.'s only server is
    // ns.example.test. without glue. "endless": example.test.'s server is ns.a.test., whose
    // zone a.test. has ns.b.test., and so on, none with glue.
    for (const bool needsItself : {true, false}) {
        Walk walk;
        walk.net.add(resolverAddress, resolverNaming());
        walk.net.add(rootAddress, referring("test.", {{"ns1.nic.test.", tldAddress}}));
        // The tld handler builds each reply from the name asked, so the chain of zones it
        // describes has no end.
        DnsTestServer& tld =
            walk.net.add(tldAddress, [needsItself](const SeenQuery& q, const std::string& wire) {
                // The zone below test. that holds the name, and the server of the next one.
                const std::string below =
                    q.name.substr(0, q.name.size() - std::string("test.").size());
                const std::string label = below.substr(below.rfind('.', below.size() - 2) + 1);
                const std::string zone = label + "test.";
                // The next zone's letter: example. leads to a, a to b, b to c. So each zone's
                // server sits one zone further along.
                const char next = label == "example." ? 'a' : static_cast<char>(label[0] + 1);
                // With needsItself, every zone is served by ns.example.test., so finding that
                // server's address leads back to example.test. itself.
                const std::string server =
                    needsItself ? "ns.example.test." : std::string("ns.") + next + ".test.";
                return reply(wire, {.authority = {zone + " 172800 IN NS " + server}});
            });
        walk.run("www.example.test");
        const std::string shown = walk.shown();
        // The first server whose address could not be found. In the failure line it is written
        // without its final dot.
        const std::string server = needsItself ? "ns.example.test" : "ns.a.test";
        EXPECT_NE(shown.find(";; " + server +
                             ": no address found for it\r\n;; the trace ends at example.test.: no "
                             "server of it gave an answer or a referral closer to "
                             "www.example.test.\r\n"),
                  std::string::npos)
            << shown;
        // Two walks deep at most: the walk for ns.b.test. finds it needs ns.c.test., which it
        // does not look for.
        std::set<std::string> asked;
        // A set of names, because the test checks which names reached the tld, not how often.
        for (const SeenQuery& q : tld.queries()) {
            asked.insert(q.name);
        }
        const std::set<std::string> expected =
            needsItself ? std::set<std::string>{"www.example.test.", "ns.example.test."}
                        : std::set<std::string>{"www.example.test.", "ns.a.test.", "ns.b.test."};
        EXPECT_EQ(asked, expected);
        // A loose cap. It only shows that the chains end without many queries.
        EXPECT_LE(walk.net.totalQueries(), 30u);
    }
}

TEST(NativeTrace, TruncatedReplyIsAskedAgainOverTcp) {
    // Each case sets what the domain server sends over TCP, and whether the walk should then show
    // the answer.
    struct Case {
        const char* name;
        std::function<Messages(const std::string& wire)> overTcp;
        bool answered;
    };
    // Only a well-formed reply to the same query counts. Bytes that are not DNS, a closed
    // connection and a reply with the wrong id all leave the query unanswered.
    const Case cases[] = {
        {"full reply", [](const std::string& w) { return reply(w, wwwAnswer); }, true},
        {"garbage", [](const std::string&) { return Messages{"\x01\x02garbage"}; }, false},
        {"closes at once", [](const std::string&) { return Messages{}; }, false},
        {"another id", [](const std::string& w) { return reply(w, {.aa = true, .idOffset = 1}); },
         false},
    };
    for (const Case& c : cases) {
        Walk walk;
        walk.addStandardServers([&c](const SeenQuery& q, const std::string& wire) {
            // Every UDP query gets an authoritative, empty, truncated reply. That forces the TCP
            // retry whose reply the case chooses.
            return q.overTcp ? c.overTcp(wire) : reply(wire, {.aa = true, .tc = true});
        });
        walk.run("www.example.test");
        const std::string shown = walk.shown();
        EXPECT_EQ(shown.find("www.example.test.\t300\tIN\tA\t127.0.53.80") != std::string::npos,
                  c.answered)
            << c.name << "\n"
            << shown;
        if (!c.answered) {
            // Only the start of the reason is checked. What follows "UDP; " differs from case to
            // case.
            EXPECT_NE(shown.find(";; 127.0.53.4#53(ns1.example.test): no reply (truncated over "
                                 "UDP; "),
                      std::string::npos)
                << c.name << "\n"
                << shown;
        }
    }
}

// Three servers for one zone: the first two fail in the same way, and the walk must move on to the
// third.
TEST(NativeTrace, SilentOrMismatchedServerGivesWayToTheNextOfItsZone) {
    // example.test. has three servers; the first two fail in the case's way, the third answers.
    struct Case {
        const char* name;
        DnsHandler failing;
    };
    // A silent server, a reply with the wrong id and nothing else, and bytes that are not a DNS
    // message.
    const Case cases[] = {
        {"silent", silent()},
        {"another id only",
         [](const SeenQuery&, const std::string& w) { return reply(w, {.idOffset = 7}); }},
        {"garbage", [](const SeenQuery&, const std::string&) { return Messages{"\xff\xfe\x00"}; }},
    };
    for (const Case& c : cases) {
        Walk walk;
        walk.net.add(resolverAddress, resolverNaming());
        walk.net.add(rootAddress, referring("test.", {{"ns1.nic.test.", tldAddress}}));
        walk.net.add(tldAddress, referring("example.test.", {{"a.example.test.", "127.0.53.4"},
                                                             {"b.example.test.", "127.0.53.5"},
                                                             {"c.example.test.", "127.0.53.6"}}));
        DnsTestServer& a = walk.net.add("127.0.53.4", c.failing);
        DnsTestServer& b = walk.net.add("127.0.53.5", c.failing);
        walk.net.add("127.0.53.6", answering(wwwAnswer));
        walk.run("www.example.test");
        // Each failing server is asked once: no retry of the same server before moving on.
        EXPECT_EQ(a.queries().size(), 1u) << c.name;
        EXPECT_EQ(b.queries().size(), 1u) << c.name;
        const std::string shown = walk.shown();
        const std::string tail =
            "www.example.test.\t300\tIN\tA\t127.0.53.80\r\n;; Received N bytes from "
            "127.0.53.6#53(c.example.test) in T ms\r\n\r\n";
        // Guards the substr below. If shown were shorter than tail, the start position would wrap
        // around and substr would throw.
        ASSERT_GE(shown.size(), tail.size()) << c.name;
        // The walk must end with c.example.test.'s answer, whatever the failing servers made it
        // write before that.
        EXPECT_EQ(shown.substr(shown.size() - tail.size()), tail) << c.name << "\n" << shown;
    }
}

TEST(NativeTrace, RepliesToOtherQueriesAreIgnoredWhileTheRightOneMayStillCome) {
    Walk walk;
    // One query gets four datagrams. The walk must skip a reply with the wrong id, a reply for
    // another name and bytes that are not DNS, then take the fourth.
    walk.addStandardServers([](const SeenQuery&, const std::string& wire) {
        return Messages{
            testing::dnsReply(
                wire,
                {.aa = true, .answer = {"www.example.test. 1 IN A 127.0.53.66"}, .idOffset = 1}),
            testing::dnsReply(wire, {.aa = true,
                                     .answer = {"evil.example.test. 1 IN A 127.0.53.66"},
                                     .questionName = "evil.example.test."}),
            std::string("\x12\x34 not a DNS message"),
            testing::dnsReply(wire, wwwAnswer),
        };
    });
    walk.run("www.example.test");
    const std::string shown = walk.shown();
    EXPECT_NE(shown.find("www.example.test.\t300\tIN\tA\t127.0.53.80"), std::string::npos) << shown;
    // None of the stray replies' records are shown.
    EXPECT_EQ(shown.find("127.0.53.66"), std::string::npos) << shown;
}

TEST(NativeTrace, ALargeReplyIsReadWhole) {
    // 4096 bytes over UDP: A records, and a TXT record in the additional section that makes
    // the size exact.
    auto big = [](const std::string& wire, std::size_t pad) {
        DnsReplyParts parts{.aa = true};
        for (int i = 0; i < 250; ++i) {
            parts.answer.push_back("www.example.test. 300 IN A 127.0.53." + std::to_string(i));
        }
        parts.additional.push_back("pad.example.test. 1 IN TXT \"" + std::string(pad, 'p') + "\"");
        return testing::dnsReply(wire, parts);
    };
    Walk walk;
    walk.addStandardServers([&big](const SeenQuery&, const std::string& wire) {
        // The size with an empty TXT string. Padding by the difference brings the reply to exactly
        // 4096 bytes, on the assumption that each pad byte adds one byte to the message.
        const std::size_t base = big(wire, 0).size();
        return Messages{big(wire, 4096 - base)};
    });
    walk.run("www.example.test");
    // readText() instead of shown(), so the real byte count stays visible and can be checked.
    const std::string text = walk.box.readText();
    // The last A record sits right before a Received line of 4096 bytes. So no part of the reply
    // was lost.
    EXPECT_NE(text.find("www.example.test.\t300\tIN\tA\t127.0.53.249\r\n;; Received 4096 bytes "
                        "from 127.0.53.4#"),
              std::string::npos)
        << text;
    // The first record is there too, so the reply was read from its start.
    EXPECT_NE(text.find("www.example.test.\t300\tIN\tA\t127.0.53.0\r\n"), std::string::npos);
}

TEST(NativeTrace, FinalRepliesAreShownAsSuch) {
    // Each case gives the domain server's reply and the exact text that must end the output.
    struct Case {
        const char* name;
        DnsReplyParts parts;
        std::string shownAtTheEnd;
    };
    const std::string from = ";; Received N bytes from 127.0.53.4#53(ns1.example.test) in T ms";
    const std::string soa =
        "example.test. 3600 IN SOA ns1.example.test. admin.example.test. 1 7200 900 1209600 300";
    // The SOA as the walk shows it: tabs between owner, TTL, class and type, and the rdata
    // unchanged.
    const std::string soaShown =
        "example.test.\t3600\tIN\tSOA\tns1.example.test. admin.example.test. 1 7200 900 1209600 "
        "300";
    // An authoritative NXDOMAIN and an authoritative NODATA, each with the zone's SOA, and an
    // authoritative CNAME. Each reply ends the walk, with a line saying what kind of end it is.
    const Case cases[] = {
        {"NXDOMAIN",
         {.aa = true, .rcode = dnsRcode::nxDomain, .authority = {soa}},
         lines({soaShown, ";; NXDOMAIN: www.example.test. does not exist", from, ""})},
        {"no data",
         {.aa = true, .authority = {soa}},
         lines({soaShown, ";; NODATA: www.example.test. has no A record", from, ""})},
        {"alias",
         {.aa = true, .answer = {"www.example.test. 300 IN CNAME web.elsewhere.test."}},
         lines({"www.example.test.\t300\tIN\tCNAME\tweb.elsewhere.test.", from, ""})},
    };
    for (const Case& c : cases) {
        Walk walk;
        // The same authoritative reply for every query the domain server gets.
        walk.addStandardServers(answering(c.parts));
        walk.run("www.example.test");
        const std::string shown = walk.shown();
        ASSERT_GE(shown.size(), c.shownAtTheEnd.size()) << c.name;
        EXPECT_EQ(shown.substr(shown.size() - c.shownAtTheEnd.size()), c.shownAtTheEnd)
            << c.name << "\n"
            << shown;
        // The alias is the answer: its target is not asked for.
        EXPECT_EQ(walk.net.totalQueries(), 4u) << c.name;
    }
}

TEST(NativeTrace, RepliesThatComeNoCloserEndTheWalkWithWhy) {
    // Each case is a reply from example.test.'s only server, and the reason the walk gives for not
    // going on.
    struct Case {
        const char* name;
        DnsReplyParts parts;
        std::string why;
    };
    // "lame" is an empty reply with no authoritative bit. A reply without that bit is not taken as
    // an answer, an alias or an NXDOMAIN. A referral must lead to a zone below the one asked that
    // holds the name.
    const Case cases[] = {
        {"lame", {}, "neither an answer nor a referral (a lame server)"},
        {"loop",
         {.authority = {"example.test. 300 IN NS ns1.example.test."},
          .additional = {"ns1.example.test. 300 IN A " + domainAddress}},
         "a referral to example.test. again, the zone it was asked as (a loop)"},
        {"upward", {.authority = {". 300 IN NS a.root.test."}}, "an upward referral to ."},
        {"sideways",
         {.authority = {"other.test. 300 IN NS ns.other.test."}},
         "a referral to other.test., which does not hold www.example.test."},
        {"refused", {.rcode = 5}, "rcode REFUSED"},
        {"answer without authority",
         {.answer = {"www.example.test. 300 IN A 127.0.53.66"}},
         "an answer without the authoritative bit (not taken)"},
        {"alias without authority",
         {.answer = {"www.example.test. 300 IN CNAME evil.example.test."}},
         "an alias without the authoritative bit (not taken)"},
        {"NXDOMAIN without authority",
         {.rcode = dnsRcode::nxDomain},
         "NXDOMAIN without the authoritative bit"},
    };
    for (const Case& c : cases) {
        Walk walk;
        walk.addStandardServers(answering(c.parts));
        walk.run("www.example.test");
        // The last two lines: the server's reason, then the end at example.test., because that
        // zone has no other server to ask.
        const std::string end =
            lines({";; 127.0.53.4#53(ns1.example.test): " + c.why,
                   ";; the trace ends at example.test.: no server of it gave an answer or a "
                   "referral closer to www.example.test."});
        const std::string shown = walk.shown();
        ASSERT_GE(shown.size(), end.size()) << c.name;
        // Blocks shown before the failure are kept: the failure lines are appended to them, not
        // written over them.
        EXPECT_EQ(shown.substr(shown.size() - end.size()), end) << c.name << "\n" << shown;
        // What was found stays: the three blocks before it.
        EXPECT_NE(shown.find("example.test.\t172800\tIN\tNS\tns1.example.test.\r\n"),
                  std::string::npos)
            << c.name;
    }
}

// The resolver names two root servers. The first answers without the authoritative bit; its reply
// must be set aside and b.root.test. asked instead.
TEST(NativeTrace, RootRepliesWithoutAuthorityAreNotTakenAndSaidSo) {
    // The resolver names two root servers; the first stands for a box on the path that answers
    // in the root's place, the second is the root.
    struct Case {
        const char* name;
        DnsReplyParts intercepting;
        std::string why;
    };
    const Case cases[] = {
        {"a forged answer",
         {.answer = {"www.example.test. 300 IN A 127.0.53.66"}},
         "an answer without the authoritative bit"},
        {"a forged answer, recursion available",
         {.ra = true, .answer = {"www.example.test. 300 IN A 127.0.53.66"}},
         "an answer without the authoritative bit, with recursion available"},
        {"a referral, recursion available",
         {.ra = true,
          .authority = {"test. 172800 IN NS ns.evil.test."},
          .additional = {"ns.evil.test. 172800 IN A 127.0.53.66"}},
         "a reply without the authoritative bit, with recursion available"},
    };
    for (const Case& c : cases) {
        Walk walk;
        // The resolver names a.root.test. at rootAddress and b.root.test. at 127.0.53.6. The walk
        // asks them in that order.
        walk.net.add(resolverAddress, [](const SeenQuery&, const std::string& wire) {
            return reply(wire,
                         {.answer = {". 518400 IN NS a.root.test.", ". 518400 IN NS b.root.test."},
                          .additional = {"a.root.test. 518400 IN A " + rootAddress,
                                         "b.root.test. 518400 IN A 127.0.53.6"}});
        });
        walk.net.add(rootAddress, answering(c.intercepting));
        walk.net.add("127.0.53.6", referring("test.", {{"ns1.nic.test.", tldAddress}}));
        walk.net.add(tldAddress,
                     referring("example.test.", {{"ns1.example.test.", domainAddress}}));
        walk.net.add(domainAddress, answering(wwwAnswer));
        DnsTestServer& forged = walk.net.add("127.0.53.66", answering(wwwAnswer));
        walk.run("www.example.test");

        const std::string shown = walk.shown();
        // The warning sits between the resolver's block and b.root.test.'s referral. So the walk
        // went on straight after it.
        const std::string warning =
            lines({";; Received N bytes from 127.0.53.1#53(127.0.53.1) in T ms", "",
                   ";; 127.0.53.2#53(a.root.test) gave " + c.why +
                       ": the path to the servers of . may be intercepted; the reply is not "
                       "taken, and the next server is asked",
                   "test.\t172800\tIN\tNS\tns1.nic.test.",
                   ";; Received N bytes from 127.0.53.6#53(b.root.test) in T ms"});
        EXPECT_NE(shown.find(warning), std::string::npos) << c.name << "\n" << shown;
        EXPECT_NE(shown.find("www.example.test.\t300\tIN\tA\t127.0.53.80"), std::string::npos)
            << c.name;
        // The forged address never appears in the output, not even as a record shown for
        // information.
        EXPECT_EQ(shown.find("127.0.53.66"), std::string::npos) << c.name << "\n" << shown;
        EXPECT_TRUE(forged.queries().empty()) << c.name;
    }
}

// Glue for a server name outside the zone being referred (example.test.) is ignored. The server's
// address comes from the resolver instead.
TEST(NativeTrace, GlueOutsideTheReferredZoneIsNotUsed) {
    // test. refers example.test. to ns.dns.other. with an address for it that is no business
    // of test.'s: the walk asks the resolver for the server's address instead.
    Walk walk;
    walk.net.add(resolverAddress, resolverNaming({{"ns.dns.other.", domainAddress}}));
    walk.net.add(rootAddress, referring("test.", {{"ns1.nic.test.", tldAddress}}));
    // test. gives ns.dns.other. the decoy's address. The resolver gives domainAddress.
    walk.net.add(tldAddress, referring("example.test.", {{"ns.dns.other.", "127.0.53.66"}}));
    walk.net.add(domainAddress, answering(wwwAnswer));
    DnsTestServer& decoy =
        walk.net.add("127.0.53.66",
                     answering({.aa = true, .answer = {"www.example.test. 300 IN A 127.0.53.66"}}));
    walk.run("www.example.test");
    const std::string shown = walk.shown();
    // The answer comes from domainAddress under the name ns.dns.other, so the resolver's address
    // was the one used.
    EXPECT_NE(shown.find("www.example.test.\t300\tIN\tA\t127.0.53.80\r\n;; Received N bytes "
                         "from 127.0.53.4#53(ns.dns.other) in T ms\r\n"),
              std::string::npos)
        << shown;
    EXPECT_TRUE(decoy.queries().empty());
}

TEST(NativeTrace, ServerThatRefusesEdnsIsAskedOnceMoreWithoutIt) {
    // rcode is what the server sends to queries it will not take. answersWithout says whether a
    // query without EDNS then gets the answer.
    struct Case {
        const char* name;
        int rcode;
        bool answersWithout;
    };
    const Case cases[] = {
        {"FORMERR", dnsRcode::formErr, true},
        {"NOTIMP", dnsRcode::notImp, true},
        {"BADVERS", dnsRcode::badVers, true},
        {"FORMERR either way", dnsRcode::formErr, false},
    };
    for (const Case& c : cases) {
        Walk walk;
        DnsTestServer& domain =
            walk.addStandardServers([&c](const SeenQuery& q, const std::string& wire) {
                // A query with EDNS always gets the error rcode. A query without EDNS gets it too
                // when answersWithout is false.
                if (q.edns || !c.answersWithout) {
                    return reply(wire, {.rcode = c.rcode});
                }
                return reply(wire, wwwAnswer);
            });
        walk.run("www.example.test");
        const std::vector<SeenQuery> asked = domain.queries();
        // Exactly two queries even when the retry fails as well: one retry without EDNS, never a
        // third query.
        ASSERT_EQ(asked.size(), 2u) << c.name;
        // The first query carries EDNS with DO. The retry carries neither, since DO lives in the
        // EDNS record.
        EXPECT_TRUE(asked[0].edns && asked[0].dnssecOk) << c.name;
        EXPECT_FALSE(asked[1].edns || asked[1].dnssecOk) << c.name;
        const std::string shown = walk.shown();
        EXPECT_EQ(shown.find("www.example.test.\t300\tIN\tA\t127.0.53.80") != std::string::npos,
                  c.answersWithout)
            << c.name << "\n"
            << shown;
        if (!c.answersWithout) {
            // When both fail, the reason shown is the rcode name of the second reply.
            EXPECT_NE(shown.find(";; 127.0.53.4#53(ns1.example.test): rcode FORMERR\r\n"),
                      std::string::npos)
                << c.name << "\n"
                << shown;
        }
    }
}

// example.test. gets five lame servers. The walk may ask only three of them before it gives up on
// the zone.
TEST(NativeTrace, AtMostThreeServersOfAZoneAreAsked) {
    Walk walk;
    walk.net.add(resolverAddress, resolverNaming());
    walk.net.add(rootAddress, referring("test.", {{"ns1.nic.test.", tldAddress}}));
    std::vector<std::pair<std::string, std::string>> servers;
    std::vector<DnsTestServer*> lame;
    for (int i = 4; i < 9; ++i) {
        const std::string address = "127.0.53." + std::to_string(i);
        servers.emplace_back("ns" + std::to_string(i) + ".example.test.", address);
        lame.push_back(&walk.net.add(address, answering({})));
    }
    walk.net.add(tldAddress, referring("example.test.", servers));
    walk.run("www.example.test");
    std::size_t asked = 0;
    for (DnsTestServer* server : lame) {
        asked += server->queries().size();
    }
    // The total over all five servers. Which three were asked is not checked.
    EXPECT_EQ(asked, 3u);
}

TEST(NativeTrace, BudgetsOfQueriesAndTimeEndTheWalk) {
    // Each case sets the bounds that should stop the walk and the line that must end the output.
    struct Case {
        const char* name;
        int maxQueries;
        std::chrono::milliseconds walkTimeout;
        bool silentDomain;
        std::string why;
    };
    // With the standard servers, three queries reach the resolver, the root and test. The fourth,
    // to example.test., is over the cap. In the time case, three silent servers at 300 ms each
    // would need 900 ms, which is past the 700 ms bound.
    const Case cases[] = {
        {"queries", 3, 15s, false,
         ";; the trace stops: it has sent 3 queries, the most one trace sends\r\n"},
        {"time", 30, 700ms, true,
         ";; the trace stops: 700 ms have passed, the longest one trace takes\r\n"},
    };
    for (const Case& c : cases) {
        Walk walk;
        walk.bounds.walk.maxQueries = c.maxQueries;
        walk.bounds.walk.walkTimeout = c.walkTimeout;
        // The short query timeout lets the 700 ms bound run out while the walk is still working
        // through the silent servers.
        walk.bounds.walk.queryTimeout = 300ms;
        if (c.silentDomain) {
            walk.net.add(resolverAddress, resolverNaming());
            walk.net.add(rootAddress, referring("test.", {{"ns1.nic.test.", tldAddress}}));
            std::vector<std::pair<std::string, std::string>> servers;
            for (int i = 4; i < 7; ++i) {
                servers.emplace_back("ns" + std::to_string(i) + ".example.test.",
                                     "127.0.53." + std::to_string(i));
                walk.net.add("127.0.53." + std::to_string(i), silent());
            }
            walk.net.add(tldAddress, referring("example.test.", servers));
        } else {
            walk.addStandardServers();
        }
        const auto start = std::chrono::steady_clock::now();
        walk.run("www.example.test");
        const auto took = std::chrono::steady_clock::now() - start;
        const std::string shown = walk.shown();
        ASSERT_GE(shown.size(), c.why.size()) << c.name;
        EXPECT_EQ(shown.substr(shown.size() - c.why.size()), c.why) << c.name << "\n" << shown;
        // Neither case sends more queries than its cap. For the time case the cap of 30 is loose.
        EXPECT_LE(walk.net.totalQueries(), static_cast<std::size_t>(c.maxQueries)) << c.name;
        // Not a timing assertion: the walk ended at all, and well before the default bounds.
        EXPECT_LT(took, 10s) << c.name;
    }
}

// ---- when the walk cannot start -----------------------------------------------------

TEST(NativeTrace, NothingIsWrittenWhenNoFirstReplyCanBeHad) {
    // No resolver is set up. Without hints, there is nothing to ask. With hints, the silent root
    // is asked once and gives nothing.
    for (const bool hints : {false, true}) {
        Walk walk;
        DnsTestServer& root = walk.net.add(rootAddress, silent());
        // A root hints file in zone-file text, naming a.root.test. at rootAddress. It is used only
        // when hints is true.
        TempFile hintsFile(". 3600000 NS a.root.test.\na.root.test. 3600000 A " + rootAddress +
                           "\n");
        if (hints) {
            walk.settings.rootHintsPath = hintsFile.path;
        }
        walk.run("www.example.test");
        // The box keeps D's failure text and gets no writes. The walk writes only once it has a
        // first reply.
        EXPECT_EQ(walk.box.readText(), serviceDFailure) << hints;
        EXPECT_TRUE(walk.box.log().empty()) << hints;
        // The silent root is asked once and not retried, and only when the hints name it.
        EXPECT_EQ(root.queries().size(), hints ? 1u : 0u) << hints;
    }
}

// A text that holds no name ends in one line that says so, quoting it as typed; no server is
// asked.
TEST(NativeTrace, ATextThatHoldsNoNameEndsInOneLine) {
    // Each case is the text as typed and the one line that must replace the box's text.
    struct Case {
        const char* name;
        std::string domain;
        std::string line;
    };
    // A 64-byte label is one byte over the 63 that DNS allows for a label. The last two cases show
    // that a line break is quoted as a blank, also when it follows a lead byte.
    const Case cases[] = {
        {"empty domain", "", ";; \"\" holds no domain name to trace.\r\n"},
        {"a space", "www example.test",
         ";; \"www example.test\" holds no domain name to trace.\r\n"},
        {"a label of 64 bytes", std::string(64, 'a') + ".test",
         ";; \"" + std::string(64, 'a') + ".test\" holds no domain name to trace.\r\n"},
        {"an empty label", "www..test", ";; \"www..test\" holds no domain name to trace.\r\n"},
        {"a URL without a host", "file:///etc/hosts",
         ";; \"file:///etc/hosts\" holds no domain name to trace.\r\n"},
        // Quoted as the box holds it: GBK's 你好, a line break as a blank, also one that
        // follows a lead byte (no character's code holds it).
        {"Chinese words and a line break", "\xC4\xE3\xBA\xC3 \xCA\xC0\xBD\xE7\n",
         ";; \"\xC4\xE3\xBA\xC3 \xCA\xC0\xBD\xE7 \" holds no domain name to trace.\r\n"},
        {"a lead byte before a line break", "a\xF8\nb",
         ";; \"a\xF8 b\" holds no domain name to trace.\r\n"},
    };
    for (const Case& c : cases) {
        Walk walk;
        // Kept to check that no query was sent for text that holds no name.
        DnsTestServer& resolver = walk.net.add(resolverAddress, resolverNaming());
        walk.run(c.domain);
        EXPECT_EQ(walk.box.readText(), c.line) << c.name;
        // One set, not an append: the line replaces D's failure text.
        ASSERT_EQ(walk.box.log().size(), 1u) << c.name;
        EXPECT_EQ(walk.box.log()[0].first, "set") << c.name;
        EXPECT_TRUE(resolver.queries().empty()) << c.name;
    }
}

// Names as people type them: the walk is for the name the text holds, under one line that
// names it where the text is no name as it stands. Full-width stops, full-width letters and
// capitals are mapped the way names are (UTS #46), and need no line.
TEST(NativeTrace, WalksTheNameTheUserMeant) {
    // note is empty where the text maps straight to a name and no line is written above the first
    // block.
    struct Case {
        const char* name;
        std::string typed;
        std::string note;  // the line above the first block
    };
    // For the blanks case, the space, the tab, the space, the CR and the LF each become a blank in
    // the quote. That gives one blank plus the tab's blank before the name, and three blanks after
    // it.
    const Case cases[] = {
        {"a URL", "https://www.example.test/about?lang=zh",
         ";; \"https://www.example.test/about?lang=zh\" is traced as www.example.test.\r\n"},
        {"a URL with user, port and fragment", "http://me@www.example.test:8080/index.html#top",
         ";; \"http://me@www.example.test:8080/index.html#top\" is traced as "
         "www.example.test.\r\n"},
        {"blanks and a line break around it", " \twww.example.test \r\n",
         ";; \"  www.example.test   \" is traced as www.example.test.\r\n"},
        {"the ideographic space around it", "\xA1\xA1www.example.test\xA1\xA1",
         ";; \"\xA1\xA1www.example.test\xA1\xA1\" is traced as www.example.test.\r\n"},
        {"ideographic full stops",
         "www\xA1\xA3"
         "example\xA1\xA3test",
         ""},  // 。
        {"full-width stops",
         "www\xA3\xAE"
         "example\xA3\xAEtest",
         ""},                                                                 // ．
        {"full-width letters", "\xA3\xD7\xA3\xD7\xA3\xD7.example.test", ""},  // ＷＷＷ
        {"capitals and a final dot", "WWW.EXAMPLE.TEST.", ""},
    };
    for (const Case& c : cases) {
        Walk walk;
        DnsTestServer& domain = walk.addStandardServers();
        walk.run(c.typed);
        const std::string shown = walk.box.readText();
        // The note, if there is one, opens the output.
        EXPECT_EQ(shown.substr(0, c.note.size()), c.note) << c.name << "\n" << shown;
        // The resolver's block starts straight after the note. Its first record is owned by the
        // root, ".", followed by a tab.
        EXPECT_EQ(shown.substr(c.note.size(), 2), ".\t") << c.name << "\n" << shown;
        ASSERT_EQ(domain.queries().size(), 1u) << c.name;
        // Every spelling reaches the domain server as the same lower-case, fully qualified name.
        EXPECT_EQ(domain.queries()[0].name, "www.example.test.") << c.name;
    }
}

// The resolver names no root server in either run. The walk falls back to the hints file and says
// so in its first line.
TEST(NativeTrace, RootHintsServeWhenTheResolverNamesNoRootServer) {
    // A resolver that refuses everything, and one that answers without the root's servers.
    for (const bool resolverRefuses : {true, false}) {
        Walk walk;
        // rcode 5 is REFUSED. The other run gets an empty NOERROR reply with no NS records for the
        // root.
        walk.net.add(resolverAddress, [&](const SeenQuery&, const std::string& wire) {
            return reply(wire, {.rcode = resolverRefuses ? 5 : 0});
        });
        walk.net.add(rootAddress, referring("test.", {{"ns1.nic.test.", tldAddress}}));
        walk.net.add(tldAddress,
                     referring("example.test.", {{"ns1.example.test.", domainAddress}}));
        walk.net.add(domainAddress, answering(wwwAnswer));
        // Upper-case names and a comment line in the hints file. The block below names the server
        // in lower case, as a.root.test.
        TempFile hints(
            "; the root servers\n"
            ".                        3600000      NS    A.ROOT.TEST.\n"
            "A.ROOT.TEST.             3600000      A     " +
            rootAddress + "\n");
        walk.settings.rootHintsPath = hints.path;
        walk.run("www.example.test");
        const std::string shown = walk.shown();
        // The hints line, an empty line, then the root's referral. There is no resolver block,
        // because the resolver gave nothing to show.
        const std::string start = lines(
            {";; The resolver named no root server; the root hints (" + hints.path + ") are used.",
             "", "test.\t172800\tIN\tNS\tns1.nic.test.",
             ";; Received N bytes from 127.0.53.2#53(a.root.test) in T ms"});
        EXPECT_EQ(shown.substr(0, start.size()), start) << shown;
        EXPECT_NE(shown.find("www.example.test.\t300\tIN\tA\t127.0.53.80"), std::string::npos);
    }
}

// The root answers every query with an empty authoritative reply. So the walk stops there, and
// only its first question is checked.
TEST(NativeTrace, DomainTextIsAskedForInItsASCIIForm) {
    struct Case {
        std::string typed;
        std::string asked;
    };
    const Case cases[] = {
        {"WWW.Example.TEST", "www.example.test."},
        {"www.example.test.", "www.example.test."},
        {"\xD6\xD0\xCE\xC4.example.test", "xn--fiq228c.example.test."},  // 中文, GBK
    };
    for (const Case& c : cases) {
        Walk walk;
        DnsTestServer& root = walk.net.add(rootAddress, answering({.aa = true}));
        walk.net.add(resolverAddress, resolverNaming());
        walk.run(c.typed);
        const auto asked = root.queries();
        ASSERT_EQ(asked.size(), 1u) << c.typed;
        EXPECT_EQ(asked[0].name, c.asked);
    }
}

// Only an AAAA record is given as glue for example.test.'s server. The walk may use it only when
// the route probe is set.
TEST(NativeTrace, IPv6GlueIsUsedOnlyWhereTheMachineHasARoute) {
    if (!hasIpv6Route("::1")) {
        GTEST_SKIP() << "no IPv6 loopback here";
    }
    for (const bool route : {true, false}) {
        Walk walk;
        walk.net.add(resolverAddress, resolverNaming());
        walk.net.add(rootAddress, referring("test.", {{"ns1.nic.test.", tldAddress}}));
        walk.net.add(tldAddress, [](const SeenQuery&, const std::string& wire) {
            return reply(wire, {.authority = {"example.test. 172800 IN NS ns6.example.test."},
                                .additional = {"ns6.example.test. 172800 IN AAAA ::1"}});
        });
        DnsTestServer& six = walk.net.add("::1", answering(wwwAnswer));
        // The probe is set to the loopback only in the routed run. In the other run the IPv6
        // server must get no query.
        walk.settings.ipv6RouteProbe = route ? "::1" : "";
        walk.run("www.example.test");
        EXPECT_EQ(six.queries().size(), route ? 1u : 0u);
        // The server's address is shown as ::1#53, followed by its name.
        EXPECT_EQ(walk.shown().find("::1#53(ns6.example.test)") != std::string::npos, route);
    }
}

// ---- the pieces -----------------------------------------------------------------------

TEST(ResolvConf, NameserversAreReadAsLibcReadsThem) {
    // The text of a resolv.conf and the nameserver list expected from it.
    struct Case {
        const char* text;
        std::vector<std::string> servers;
    };
    const Case cases[] = {
        {"nameserver 127.0.53.1\n", {"127.0.53.1"}},
        {"# comment\nsearch example.test\n  nameserver\t127.0.53.1  # here\n"
         "nameserver ::1\nnameserver fe80::1%lo\nnameserver 127.0.53.9\n",
         {"127.0.53.1", "::1", "fe80::1%lo"}},
        {"nameserver localhost\nnameserver 300.1.1.1\nnameserver 127.0.53.2", {"127.0.53.2"}},
        {"", {"127.0.0.1"}},
        {"options ndots:2\n;nameserver 127.0.53.1\n", {"127.0.0.1"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parseResolvConf(c.text), c.servers) << c.text;
    }
    EXPECT_EQ(systemResolvers("/nonexistent/resolv.conf"), std::vector<std::string>{"127.0.0.1"});
}

TEST(RootHints, TheBuiltInCopyNamesThirteenServersWithBothAddresses) {
    // The same built-in hints read twice: IPv4 addresses only, then IPv4 and IPv6.
    const std::vector<NativeServer> v4 =
        serversOfRoot(parseZoneRecords(fixedEndpoints().walk.builtInRootHints), false);
    const std::vector<NativeServer> both =
        serversOfRoot(parseZoneRecords(fixedEndpoints().walk.builtInRootHints), true);
    ASSERT_EQ(v4.size(), 13u);
    ASSERT_EQ(both.size(), 13u);
    EXPECT_EQ(v4[0].name, "a.root-servers.net.");
    // The first server keeps its place in the hints and its single IPv4 address.
    EXPECT_EQ(v4[0].addresses, std::vector<std::string>{"198.41.0.4"});
    for (std::size_t i = 0; i < 13; ++i) {
        EXPECT_EQ(v4[i].addresses.size(), 1u) << v4[i].name;
        // Every server has one address of each family. Adding IPv6 adds no server, only an
        // address.
        EXPECT_EQ(both[i].addresses.size(), 2u) << both[i].name;
    }
}

// ---- in the trace chain ---------------------------------------------------------------

TEST(TraceChain, NativeTraceRunsOnlyWhenNoServiceGaveATrace) {
    // box is what the output box holds after the steps before. runs is whether the walk should
    // start.
    struct Case {
        std::string box;
        bool runs;
    };
    const std::string unknown(unknownText);
    // The walk starts only when the box holds unknownText or D's failure text, exactly. A trailing
    // line break, a trace, a doubled text, an empty box or the busy text all keep it from
    // starting.
    const Case cases[] = {
        {unknown, true},
        {serviceDFailure, true},
        {serviceDFailure + "\r\n", false},
        {std::string(traceServiceDPrefix) + "\r\n. NS a.root-servers.net.", false},
        {std::string(traceServiceDPrefix), false},
        {unknown + unknown, false},
        {"", false},
        {std::string(busyText), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(boxHoldsNoTrace(c.box), c.runs) << c.box;
    }
    // Five steps, with the walk last and started only when boxHoldsNoTrace says so.
    ASSERT_EQ(traceChain().steps.size(), 5u);
    EXPECT_EQ(traceChain().steps.back().run, &traceNative);
    EXPECT_EQ(traceChain().steps.back().runsWhen, &boxHoldsNoTrace);
}

TEST(TraceChain, WhenEveryServiceFailsTheWalkFillsTheBox) {
    initRequests();
    // All four services get 404s, so each fails and the walk runs last.
    testing::HttpServer web;  // every request: 404 with an empty body
    Walk walk;
    walk.addStandardServers();
    Endpoints endpoints = testing::endpointsAt(web.origin());
    Bounds bounds;
    // Service A gets a plain HTTP origin so that it can reach the same server and fail there.
    endpoints.traceServiceA.origin = web.origin();  // plain HTTP: it fails all the same
    bounds.request.totalTimeoutMs = 5'000;
    walk.pointAt(endpoints);

    testing::MemoryDomainBox domainBox("www.example.test");
    MemoryOutputBox box;
    testing::UnreachableWhoisLine whois;
    LookupContext context{
        .outputBox = box, .whoisLine = whois, .endpoints = endpoints, .bounds = bounds};
    runDigTrace(domainBox, context);

    const auto log = box.log();
    // Five writes come from the steps (busy, A, B, C, D), then the walk's first write at index 5.
    ASSERT_GE(log.size(), 6u);
    EXPECT_EQ(log[0].second, busyText);
    EXPECT_EQ(log[4].second, serviceDFailure) << "D writes its failure before the walk";
    EXPECT_EQ(log[5].first, "set");
    // rfind with position 0 is a starts-with test. The walk's set begins with the resolver's root
    // NS record.
    EXPECT_EQ(log[5].second.rfind(".\t518400\tIN\tNS\ta.root.test.\r\n", 0), 0u);
    const Text text = box.readText();
    EXPECT_NE(text.find("www.example.test.\t300\tIN\tA\t127.0.53.80\r\n"), std::string::npos);
    // A, B and C send one request each, and D sends six attempts of two requests: 3 + 12 = 15.
    EXPECT_EQ(web.requestCount(), 15u);  // A, B, C and D's six attempts of two
}

// digtrace on what people paste or type: the four services get the text exactly as typed
// and fail on it; then the walk is for the name the user meant, under a line that names it,
// or where the text holds no name, one line says so.
TEST(TraceChain, AfterTheServicesTheWalkTakesTheNameTheUserMeant) {
    initRequests();
    struct Case {
        const char* typed;
        // Only the start of the walk's first write is compared, since the rest depends on the
        // blocks that follow.
        std::string first;  // how the walk's first write begins
    };
    const Case cases[] = {
        {"https://www.example.test/about?lang=zh",
         ";; \"https://www.example.test/about?lang=zh\" is traced as www.example.test.\r\n"
         ".\t518400\tIN\tNS\ta.root.test.\r\n"},
        {"hello world", ";; \"hello world\" holds no domain name to trace.\r\n"},
    };
    for (const Case& c : cases) {
        testing::HttpServer web;  // every request: 404 with an empty body
        Walk walk;
        walk.addStandardServers();
        Endpoints endpoints = testing::endpointsAt(web.origin());
        Bounds bounds;
        endpoints.traceServiceA.origin = web.origin();
        bounds.request.totalTimeoutMs = 5'000;
        walk.pointAt(endpoints);

        testing::MemoryDomainBox domainBox(c.typed);
        MemoryOutputBox box;
        testing::UnreachableWhoisLine whois;
        LookupContext context{
            .outputBox = box, .whoisLine = whois, .endpoints = endpoints, .bounds = bounds};
        runDigTrace(domainBox, context);

        const auto log = box.log();
        ASSERT_GE(log.size(), 6u) << c.typed;
        EXPECT_EQ(log[4].second, serviceDFailure) << c.typed;
        EXPECT_EQ(log[5].first, "set") << c.typed;
        EXPECT_EQ(log[5].second.substr(0, c.first.size()), c.first) << c.typed;
        // Service A was asked for the text as typed.
        const std::string body = web.requests().at(0).raw();
        EXPECT_NE(body.find("host=" + std::string(c.typed) + "&opcode=digtrace"), std::string::npos)
            << body;
    }
}

TEST(TraceChain, AServiceThatGivesATraceLeavesTheDnsAlone) {
    initRequests();
    // Service A replies with a trace in the info field. Its leading line break is dropped, and the
    // line ends in CR LF in the box.
    testing::HttpServer web({testing::CannedReply::ok(R"({"info": "\nA trace\n"})")});
    Walk walk;
    walk.addStandardServers();
    Endpoints endpoints = testing::endpointsAt(web.origin());
    walk.pointAt(endpoints);
    testing::MemoryDomainBox domainBox("www.example.test");
    MemoryOutputBox box;
    testing::UnreachableWhoisLine whois;
    LookupContext context{box, whois, endpoints};
    runDigTrace(domainBox, context);
    EXPECT_EQ(box.readText(), "A trace\r\n");
    // The walk sent no query at all, since the box already held a trace.
    EXPECT_EQ(walk.net.totalQueries(), 0u);
}

// A walk whose TLD server holds its reply back while a newer digtrace runs to the end with
// service A's trace: the walk writes nothing over that trace, and asks nothing more.
TEST(TraceChain, AWalkGivesWayToANewerChainThatWrote) {
    initRequests();
    // The TLD handler waits on this until the test opens it, or for 10 s at most. So the older
    // chain's walk is held in the middle of a query.
    struct Gate {
        std::mutex mutex;
        std::condition_variable opened;
        bool open = false;
    };
    // Shared, so the handler's copy keeps the gate alive for as long as the server may call it.
    auto gate = std::make_shared<Gate>();
    Walk walk;
    walk.bounds.walk.queryTimeout = 10s;  // the held reply comes within the walk's wait
    walk.net.add(resolverAddress, resolverNaming());
    walk.net.add(rootAddress, referring("test.", {{"ns1.nic.test.", tldAddress}}));
    // The usual referral, given only once the gate opens.
    const DnsHandler tldReferral =
        referring("example.test.", {{"ns1.example.test.", domainAddress}});
    DnsTestServer& tld =
        walk.net.add(tldAddress, [gate, tldReferral](const SeenQuery& q, const std::string& w) {
            std::unique_lock lock(gate->mutex);
            // The predicate makes the wait end once open is set, however the wakeup comes.
            gate->opened.wait_for(lock, 10s, [&] { return gate->open; });
            return tldReferral(q, w);
        });
    walk.net.add(domainAddress, answering(wwwAnswer));

    testing::HttpServer failing;  // every request: 404 with an empty body
    Endpoints olderEndpoints = testing::endpointsAt(failing.origin());
    // Only the older chain's endpoints go through pointAt. The newer chain never reaches its walk,
    // because service A gives a trace.
    walk.pointAt(olderEndpoints);
    testing::HttpServer serviceA({testing::CannedReply::ok(R"({"info": "\nA trace\n"})")});
    Endpoints newerEndpoints = testing::endpointsAt(serviceA.origin());

    MemoryOutputBox box;
    testing::UnreachableWhoisLine whois;
    testing::MemoryDomainBox domainBox("www.example.test");
    // The older chain runs on its own thread. Its four services fail, so its walk starts and
    // blocks at the TLD server.
    std::thread older([&] {
        LookupContext context{box, whois, olderEndpoints};
        runDigTrace(domainBox, context);
    });
    const auto waitStart = std::chrono::steady_clock::now();
    // Polls until the TLD server has the held query, so the newer chain runs while that walk is
    // waiting for its reply.
    while (tld.queries().empty() && std::chrono::steady_clock::now() - waitStart < 10s) {
        std::this_thread::sleep_for(5ms);
    }
    ASSERT_EQ(tld.queries().size(), 1u) << "the walk did not reach the TLD server";

    LookupContext newerContext{box, whois, newerEndpoints};
    // The newer chain runs to the end on this thread. It writes service A's trace over whatever
    // the older walk has shown.
    runDigTrace(domainBox, newerContext);
    EXPECT_EQ(box.readText(), "A trace\r\n");
    // The count when the newer chain finished. The older walk must add nothing to it once it is
    // released.
    const std::size_t queriesWhenTheNewerChainWrote = walk.net.totalQueries();
    {
        // open is set under the mutex and only then notified, so the waiting handler sees it.
        std::lock_guard lock(gate->mutex);
        gate->open = true;
    }
    gate->opened.notify_all();
    // The older walk gets its referral after this and must end without writing to the box or
    // sending its next query.
    older.join();

    EXPECT_EQ(box.readText(), "A trace\r\n");
    EXPECT_EQ(walk.net.totalQueries(), queriesWhenTheNewerChainWrote);
    // The newer chain's set is still the box's last write.
    EXPECT_EQ(box.log().back(), (std::pair<std::string, Text>("set", "A trace\r\n")));
}

// The four trace services' hosts drop connects (their accept queues are full), as firewalls
// make them do: each service fails as it fails today, and the walk's first block shows within
// 30 s of the click (it took 150 s when each of the fifteen requests waited out its connect).
// Not a timing assertion of a target: a bound far above what the program takes.
TEST(TraceChain, TheWalkShowsWithinThirtySecondsBehindFourDeadServices) {
    initRequests();
    // Cleared at the start and again at the end, so failed connects remembered by other tests
    // cannot shorten this one, and this one's cannot affect tests that run later.
    forgetFailedConnects();
    std::vector<std::unique_ptr<testing::TcpServer>> dead;
    for (int i = 1; i <= 4; ++i) {
        dead.push_back(testing::TcpServer::neverAccepting("127.0.54." + std::to_string(i)));
    }
    const auto origin = [&](const char* scheme, int i) {
        return std::string(scheme) + "://127.0.54." + std::to_string(i) + ":" +
               std::to_string(dead[static_cast<std::size_t>(i - 1)]->port());
    };
    Walk walk;
    walk.addStandardServers();
    // The program's own request policy, its connect bound and the memory of failed connects.
    Endpoints endpoints = testing::endpointsAt("http://127.0.0.1:1");
    endpoints.traceServiceA.origin = origin("https", 1);
    endpoints.traceServiceB.origin = origin("http", 2);
    endpoints.traceServiceC.origin = origin("http", 3);
    endpoints.traceServiceD.origin = origin("http", 4);
    walk.pointAt(endpoints);

    // The box notes when the walk's first block replaces D's failure text.
    struct TimedBox : MemoryOutputBox {
        std::chrono::steady_clock::time_point firstBlock{};
        void setText(std::string_view text) override {
            MemoryOutputBox::setText(text);
            // rfind with position 0 tests whether text starts with the root's NS record.
            if (text.rfind(".\t518400\tIN\tNS\t", 0) == 0) {
                firstBlock = std::chrono::steady_clock::now();
            }
        }
    } box;
    testing::MemoryDomainBox domainBox("www.example.test");
    testing::UnreachableWhoisLine whois;
    LookupContext context{box, whois, endpoints};
    const auto click = std::chrono::steady_clock::now();
    runDigTrace(domainBox, context);

    const auto log = box.log();
    ASSERT_GE(log.size(), 6u);
    const std::string unknown(unknownText);
    // The chain's steps write first: the busy text, then each service's failure.
    const std::vector<std::string> stepWrites{std::string(busyText), unknown, unknown, unknown,
                                              serviceDFailure};
    for (std::size_t i = 0; i < stepWrites.size(); ++i) {
        EXPECT_EQ(log[i], (std::pair<std::string, Text>("set", stepWrites[i]))) << i;
    }
    // A default time point would mean the walk's first block was never written.
    ASSERT_NE(box.firstBlock, std::chrono::steady_clock::time_point{});
    const auto seconds = std::chrono::duration<double>(box.firstBlock - click).count();
    std::printf("the walk's first block %.1f s after the click\n", seconds);
    // The first block must show within 30 s of the click.
    EXPECT_LT(seconds, 30.0);
    forgetFailedConnects();
}

}  // namespace
}  // namespace tessaly
