// Removing tag-like stretches from a text: every "<" + piece + ">" where the pieces are those
// that marker extraction (text/extract.h) finds between "<" and ">", deleted one after another.
// Done in about linear time, with the work counted and bounded.
#pragma once

#include <cstdint>
#include <optional>

#include "text/text.h"

namespace tessaly {

// The most work stripTags does on one text before it gives up: up to about a second on a
// 2.6 GHz core (0.3 to 0.8 s on the costly pages measured), and some 500 MB at most for a page
// of little else but brackets. Counted in steps of the algorithm, not measured in time, so
// that whether a text is stripped never depends on the machine's load.
inline constexpr std::uint64_t stripTagsWorkLimit = 1'000'000'000;

// What stripTagsCounted did: the stripped text (nullopt when it gave up), and the work it
// counted until it was done or gave up.
struct TagStripping {
    std::optional<Text> text;
    std::uint64_t work = 0;
};

// Removes every "<" + piece + ">" where the pieces are those of
// extractBetween(text, "<", ">"), taken from the text as given and deleted one after
// another (each deletion byte-exact, on the text the previous deletions left), and gives
// the same bytes as doing those deletions literally. A page whose tags never hold a "<"
// costs one pass over it; others about linear time, except texts built so that each
// deletion gives long runs of open "<" new tags over and over: their work is counted, and
// once it would pass workLimit stripping stops and gives nullopt.
TagStripping stripTagsCounted(std::string_view text, std::uint64_t workLimit = stripTagsWorkLimit);

// The stripped text, or nullopt when the text was too costly to strip.
std::optional<Text> stripTags(std::string_view text, std::uint64_t workLimit = stripTagsWorkLimit);

}  // namespace tessaly
