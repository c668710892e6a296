// How a follow-up writes the output box (the connect to the server IANA named, RDAP, the
// servers asked after the first answer, the native walk). The chain's steps keep "the last
// write wins"; a follow-up writes only over what made it run. It takes over
// the box as it holds it then, and each of its writes replaces or appends only while the box
// still holds exactly that text or the step's own last write; the look and the write are one
// operation of the box. Once anything else has written, or a newer click has been made, the
// claim is lost for good: the step stops asking and writing.
#pragma once

#include <atomic>
#include <cstdint>
#include <string_view>

#include "lookup/ports.h"
#include "lookup/step.h"
#include "text/text.h"

namespace tessaly {

class BoxClaim {
public:
    // Takes the box over as it holds heldNow, the text that made the step run.
    BoxClaim(OutputBox& box, Text heldNow) : box_(box), expected_(std::move(heldNow)) {}
    // The same for the step of context, which also gives way to every newer click: the test
    // of the click's number is made in the same operation as the look and the write.
    BoxClaim(LookupContext& context, Text heldNow)
        : box_(context.outputBox),
          expected_(std::move(heldNow)),
          click_(context.click),
          newestClick_(context.newestClick) {}

    // Replaces the whole content; false (and lost from then on) when the box no longer holds
    // what this claim expects.
    bool replace(std::string_view text);
    // Appends text; false (and lost from then on) as replace.
    bool append(std::string_view text);

    // Whether the box still holds what this claim expects (one look, as one operation);
    // lost from then on when it does not. Asked before each further question to a server.
    bool stillHolds();

    // A write of another has come between: nothing more is to be asked or written.
    bool lost() const { return lost_; }
    // What the box holds while the claim stands.
    const Text& expected() const { return expected_; }

private:
    // Inside an operation of the box: whether it may be written.
    bool mayWrite(OutputBox& box) const;
    bool write(bool append, std::string_view text);

    OutputBox& box_;
    Text expected_;
    std::uint64_t click_ = 0;
    const std::atomic<std::uint64_t>* newestClick_ = nullptr;
    bool lost_ = false;
};

}  // namespace tessaly
