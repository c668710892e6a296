// How a step that goes beyond the described chain (the referral's connect, RDAP, the
// follow-ups of a WHOIS answer, the native walk) writes the output box. The described steps
// keep "the last write wins"; such a step writes only over what made it run. It takes over
// the box as it holds it then, and each of its writes replaces or appends only while the box
// still holds exactly that text or the step's own last write; the look and the write are one
// operation of the box. Once anything else has written, the claim is lost for good: the step
// stops asking and writing.
#pragma once

#include <string_view>

#include "lookup/ports.h"
#include "text/text.h"

namespace tessaly {

class BoxClaim {
public:
    // Takes the box over as it holds heldNow, the text that made the step run.
    BoxClaim(OutputBox& box, Text heldNow) : box_(box), expected_(std::move(heldNow)) {}

    // Replaces the whole content; false (and lost from then on) when the box no longer holds
    // what this claim expects.
    bool replace(std::string_view text);
    // Appends text; false (and lost from then on) as replace.
    bool append(std::string_view text);

    // Looks at the box (one read): false, and lost from then on, once a write of another has
    // come between. For a step about to ask a server: it asks nothing for a box that is no
    // longer its own, even between two of its writes.
    bool stillHeld();

    // A write of another has come between: nothing more is to be asked or written.
    bool lost() const { return lost_; }
    // What the box holds while the claim stands.
    const Text& expected() const { return expected_; }

private:
    OutputBox& box_;
    Text expected_;
    bool lost_ = false;
};

}  // namespace tessaly
