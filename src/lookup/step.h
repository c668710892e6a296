// The contract of a lookup step: what it may touch and how it is called.
#pragma once

#include <atomic>
#include <cstdint>

#include "lookup/bounds.h"
#include "lookup/endpoints.h"
#include "lookup/looked_up_name.h"
#include "lookup/memory.h"
#include "lookup/ports.h"
#include "text/text.h"

namespace tessaly {

class ConnectAhead;

// What a whois lookup's first step asked on the WHOIS line, for the chain's last step, which
// waits for the end of that answer and follows it.
struct WhoisAsked {
    WhoisLineToken token;      // empty when it made no connection
    Text host;                 // the server asked
    bool namedByIana = false;  // the server IANA named, where the table had none
    LookedUpName name;         // what the lookup looks up, in all its forms
    // The "% " line above what a follow-up shows, where it looks up the name the user meant
    // instead of the text typed (LookedUpName::meant); empty otherwise.
    Text heading;
};

// What a lookup step may touch: the output box, the WHOIS line, the endpoints and what this
// run has learnt so far. The worker that runs the step owns them (or shares their ownership)
// for the whole run.
struct LookupContext {
    OutputBox& outputBox;
    WhoisLine& whoisLine;
    const Endpoints& endpoints;
    // Shared by every worker of the window. None: each step learns afresh and keeps nothing.
    RunMemory* memory = nullptr;
    // The click that started this lookup, numbered on the user-interface thread in the order
    // of the clicks: a later click has a larger number. The WHOIS line lets the newer click
    // win by it, whatever order the workers reach it in.
    std::uint64_t click = 0;
    // The number of the newest click so far, counted on the user-interface thread (none: no
    // order is kept). A follow-up writes nothing once a newer click has been made.
    const std::atomic<std::uint64_t>* newestClick = nullptr;
    // The box's text on which the chain's test let the running step run (empty for the first
    // step, which runs untested). A follow-up claims the box as this text
    // (lookup/box_claim.h), never as a fresh read, which may already be a newer lookup's.
    Text boxAtTest = {};
    // What this lookup's first WHOIS step asked on the WHOIS line, for the step after it that
    // waits for the end of that answer.
    WhoisAsked whoisAsked = {};
    // The connections the chain made ahead to the hosts of its web steps (net/connect_ahead.h),
    // while those steps have their turns; none otherwise. A web step's requests go through it.
    ConnectAhead* connections = nullptr;
    // How long the step may wait and how much it may take in (the program's own unless the
    // worker gives others, as tests do).
    const Bounds& bounds = fixedBounds();
};

// A step takes the domain by reference (it may replace it) and reports only by what it
// writes into the output box.
using LookupStep = void (*)(Text& domain, LookupContext& context);

}  // namespace tessaly
