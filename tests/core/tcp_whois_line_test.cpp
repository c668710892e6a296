// The WHOIS line on its own, against loopback servers, with bounds short enough to pass in
// a test: how an answer ends for those who wait (the server's close, silence, the answer's
// time, the byte cap, a reset in the middle), what the box shows meanwhile, and the order of
// the clicks (a newer connect drops an older one; an older one gives way). No lookup step
// runs here: the test connects, sends and waits as the steps do.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

#include "support/eventually.h"
#include "support/loopback_whois_line.h"
#include "support/memory_ports.h"
#include "support/show_bytes.h"
#include "support/tcp_server.h"

namespace tessaly {
namespace {

using namespace std::chrono_literals;
using testing::eventually;
using testing::LoopbackWhoisLine;
using testing::MemoryOutputBox;
using testing::showBytes;
using testing::TcpPiece;
using testing::TcpScript;
using testing::TcpServer;
using End = WhoisAnswer::End;

// Bounds a test can wait out: half a second of silence, a second for the whole answer.
WhoisBounds shortBounds() {
    WhoisBounds bounds;
    bounds.connect = 2s;
    bounds.silence = 500ms;
    bounds.answerTime = 1s;
    return bounds;
}

// A line over a box, asking server once on it for click 1.
struct OneQuestion {
    MemoryOutputBox box{"before"};
    LoopbackWhoisLine line;
    WhoisLineToken token;

    OneQuestion(TcpServer& server, WhoisBounds bounds, WhoisLineUse use = {1, std::nullopt})
        : line(box, {}, bounds) {
        token = line.connect("127.0.0.1", server.port(), use);
        line.send(token, "example.com\n\r");
    }
};

struct Ending {
    const char* what;
    TcpScript script;
    std::size_t maxAnswerBytes;
    End end;
    // The box and WhoisAnswer::shown at the end; nullopt: what arrived, as it came.
    std::optional<std::string> shown;
};

TEST(TcpWhoisLine, HowAnAnswerEndsForThoseWhoWait) {
    const std::string kilobyte(1024, 'x');
    const Ending cases[] = {
        {"the server closes after its answer", TcpScript::answer({{"Domain: A\n"}, {"B\n", 50ms}}),
         1u << 20, End::closed, "Domain: A\r\nB\r\n"},
        {"the server closes in the middle of a line", TcpScript::answer({{"Domain: A\nRegis"}}),
         1u << 20, End::closed, "Domain: A\r\nRegis"},
        {"the server resets in the middle", TcpScript::resetAfter({{"Domain: A\n"}, {"Re", 50ms}}),
         1u << 20, End::broke, "Domain: A\r\nRe"},
        {"silence after the first piece", TcpScript::answer({{"Domain: A\n"}, {"B\n", 0ms, true}}),
         1u << 20, End::silence, "Domain: A\r\n"},
        {"no byte at all", TcpScript::neverAnswer(), 1u << 20, End::silence, ""},
        // A byte every 100 ms is never silent for half a second, but outlasts the second the
        // answer may take.
        {"an answer that trickles past its time", TcpScript::trickle(std::string(40, 'a'), 100ms),
         1u << 20, End::silence, std::nullopt},
        {"the byte cap", TcpScript::answer({{kilobyte + kilobyte}}), 1500, End::limit,
         kilobyte + std::string(476, 'x')},
    };
    for (const Ending& c : cases) {
        TcpServer server({c.script});
        WhoisBounds bounds = shortBounds();
        bounds.maxAnswerBytes = c.maxAnswerBytes;
        OneQuestion asked(server, bounds);
        ASSERT_TRUE(asked.token) << c.what;
        const auto start = std::chrono::steady_clock::now();
        const std::optional<WhoisAnswer> answer = asked.line.waitForAnswerEnd(10s);
        ASSERT_TRUE(answer) << c.what;
        EXPECT_EQ(answer->end, c.end) << c.what;
        if (c.end == End::silence && c.shown && !c.shown->empty()) {
            // The half second of silence was waited out.
            EXPECT_GE(std::chrono::steady_clock::now() - start, 500ms) << c.what;
        }
        const std::string shown = c.shown.value_or(answer->received);
        EXPECT_EQ(showBytes(answer->shown), showBytes(shown)) << c.what;
        if (c.shown && !c.shown->empty()) {  // (a trickle goes on showing what still comes)
            EXPECT_EQ(showBytes(asked.box.readText()), showBytes(shown)) << c.what;
        }
        EXPECT_LE(answer->received.size(), c.maxAnswerBytes) << c.what;
    }
}

// Once the answer counts as ended, the connection stays open, and what arrives later is still
// shown.
TEST(TcpWhoisLine, WhatComesAfterTheSilenceIsStillShown) {
    TcpServer server({TcpScript::answer({{"Domain: A\n"}, {"Registrar: B\n", 0ms, true}})});
    OneQuestion asked(server, shortBounds());
    const std::optional<WhoisAnswer> answer = asked.line.waitForAnswerEnd(5s);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->end, End::silence);
    server.release(0);
    EXPECT_TRUE(
        eventually([&] { return asked.box.readText() == "Domain: A\r\nRegistrar: B\r\n"; }));
    EXPECT_TRUE(server.waitForAnswered(0));
}

// The cap closes the connection with a reset: the server, still sending, stops.
TEST(TcpWhoisLine, TheByteCapClosesTheConnection) {
    TcpServer server({TcpScript::answer({{std::string(64 * 1024, 'x')}, {"more\n", 200ms}})});
    WhoisBounds bounds = shortBounds();
    bounds.maxAnswerBytes = 4096;
    OneQuestion asked(server, bounds);
    const std::optional<WhoisAnswer> answer = asked.line.waitForAnswerEnd(5s);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->end, End::limit);
    EXPECT_EQ(answer->received.size(), 4096u);
    EXPECT_TRUE(server.waitForClientClose(0));
    EXPECT_EQ(asked.box.readText(), std::string(4096, 'x'));
}

