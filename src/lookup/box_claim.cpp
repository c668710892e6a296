#include "lookup/box_claim.h"

#include "base/log.h"

namespace tessaly {
namespace {

void sayLost() {
    logLine(LogTopic::chain, "a newer write holds the box; this lookup writes no more");
}

}  // namespace

bool BoxClaim::stillHolds() {
    if (lost_) {
        return false;
    }
    bool holds = false;
    box_.hold([&](OutputBox& box) { holds = sameText(box.readText(), expected_); });
    if (!holds) {
        lost_ = true;
        sayLost();
    }
    return holds;
}

bool BoxClaim::replace(std::string_view text) {
    if (lost_) {
        return false;
    }
    if (!box_.setTextIfHolds(expected_, text)) {
        lost_ = true;
        sayLost();
        return false;
    }
    expected_.assign(text);
    return true;
}

bool BoxClaim::append(std::string_view text) {
    if (lost_) {
        return false;
    }
    if (!box_.appendTextIfHolds(expected_, text)) {
        lost_ = true;
        sayLost();
        return false;
    }
    expected_.append(text);
    return true;
}

}  // namespace tessaly
