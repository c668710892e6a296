/*
 * Folds case and compares byte by byte, trims blanks, and finds the first byte outside ASCII. Only
 * A to Z and a to z change or fold, so lengths are kept and bytes of 0x80 or above always stand as
 * they are.
 */
#include "text/ascii.h"

#include <cstdint>
#include <cstring>

namespace tessaly {

std::string asciiLowered(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        c = asciiLower(c);
    }
    return out;
}

std::string asciiUppered(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        c = asciiUpper(c);
    }
    return out;
}

bool sameIgnoringAsciiCase(std::string_view a, std::string_view b) {
    // Folding keeps lengths, so texts of different sizes never match.
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (asciiLower(a[i]) != asciiLower(b[i])) {
            return false;
        }
    }
    return true;
}

std::string_view trimmedBlanks(std::string_view text) {
    while (!text.empty() && isAsciiBlank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && isAsciiBlank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

std::size_t asciiRunEnd(std::string_view text, std::size_t from) {
    // Each byte's top bit: a word ANDed with it is nonzero when any of its eight bytes is 0x80 or
    // above.
    constexpr std::uint64_t highBits = 0x8080808080808080ULL;
    std::size_t i = from;
    // Blocks of 32, then 8, then single bytes: a block holding a high byte is scanned again more
    // finely. For "abcdefghi\xC3" from 0, the 8-byte word covers bytes 0 to 7, and the byte loop
    // stops at 9.
    while (i + 32 <= text.size()) {
        std::uint64_t words[4];
        std::memcpy(words, text.data() + i, sizeof words);
        if (((words[0] | words[1] | words[2] | words[3]) & highBits) != 0) {
            break;
        }
        i += 32;
    }
    while (i + 8 <= text.size()) {
        std::uint64_t word = 0;
        std::memcpy(&word, text.data() + i, sizeof word);
        if ((word & highBits) != 0) {
            break;
        }
        i += 8;
    }
    // Cast to unsigned char, since a plain char may be signed.
    while (i < text.size() && static_cast<unsigned char>(text[i]) < 0x80) {
        ++i;
    }
    return i;
}

}  // namespace tessaly
