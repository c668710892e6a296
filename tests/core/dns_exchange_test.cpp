// One DNS question to one server on loopback, over IPv4 and over IPv6 (::1): the reply over
// UDP, a truncated one asked again over TCP, and each way the exchange fails with the words the
// walk shows for it ("no reply (...)").
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "net/dns_exchange.h"
#include "net/udp_socket.h"
#include "support/dns_server.h"

namespace tessaly {
namespace {

using namespace std::chrono_literals;
using testing::DnsReplyParts;
using testing::SeenQuery;
using Messages = std::vector<std::string>;
using Outcome = DnsExchange::Outcome;

// The question every case of the first test asks, and the last case of the second; each fake reply
// is built from the wire bytes of this query.
const DnsQuestion www{"www.example.test.", dnsType::a, false, true};

// Wraps one reply built for the query's wire bytes, so the fake server sends exactly one message;
// an empty Messages sends none.
Messages reply(const std::string& wire, const DnsReplyParts& parts) {
    return {testing::dnsReply(wire, parts)};
}

const DnsReplyParts answer{.aa = true, .answer = {"www.example.test. 300 IN A 127.0.53.80"}};

TEST(DnsExchange, RepliesComeOverUdpOrAfterATruncatedOneOverTcp) {
    struct Case {
        const char* what;
        std::function<Messages(const std::string& wire)> udp;
        std::function<Messages(const std::string& wire)> tcp;
        Outcome outcome;
        bool overTcp;
        std::string failure;
    };
    // A truncated reply sets tc and carries no records, so the exchange has to ask again over TCP;
    // nothing sends no message, which is silence over UDP and a connection closed at once over
    // TCP.
    const auto truncated = [](const std::string& w) { return reply(w, {.aa = true, .tc = true}); };
    const auto whole = [](const std::string& w) { return reply(w, answer); };
    const auto nothing = [](const std::string&) { return Messages{}; };
    // Each case pairs what the server sends over UDP and over TCP with the expected outcome,
    // transport and failure words; overTcp is expected only after a truncated UDP reply. An
    // idOffset of 1 gives the reply an ID the query did not have, so over UDP it is ignored and
    // counted until the bound runs out, while over TCP it fails at once.
    const Case cases[] = {
        {"over UDP", whole, nothing, Outcome::reply, false, ""},
        {"truncated, then whole over TCP", truncated, whole, Outcome::reply, true, ""},
        {"truncated, then TCP closes at once", truncated, nothing, Outcome::failed, true,
         "truncated over UDP; the TCP connection closed before the whole reply"},
        {"truncated, then no DNS message over TCP", truncated,
         [](const std::string&) { return Messages{"\x01\x02garbage"}; }, Outcome::failed, true,
         "truncated over UDP; the TCP reply is no DNS message ldns can read"},
        {"truncated, then another query's reply over TCP", truncated,
         [](const std::string& w) { return reply(w, {.aa = true, .idOffset = 1}); },
         Outcome::failed, true, "truncated over UDP; the TCP reply answers another query"},
        {"silence", nothing, nothing, Outcome::timedOut, false, "timed out"},
        {"only another query's reply",
         [](const std::string& w) { return reply(w, {.aa = true, .idOffset = 1}); }, nothing,
         Outcome::timedOut, false, "timed out; 1 datagrams that answer no query of ours ignored"},
    };
    // The IPv6 half runs only where ::1 has a route, so a host without IPv6 still runs every IPv4
    // case.
    std::vector<std::string> addresses{"127.0.53.4"};
    if (hasIpv6Route("::1")) {
        addresses.push_back("::1");
    }
    for (const std::string& address : addresses) {
        for (const Case& c : cases) {
            // Port 0 lets the server take a free port; the callback picks the case's UDP or TCP
            // reply by the transport the query came on.
            testing::DnsTestServer server(address, 0,
                                          [&c](const SeenQuery& q, const std::string& wire) {
                                              return q.overTcp ? c.tcp(wire) : c.udp(wire);
                                          });
            // With a 400 ms bound, the silent cases end as timedOut, well inside the 2 s limit
            // checked below.
            const DnsExchange ex = exchangeDns({address, server.port()}, www, 400ms);
            const std::string label = address + ": " + c.what;
            EXPECT_EQ(ex.outcome, c.outcome) << label << ": " << ex.failure;
            EXPECT_EQ(ex.overTcp, c.overTcp) << label;
            EXPECT_EQ(ex.failure, c.failure) << label;
            // A parsed reply is kept exactly when the outcome is reply, and in no failing case.
            EXPECT_EQ(ex.reply.has_value(), c.outcome == Outcome::reply) << label;
            if (ex.reply) {
                ASSERT_EQ(ex.reply->answer.size(), 1u) << label;
                EXPECT_EQ(ex.reply->answer[0].target, "127.0.53.80") << label;
            }
            EXPECT_LT(ex.elapsed, 2s) << label;
        }
    }
}

TEST(DnsExchange, AServerThatCannotBeAskedIsSaidSo) {
    // A port where nothing listens: the refusal (ICMP) comes back to the connected socket.
    int freePort = 0;
    {
        // Binding to port 0 and reading the port back, then closing the socket, leaves a port with
        // nothing bound to it when the query is sent.
        const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        inet_pton(AF_INET, "127.0.53.9", &address.sin_addr);
        socklen_t length = sizeof address;
        ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
        freePort = ntohs(address.sin_port);
        ::close(fd);
    }
    struct Case {
        DnsServer server;
        DnsQuestion question;
        std::string failure;
    };
    // A host name instead of a number, a name with an empty label, and a refusing port each end as
    // unreachable before any reply.
    const Case cases[] = {
        {{"ns1.example.test", 53}, www, "no numeric address: ns1.example.test"},
        {{"127.0.53.9", freePort},
         {"bad..name.", dnsType::a, false, true},
         "the name cannot be put into a query: bad..name."},
        {{"127.0.53.9", freePort}, www, "UDP: Connection refused"},
    };
    for (const Case& c : cases) {
        const DnsExchange ex = exchangeDns(c.server, c.question, 1s);
        EXPECT_EQ(ex.outcome, Outcome::unreachable) << c.failure;
        EXPECT_EQ(ex.failure, c.failure);
        EXPECT_FALSE(ex.reply);
    }
}

}  // namespace
}  // namespace tessaly
