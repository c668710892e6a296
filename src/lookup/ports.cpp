/*
 * Compare-and-set and compare-and-append, each run inside hold so that the look and the write form
 * one operation of the box.
 */
#include "lookup/ports.h"

namespace tessaly {

bool OutputBox::setTextIfHolds(std::string_view expected, std::string_view text) {
    bool written = false;
    // The check and write go through the box that hold hands in, not this, so they stay inside the
    // operation; written is read only after hold returns.
    hold([&](OutputBox& box) {
        if (sameText(box.readText(), expected)) {
            box.setText(text);
            written = true;
        }
    });
    return written;
}

bool OutputBox::appendTextIfHolds(std::string_view expected, std::string_view text) {
    bool written = false;
    hold([&](OutputBox& box) {
        if (sameText(box.readText(), expected)) {
            box.appendText(text);
            written = true;
        }
    });
    return written;
}

}  // namespace tessaly
