// The TCP stream under every WHOIS-style exchange and DNS over TCP: each bound that ends a
// read (the deadline, silence, the byte cap, the stop signal), a peer that closes or resets in
// the middle of its answer, and the numeric connect, IPv6 on ::1 included.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "net/dns_message.h"
#include "net/tcp_stream.h"
#include "net/udp_socket.h"
#include "support/dns_server.h"
#include "support/tcp_server.h"

namespace tessaly {
namespace {

using namespace std::chrono_literals;
using testing::TcpPiece;
using testing::TcpScript;
using testing::TcpServer;
using Clock = std::chrono::steady_clock;

// A stream to the server, its query line already sent.
TcpStream askedStream(const TcpServer& server) {
    // EXPECT rather than ASSERT, since gtest's fatal assertions work only in functions returning
    // void; a failed open or send is still reported, and the stream is handed back as it is.
    std::string why;
    TcpStream stream = TcpStream::open("127.0.0.1", server.port(), 2s, {}, &why);
    EXPECT_TRUE(stream.isOpen()) << why;
    EXPECT_TRUE(stream.sendAll("example.test\r\n", 2s, &why)) << why;
    return stream;
}

// What one read gave back: how it ended, every delivered piece in arrival order, and any failure
// text; end stays failed until read returns its own value.
struct Read {
    TcpReadEnd end = TcpReadEnd::failed;
    std::string bytes;
    std::string failure;
};

// The callback appends each delivered piece, so bytes ends up holding all data received before the
// read ended; a null stop means the read watches no stop signal.
Read readFrom(TcpStream& stream, const TcpReadBounds& bounds, const StopSignal* stop = nullptr) {
    Read read;
    read.end = stream.read(
        bounds, [&read](std::string_view piece) { read.bytes.append(piece); }, &read.failure, stop);
    return read;
}

// deadline becomes an absolute instant counted from the moment bounds() is called, while silence
// stays a gap between arrivals; maxBytes defaults to 1 << 20, that is 1048576 bytes.
TcpReadBounds bounds(std::chrono::milliseconds deadline, std::chrono::milliseconds silence,
                     std::size_t maxBytes = std::size_t{1} << 20) {
    TcpReadBounds b;
    b.deadline = Clock::now() + deadline;
    b.silence = silence;
    b.maxBytes = maxBytes;
    return b;
}

TEST(TcpStream, EachBoundEndsTheReadWithWhatArrivedBeforeIt) {
    struct Case {
        const char* what;
        TcpScript script;
        TcpReadBounds bounds;
        TcpReadEnd end;
        std::function<bool(const std::string&)> bytes;
    };
    // exactly copies the expected string into the predicate it returns, so each Case holds its own
    // copy and no reference to a temporary.
    const auto exactly = [](std::string expected) {
        return [expected](const std::string& got) { return got == expected; };
    };
    // Worked numbers: 1000 bytes against a cap of 10 leave exactly 10; a second piece 3 s late
    // against 200 ms of silence leaves only the first; ten digits, one per 100 ms, against a 350
    // ms deadline leave a proper prefix of the digits.
    const Case cases[] = {
        {"the whole answer, then the close",
         TcpScript::answer({{"Domain Name: EXAMPLE.TEST\n"}, {"Registrar: R\n", 50ms}}),
         bounds(5s, 2s), TcpReadEnd::closed, exactly("Domain Name: EXAMPLE.TEST\nRegistrar: R\n")},
        {"the byte cap: no byte beyond it is read", TcpScript::answer({{std::string(1000, 'x')}}),
         bounds(5s, 2s, 10), TcpReadEnd::limit, exactly(std::string(10, 'x'))},
        {"silence after the first piece", TcpScript::answer({{"first\n"}, {"late\n", 3s}}),
         bounds(10s, 200ms), TcpReadEnd::silence, exactly("first\n")},
        {"the deadline while bytes still trickle in", TcpScript::trickle("0123456789", 100ms),
         bounds(350ms, 2s), TcpReadEnd::deadline,
         [](const std::string& got) {
             // rfind(got, 0) == 0 holds when got is a prefix of the digits, the empty string
             // included, so a deadline that falls before the first digit also passes.
             return got.size() < 10 && std::string("0123456789").rfind(got, 0) == 0;
         }},
        {"the deadline of a server that never answers", TcpScript::neverAnswer(), bounds(200ms, 2s),
         TcpReadEnd::deadline, exactly("")},
        {"a reset in the middle of the answer", TcpScript::resetAfter({{"half an ans"}}),
         bounds(5s, 2s), TcpReadEnd::failed, exactly("half an ans")},
        {"a close without a byte", TcpScript::closeWithoutData(), bounds(5s, 2s),
         TcpReadEnd::closed, exactly("")},
    };
    // A fresh server per case keeps one script's connection from feeding the next case's read.
    for (const Case& c : cases) {
        TcpServer server({c.script});
        TcpStream stream = askedStream(server);
        const auto start = Clock::now();
        const Read read = readFrom(stream, c.bounds);
        EXPECT_EQ(read.end, c.end) << c.what << ": " << tcpReadEndName(read.end);
        EXPECT_TRUE(c.bytes(read.bytes)) << c.what << ": " << read.bytes;
        // In the silence case the late piece comes 3 s in, so a read that ignored its 200 ms of
        // silence would cross this limit.
        EXPECT_LT(Clock::now() - start, 2500ms) << c.what;  // no bound waited out twice
        if (c.end == TcpReadEnd::failed) {
            // The failure text is compared verbatim, the "receive:" prefix and the system's reset
            // message included.
            EXPECT_EQ(read.failure, "receive: Connection reset by peer") << c.what;
        }
    }
}

TEST(TcpStream, TheStopSignalEndsAWaitFromAnotherThread) {
    TcpServer server({TcpScript::heldPieces({"first\n", "never sent\n"})});
    TcpStream stream = askedStream(server);
    StopSignal stop;
    // The server must have accepted the connection before release(0) can address it as connection
    // 0.
    ASSERT_TRUE(server.waitForConnections(1));
    server.release(0);
    std::thread stopper([&stop] {
        std::this_thread::sleep_for(200ms);
        stop.signal();
    });
    // Only the first piece is expected to arrive, and the 10-second bounds far outlast the 200 ms,
    // so the stop from the other thread is what ends this read.
    const Read read = readFrom(stream, bounds(10s, 10s), &stop);
    // Joined before the checks: a std::thread still joinable when destroyed terminates the
    // program, and after the join the signal has surely been given.
    stopper.join();
    EXPECT_EQ(read.end, TcpReadEnd::stopped);
    EXPECT_EQ(read.bytes, "first\n");
    EXPECT_TRUE(stop.signalled());
    // Once given, the signal stays: the next read stops at once.
    EXPECT_EQ(readFrom(stream, bounds(10s, 10s), &stop).end, TcpReadEnd::stopped);
}

TEST(TcpStream, AStreamThatIsNotOpenFailsAtOnce) {
    TcpStream stream;
    std::string why;
    EXPECT_FALSE(stream.sendAll("x", 1s, &why));
    EXPECT_EQ(why, "no connection");
    EXPECT_EQ(readFrom(stream, bounds(1s, 1s)).end, TcpReadEnd::failed);
}

TEST(TcpStream, NumericConnectsTakeNoNameAndSayWhyTheyFail) {
    const auto refusing = TcpServer::refusing();
    const auto neverAccepting = TcpServer::neverAccepting();
    using Kind = TcpConnectError::Kind;
    struct Case {
        const char* what;
        std::string address;
        int port;
        Kind kind;
    };
    // openNumeric rejects names, the empty address, port 0 and ports above 65535 as notNumeric;
    // 65536 plus a real port stays out of range rather than wrapping onto that port. The refusing
    // and neverAccepting servers supply real ports for the refused and timedOut kinds.
    const Case cases[] = {
        {"a name", "localhost", refusing->port(), Kind::notNumeric},
        {"an empty address", "", refusing->port(), Kind::notNumeric},
        {"port 0", "127.0.0.1", 0, Kind::notNumeric},
        {"a port beyond 65535", "127.0.0.1", 65536 + refusing->port(), Kind::notNumeric},
        {"refused", "127.0.0.1", refusing->port(), Kind::refused},
        {"no answer to the connect", "127.0.0.1", neverAccepting->port(), Kind::timedOut},
    };
    for (const Case& c : cases) {
        TcpConnectError error;
        const auto start = Clock::now();
        const TcpStream stream = TcpStream::openNumeric(c.address, c.port, 300ms, &error);
        EXPECT_FALSE(stream.isOpen()) << c.what;
        EXPECT_EQ(error.kind, c.kind) << c.what;
        // With a 300 ms connect bound, each case, the timeout included, must fail well under 2 s.
        EXPECT_LT(Clock::now() - start, 2s) << c.what;
    }
    // The WHOIS connect keeps to IPv4: a numeric IPv6 address is no host it can reach.
    std::string why;
    // open, unlike openNumeric, connects over IPv4 only, so even the loopback ::1 fails, with the
    // lookup message.
    EXPECT_FALSE(TcpStream::open("::1", refusing->port(), 300ms, {}, &why).isOpen());
    EXPECT_EQ(why, "the name has no IPv4 address (or its lookup took too long)");
}

// A DNS question over TCP to a server on ::1: the numeric connect reaches IPv6.
TEST(TcpStream, ANumericConnectReachesIpv6) {
    if (!hasIpv6Route("::1")) {
        GTEST_SKIP() << "no IPv6 loopback here";
    }
    // The handler answers every question with one authoritative AAAA record for the asked name,
    // pointing at ::1.
    testing::DnsTestServer server(
        "::1", 0, [](const testing::SeenQuery& q, const std::string& wire) {
            return std::vector<std::string>{
                testing::dnsReply(wire, {.aa = true, .answer = {q.name + " 300 IN AAAA ::1"}})};
        });
    TcpConnectError error;
    TcpStream stream = TcpStream::openNumeric("::1", server.port(), 2s, &error);
    ASSERT_TRUE(stream.isOpen()) << static_cast<int>(error.kind);
    // The reply is later matched to this query by its id, 4242.
    const std::vector<std::uint8_t> query =
        buildDnsQuery({"www.example.test.", dnsType::aaaa, false, true}, 4242, 1232);
    // DNS over TCP prefixes each message with its length as two big-endian bytes: a 45-byte query
    // gives 0x00 then 0x2D, each char cast keeping only the low 8 bits.
    std::string framed{static_cast<char>(query.size() >> 8), static_cast<char>(query.size())};
    framed.append(query.begin(), query.end());
    ASSERT_TRUE(stream.sendAll(framed, 2s));
    // The server closes after its reply, so the read ends as closed, and bytes still begins with
    // the reply's 2-byte length prefix.
    const Read read = readFrom(stream, bounds(5s, 2s));
    EXPECT_EQ(read.end, TcpReadEnd::closed);
    ASSERT_GT(read.bytes.size(), 2u);
    // The parse starts past the 2-byte length prefix.
    const std::optional<DnsReply> reply = parseDnsReply(
        reinterpret_cast<const std::uint8_t*>(read.bytes.data()) + 2, read.bytes.size() - 2);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->id, 4242);
    ASSERT_EQ(reply->answer.size(), 1u);
    EXPECT_EQ(reply->answer[0].target, "::1");
    // The server must record exactly one question, and it must be marked as having come over TCP.
    ASSERT_EQ(server.queries().size(), 1u);
    EXPECT_TRUE(server.queries()[0].overTcp);
}

}  // namespace
}  // namespace tessaly