// A newer click's connect drops the older connection at once, silently: the server sees it
// close, nothing more of it is shown, and those who wait for it learn that it was replaced.
// An older click's connect after it gives way: no connection, nothing sent.
TEST(TcpWhoisLine, ANewerConnectDropsTheOlderAndAnOlderOneGivesWay) {
    TcpServer server({TcpScript::answer({{"first part\n"}, {"first tail\n", 0ms, true}}),
                      TcpScript::answer({{"second answer\n"}})});
    MemoryOutputBox box("before");
    LoopbackWhoisLine line(box, {}, shortBounds());
    const WhoisLineToken first = line.connect("127.0.0.1", server.port(), {1, std::nullopt});
    ASSERT_TRUE(first);
    line.send(first, "one.example\n\r");
    ASSERT_TRUE(eventually([&] { return box.readText() == "first part\r\n"; }));

    const WhoisLineToken second = line.connect("127.0.0.1", server.port(), {2, std::nullopt});
    ASSERT_TRUE(second);
    EXPECT_TRUE(server.waitForClientClose(0));
    EXPECT_EQ(line.awaitAnswerEnd(first).end, End::replaced);
    EXPECT_FALSE(line.send(first, "late\n\r"));
    EXPECT_TRUE(line.send(second, "two.example\n\r"));
    ASSERT_TRUE(line.waitForServerClose());
    server.release(0);
    EXPECT_TRUE(server.waitForAnswered(0));
    EXPECT_EQ(box.readText(), "second answer\r\n");

    const WhoisLineToken older = line.connect("127.0.0.1", server.port(), {1, std::nullopt});
    EXPECT_FALSE(older);
    EXPECT_TRUE(older.gaveWayToANewerConnect());
    EXPECT_EQ(server.connections(), 2u);
    EXPECT_EQ(box.readText(), "second answer\r\n");
}

// A follow-up's connection, claimed as the text that made it run: its first arrival replaces
// that text (or the busy text), later ones append; once another writes the box, nothing more
// is shown and the connection ends.
TEST(TcpWhoisLine, AClaimedConnectionShowsOnlyOverItsOwnText) {
    TcpServer server({TcpScript::answer({{"Domain: A\n"}, {"Registrar: B\n", 0ms, true}})});
    MemoryOutputBox box("% the claimed text");
    LoopbackWhoisLine line(box, {}, shortBounds());
    const WhoisLineToken token =
        line.connect("127.0.0.1", server.port(), {1, Text("% the claimed text")});
    ASSERT_TRUE(token);
    line.send(token, "example.dev\n\r");
    ASSERT_TRUE(eventually([&] { return box.readText() == "Domain: A\r\n"; }));
    box.setText("a newer lookup's text");
    server.release(0);
    EXPECT_TRUE(server.waitForClientClose(0));
    EXPECT_EQ(box.readText(), "a newer lookup's text");

    // Over a text that is neither the claimed one nor the busy text, not even the first
    // arrival is shown.
    TcpServer other({TcpScript::answer({{"Domain: C\n"}})});
    const WhoisLineToken late =
        line.connect("127.0.0.1", other.port(), {2, Text("% the claimed text")});
    line.send(late, "example.dev\n\r");
    EXPECT_TRUE(other.waitForClientClose(0));
    EXPECT_EQ(box.readText(), "a newer lookup's text");
}

}  // namespace
}  // namespace tessaly
