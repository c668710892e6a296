// ASCII letter case and blanks: the one place where ASCII letters fold, for the text
// operations' searches that ignore case and for the protocol texts of servers (keys of WHOIS
// answers, host names, URLs), where only the ASCII letters fold and only ASCII blanks count.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tessaly {

inline char asciiLower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

inline char asciiUpper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

inline bool isAsciiLetter(char c) {
    const char lower = asciiLower(c);
    return lower >= 'a' && lower <= 'z';
}

// The text with its ASCII capitals made small; every other byte as it stands.
std::string asciiLowered(std::string_view text);

// The text with its ASCII small letters made capitals; every other byte as it stands.
std::string asciiUppered(std::string_view text);

// Equal but for the case of ASCII letters.
bool sameIgnoringAsciiCase(std::string_view a, std::string_view b);

// A blank within a line: space, tab, CR, form feed, vertical tab.
inline bool isAsciiBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v';
}

// The text without the blanks at either end.
std::string_view trimmedBlanks(std::string_view text);

// The position of the first byte at or after from that lies outside ASCII (0x80 or more), or
// text.size() where there is none. Most of an answer is ASCII: eight bytes are looked at at
// a time.
std::size_t asciiRunEnd(std::string_view text, std::size_t from);

}  // namespace tessaly
