#include "lookup/box_claim.h"

#include "base/log.h"

namespace tessaly {
namespace {

void sayLost() {
    logLine(LogTopic::chain, "a newer write or click holds the box; this lookup writes no more");
}

}  // namespace

bool BoxClaim::mayWrite(OutputBox& box) const {
    if (newestClick_ != nullptr && newestClick_->load() != click_) {
        return false;
    }
    return sameText(box.readText(), expected_);
}

bool BoxClaim::stillHolds() {
    if (lost_) {
        return false;
    }
    bool holds = false;
    box_.hold([&](OutputBox& box) { holds = mayWrite(box); });
    if (!holds) {
        lost_ = true;
        sayLost();
    }
    return holds;
}

bool BoxClaim::write(bool append, std::string_view text) {
    if (lost_) {
        return false;
    }
    bool written = false;
    box_.hold([&](OutputBox& box) {
        if (!mayWrite(box)) {
            return;
        }
        if (append) {
            box.appendText(text);
        } else {
            box.setText(text);
        }
        written = true;
    });
    if (!written) {
        lost_ = true;
        sayLost();
        return false;
    }
    if (append) {
        expected_.append(text);
    } else {
        expected_.assign(text);
    }
    return true;
}

bool BoxClaim::replace(std::string_view text) {
    return write(false, text);
}

bool BoxClaim::append(std::string_view text) {
    return write(true, text);
}

}  // namespace tessaly
