/*
 * Each write or look compares the box with the expected text, marks the claim lost for good on any
 * mismatch, and after a write takes what was written as the new expectation.
 */
#include "lookup/box_claim.h"

#include "base/log.h"

namespace tessaly {

bool BoxClaim::replace(std::string_view text) {
    if (lost_) {
        return false;
    }
    // The compare and the write are one operation of the box, so no other write can come between
    // them.
    if (!box_.setTextIfHolds(expected_, text)) {
        lost_ = true;
        logLine(LogTopic::chain, "a newer write holds the box; this lookup writes no more");
        return false;
    }
    expected_.assign(text);
    return true;
}

bool BoxClaim::stillHeld() {
    if (lost_) {
        return false;
    }
    if (box_.readText() != expected_) {
        lost_ = true;
        logLine(LogTopic::chain,
                "a newer write holds the box; this lookup asks and writes no more");
        return false;
    }
    return true;
}

bool BoxClaim::append(std::string_view text) {
    if (lost_) {
        return false;
    }
    if (!box_.appendTextIfHolds(expected_, text)) {
        lost_ = true;
        logLine(LogTopic::chain, "a newer write holds the box; this lookup writes no more");
        return false;
    }
    // Expected follows the box: "ab" with "c" appended is expected as "abc".
    expected_.append(text);
    return true;
}

}  // namespace tessaly
