/*
 * Carries out one DNS exchange. exchangeDns checks the numeric address, builds the query under a
 * fresh random id, sends it on a connected UDP socket and hands off to awaitReply. awaitReply
 * keeps receiving until a datagram parses and matches the id and question, or until the single
 * deadline passes. A matching but truncated reply sends the same query bytes through
 * exchangeOverTcp, which connects, writes the length-prefixed query, then reads a two-byte length
 * and that many bytes, all against the same deadline. Each failure path writes into the shared
 * DnsExchange through fail, which sets the outcome and its reason together.
 */
#include "net/dns_exchange.h"

#include <sys/random.h>

#include <cstddef>
#include <random>
#include <string_view>
#include <utility>
#include <vector>

#include "net/deadline.h"
#include "net/socket_address.h"
#include "net/tcp_connect.h"
#include "net/tcp_stream.h"
#include "net/udp_socket.h"

namespace tessaly {
namespace {

using Clock = SocketClock;
using Outcome = DnsExchange::Outcome;

// The id is what lets awaitReply tell our reply from stray datagrams, so it is drawn from the
// kernel's random source when possible.
std::uint16_t randomId() {
    std::uint16_t id = 0;
    if (getrandom(&id, sizeof id, 0) == static_cast<ssize_t>(sizeof id)) {
        return id;
    }
    // Used only when getrandom fails or returns fewer than two bytes; a per-thread generator is
    // seeded once and then stepped on each later call.
    static thread_local std::mt19937 fallback{std::random_device{}()};
    return static_cast<std::uint16_t>(fallback());
}

std::chrono::milliseconds since(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
}

// Sets outcome and failure as a pair, so every non-reply outcome carries its reason.
void fail(DnsExchange& result, Outcome outcome, std::string why) {
    result.outcome = outcome;
    result.failure = std::move(why);
}

// The query as it goes over TCP: its length in two bytes, then the message.
std::string framedForTcp(const std::vector<std::uint8_t>& query) {
    std::string framed;
    framed.reserve(query.size() + 2);
    // Big-endian length: a 300-byte query gives the bytes 0x01 and 0x2C ahead of the message.
    framed += static_cast<char>(query.size() >> 8);
    framed += static_cast<char>(query.size() & 0xFF);
    framed.append(query.begin(), query.end());
    return framed;
}

// Reads exactly count bytes of the TCP reply into bytes by the deadline; false (result says
// why) otherwise.
bool readExactly(TcpStream& stream, std::size_t count, Clock::time_point deadline,
                 std::string& bytes, DnsExchange& result) {
    bytes.clear();
    TcpReadBounds bounds;
    bounds.maxBytes = count;
    bounds.deadline = deadline;
    std::string why;
    // The read stops on its own once maxBytes have arrived, which is reported as limit and counts
    // as success.
    switch (stream.read(
        bounds, [&bytes](std::string_view piece) { bytes.append(piece); }, &why)) {
        case TcpReadEnd::limit:
            return true;
        case TcpReadEnd::closed:
            fail(result, Outcome::failed, "the TCP connection closed before the whole reply");
            return false;
        case TcpReadEnd::failed:
            fail(result, Outcome::failed, "TCP " + why);
            return false;
        // Running out of time, going quiet and being stopped all end as timedOut, since in each
        // case the bytes did not arrive by the deadline.
        case TcpReadEnd::deadline:
        case TcpReadEnd::silence:
        case TcpReadEnd::stopped:
            break;
    }
    fail(result, Outcome::timedOut, "the TCP reply did not come in time");
    return false;
}

// Connects to the server over TCP within the deadline; a stream that is not open (result says
// why) when it cannot.
TcpStream connectOverTcp(const DnsServer& server, Clock::time_point deadline, DnsExchange& result) {
    TcpConnectError error;
    // The stream is returned whatever happened, and the caller tells success by isOpen; on
    // Kind::none the result is left untouched.
    TcpStream stream =
        TcpStream::openNumeric(server.address, server.port, timeLeft(deadline), &error);
    switch (error.kind) {
        case TcpConnectError::Kind::none:
            break;
        case TcpConnectError::Kind::timedOut:
            fail(result, Outcome::timedOut, "TCP connect timed out");
            break;
        case TcpConnectError::Kind::notNumeric:
            fail(result, Outcome::unreachable, "no numeric address: " + server.address);
            break;
        case TcpConnectError::Kind::noSocket:
            fail(result, Outcome::unreachable, "TCP socket: " + socketErrorName(error.error));
            break;
        case TcpConnectError::Kind::refused:
            fail(result, Outcome::unreachable, "TCP connect: " + socketErrorName(error.error));
            break;
    }
    return stream;
}

// One exchange over TCP, by the deadline: the two-byte length and the query, then the reply.
void exchangeOverTcp(const DnsServer& server, const std::vector<std::uint8_t>& query,
                     std::uint16_t id, const DnsQuestion& question, Clock::time_point deadline,
                     DnsExchange& result) {
    // Set before anything can fail, so the diagnostics show that the TCP leg was tried. The reply
    // is cleared so that a failed TCP leg leaves no reply behind.
    result.overTcp = true;
    result.reply.reset();
    TcpStream stream = connectOverTcp(server, deadline, result);
    if (!stream.isOpen()) {
        return;
    }
    std::string why;
    if (!stream.sendAll(framedForTcp(query), timeLeft(deadline), &why)) {
        // A send that stops at or past the deadline counts as a timeout rather than a broken
        // connection.
        if (Clock::now() >= deadline) {
            fail(result, Outcome::timedOut, "TCP send timed out");
        } else {
            fail(result, Outcome::failed, "TCP " + why);
        }
        return;
    }
    std::string header, message;
    if (!readExactly(stream, 2, deadline, header, result)) {
        return;
    }
    // Length from the two header bytes, high byte first: 0x01, 0x2C gives 300.
    const std::size_t size = (std::size_t{static_cast<unsigned char>(header[0])} << 8) |
                             static_cast<unsigned char>(header[1]);
    if (!readExactly(stream, size, deadline, message, result)) {
        return;
    }
    std::optional<DnsReply> reply =
        parseDnsReply(reinterpret_cast<const std::uint8_t*>(message.data()), message.size());
    // Over TCP, unlike UDP, a reply that does not parse or does not match ends the exchange
    // instead of being skipped.
    if (!reply || !replyMatches(*reply, id, question)) {
        fail(result, Outcome::failed,
             reply ? "the TCP reply answers another query"
                   : "the TCP reply is no DNS message ldns can read");
        return;
    }
    result.outcome = Outcome::reply;
    result.reply = std::move(reply);
}

// Waits on the socket for the reply to the query; a truncated one is asked again over TCP.
void awaitReply(UdpSocket& socket, const DnsServer& server, const std::vector<std::uint8_t>& query,
                std::uint16_t id, const DnsQuestion& question, Clock::time_point deadline,
                DnsExchange& result) {
    // Large enough for any UDP datagram, so no reply is cut short by the buffer.
    std::vector<std::uint8_t> buffer(65'535);
    int ignored = 0;
    for (;;) {
        const UdpSocket::Received received = socket.receive(buffer, deadline);
        // The count of ignored datagrams goes into the reason, which separates a silent server
        // from one that answered something else.
        if (received.end == UdpSocket::Received::End::deadline) {
            fail(result, Outcome::timedOut,
                 ignored > 0 ? "timed out; " + std::to_string(ignored) +
                                   " datagrams that answer no query of ours ignored"
                             : "timed out");
            return;
        }
        // On a connected socket a receive error such as an ICMP refusal surfaces here and counts
        // as unreachable.
        if (received.end == UdpSocket::Received::End::failed) {
            fail(result, Outcome::unreachable, "UDP: " + socketErrorName(received.error));
            return;
        }
        std::optional<DnsReply> reply = parseDnsReply(buffer.data(), received.size);
        // Replies that do not parse or do not match, including late replies from earlier queries,
        // are counted and the same deadline keeps running.
        if (!reply || !replyMatches(*reply, id, question)) {
            ++ignored;
            continue;
        }
        if (reply->truncated) {
            // The TCP leg gets only what is left of the original deadline, so the whole call stays
            // bounded by timeout.
            exchangeOverTcp(server, query, id, question, deadline, result);
            if (result.outcome != Outcome::reply) {
                result.failure = "truncated over UDP; " + result.failure;
            }
            return;
        }
        result.outcome = Outcome::reply;
        result.reply = std::move(reply);
        return;
    }
}

}  // namespace

DnsExchange exchangeDns(const DnsServer& server, const DnsQuestion& question,
                        std::chrono::milliseconds timeout) {
    DnsExchange result;
    const Clock::time_point start = Clock::now();
    const Clock::time_point deadline = start + timeout;
    // Checked before an id is drawn or a socket opened; on these early returns elapsed stays zero.
    const std::optional<SocketAddress> address = numericSocketAddress(server.address, server.port);
    if (!address) {
        fail(result, Outcome::unreachable, "no numeric address: " + server.address);
        return result;
    }
    const std::uint16_t id = randomId();
    const std::vector<std::uint8_t> query = buildDnsQuery(question, id, dnsUdpPayload);
    if (query.empty()) {
        fail(result, Outcome::unreachable, "the name cannot be put into a query: " + question.name);
        return result;
    }
    int error = 0;
    // Connecting the UDP socket makes the kernel deliver datagrams only from that server and
    // report ICMP errors on it.
    UdpSocket socket = UdpSocket::connect(*address, &error);
    if (!socket.isOpen() || !socket.send(query, &error)) {
        fail(result, Outcome::unreachable, "UDP: " + socketErrorName(error));
    } else {
        awaitReply(socket, server, query, id, question, deadline, result);
    }
    // Measured from the start of the call, so it includes any TCP leg.
    result.elapsed = since(start);
    return result;
}

}  // namespace tessaly
