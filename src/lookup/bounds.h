// How long a lookup may wait and how much it may take in, in one place: the web requests'
// bounds, the WHOIS exchanges' and the DNS walk's. The program uses fixedBounds(); tests
// shorten them. Where the lookups go is lookup/endpoints.h.
#pragma once

#include <chrono>
#include <cstddef>

#include "net/http_shared.h"

namespace tessaly {

// The bounds of every WHOIS exchange: the line's (the first answer) and those of the
// follow-ups' own exchanges.
struct WhoisBounds {
    // Name lookup and connect together; a connect that takes longer fails like a refused one.
    std::chrono::milliseconds connect{10'000};
    std::chrono::milliseconds send{10'000};
    // After this long without a byte, or this long after the connect, the first answer counts
    // as ended for those who wait for its end. The line stays open, and what arrives later is
    // still shown.
    std::chrono::milliseconds silence{10'000};
    std::chrono::milliseconds answerTime{30'000};
    // The most of one answer that is taken, in bytes: far above any real answer. A server that
    // sends more is cut off there and its connection closed; the box keeps what arrived.
    std::size_t maxAnswerBytes = std::size_t{1} << 20;

    // The follow-ups: at most this many WHOIS servers after the first in one lookup (the
    // registry after a refusal, the registrar after a thin answer, an address's regional
    // registry), each on the worker's own connection within furtherAnswerTime (connect and
    // maxAnswerBytes as above).
    int furtherServers = 3;
    std::chrono::milliseconds furtherAnswerTime{10'000};
    // IANA's WHOIS server, asked which server answers for a top-level domain or an address:
    // its whole answer within ianaAnswerTime and ianaMaxAnswerBytes. Its answer for a
    // top-level domain is a few kilobytes; a longer one is no such answer.
    std::chrono::milliseconds ianaAnswerTime{5'000};
    std::size_t ianaMaxAnswerBytes = std::size_t{64} << 10;
};

// The bounds of one native walk. A signed walk asks each zone's DNSKEY set too (and a DS set
// where a referral lacks it), and servers named outside their zone are looked up instead of
// taken from glue: hence 40 queries and 30 s.
struct WalkBounds {
    std::chrono::milliseconds queryTimeout{2'000};  // one server, then the next of the set
    std::chrono::milliseconds walkTimeout{30'000};  // the whole walk
    int maxQueries = 40;                            // the whole walk, the resolver's included
    int serversPerZone = 3;
    int gluelessDepth = 2;  // nested walks for the address of a server without glue
};

struct Bounds {
    RequestPolicy request;  // every web request (net/http_shared.h)
    WhoisBounds whois;
    WalkBounds walk;
};

// The program's bounds: the defaults above.
const Bounds& fixedBounds();

}  // namespace tessaly
