#include "text/extract.h"

#include "text/scan.h"

namespace tessaly {

namespace {

// Calls onPiece(piece) for each piece in order until it returns false.
template <class OnPiece>
void forEachPiece(std::string_view text, std::string_view startMarker, std::string_view endMarker,
                  OnPiece onPiece) {
    if (startMarker.empty() || endMarker.empty()) {
        return;
    }
    // When the start marker is made of whole characters, every search runs on the
    // character grid of the whole text, so the end marker found for one start marker is
    // also the first one for every later start marker before it. That keeps many start
    // markers and few end markers from costing a scan to the end each.
    const bool onGrid = scan::endsOnCharacterBoundary(startMarker);
    bool haveEnd = false;
    std::size_t end = scan::none;
    std::size_t pos = 0;
    for (;;) {
        std::size_t s = scan::find(text, startMarker, pos, true);
        if (s == scan::none) {
            return;
        }
        // The next start marker is searched from right after this one, so pieces may
        // contain further start markers and overlap.
        pos = s + startMarker.size();
        if (!(onGrid && haveEnd && (end == scan::none || end >= pos))) {
            end = scan::find(text, endMarker, pos, true);
            haveEnd = true;
        }
        if (end != scan::none) {
            if (!onPiece(text.substr(pos, end - pos))) {
                return;
            }
        } else if (onGrid) {
            return;  // no end marker after this point: no later start marker has a piece
        }
    }
}

}  // namespace

// Kept on purpose: the next start marker is searched from right after the current one, not
// after its end marker, so pieces may overlap and a piece may hold further start markers.
Text extractBetween(std::string_view text, std::string_view startMarker, std::string_view endMarker,
                    TextList& pieces) {
    TextList found;
    forEachPiece(text, startMarker, endMarker, [&](std::string_view piece) {
        found.emplace_back(piece);
        return true;
    });
    pieces = std::move(found);
    return pieces.empty() ? Text(unknownText) : pieces.front();
}

Text extractFirstBetween(std::string_view text, std::string_view startMarker,
                         std::string_view endMarker) {
    Text first(unknownText);
    forEachPiece(text, startMarker, endMarker, [&](std::string_view piece) {
        first.assign(piece);
        return false;
    });
    return first;
}

}  // namespace tessaly
