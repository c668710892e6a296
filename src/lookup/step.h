// The contract of a lookup step: what it may touch and how it is called.
#pragma once

#include <atomic>
#include <cstdint>

#include "lookup/endpoints.h"
#include "lookup/memory.h"
#include "lookup/ports.h"
#include "text/text.h"

namespace tessaly {

class ConnectAhead;

// The connection of the window's TCP client that a lookup's WHOIS step made.
struct WhoisAsked {
    WhoisConnectionToken token;  // empty when it made none
    Text host;                   // the server asked
    bool namedByIana = false;    // the server IANA named, where the table had none
};

// What a lookup step may touch: the output box, the window's TCP client, the endpoints and
// what this run has learnt so far. The worker that runs the step owns them (or shares their
// ownership) for the whole run.
struct LookupContext {
    OutputBox& outputBox;
    WhoisConnection& whoisClient;
    const Endpoints& endpoints;
    // Shared by every worker of the window. None: each step learns afresh and keeps nothing.
    RunMemory* memory = nullptr;
    // The click that started this lookup, numbered on the user-interface thread in the order
    // of the clicks: a later click has a larger number. The window's TCP client lets the
    // newer click win by it, whatever order the workers reach it in.
    std::uint64_t click = 0;
    // The number of the newest click so far, counted on the user-interface thread (none: no
    // order is kept). A step beyond the described chain writes nothing once a newer click has
    // been made.
    const std::atomic<std::uint64_t>* newestClick = nullptr;
    // The box's text on which the chain's test let the running step run (empty for the first
    // step, which runs untested). A step beyond the described chain claims the box as this
    // text (lookup/box_claim.h), never as a fresh read, which may already be a newer lookup's.
    Text boxAtTest = {};
    // What this lookup's WHOIS step asked through the window's TCP client, for the step after
    // it that waits for the end of that answer.
    WhoisAsked whoisAsked = {};
    // The connections the chain made ahead to the hosts of its web steps (net/connect_ahead.h),
    // while those steps have their turns; none otherwise. A web step's requests go through it.
    ConnectAhead* connections = nullptr;
};

// A step takes the domain by reference (it may replace it) and reports only by what it
// writes into the output box.
using LookupStep = void (*)(Text& domain, LookupContext& context);

}  // namespace tessaly
