/*
 * Turns domain names from the box's text or UTF-8 into lower-case A-labels with libidn2, then
 * applies its own length and character checks; aLabelsToUtf8 goes the other way and falls back to
 * the input when that fails.
 */
#include "text/idna.h"

#include <idn2.h>

#include <cstdlib>
#include <memory>

#include "text/ascii.h"
#include "text/codepage.h"

namespace tessaly {

std::optional<std::string> toALabels(std::string_view boxName) {
    // Bytes that are no characters become U+FFFD, which no domain name may hold.
    return utf8ToALabels(boxTextToUtf8(boxName));
}

std::optional<std::string> utf8ToALabels(std::string_view utf8Name) {
    // The libidn2 call reads a zero-terminated string, so an embedded zero byte would silently cut
    // the name.
    if (utf8Name.empty() || utf8Name.find('\0') != std::string_view::npos) {
        return std::nullopt;
    }
    const std::string utf8(utf8Name);
    char* ascii = nullptr;
    const int rc = idn2_to_ascii_8z(utf8.c_str(), &ascii, IDN2_NFC_INPUT | IDN2_NONTRANSITIONAL);
    // Frees libidn2's buffer on every return path below.
    const std::unique_ptr<char, decltype(&idn2_free)> owned(ascii, idn2_free);
    if (rc != IDN2_OK || ascii == nullptr || *ascii == '\0') {
        return std::nullopt;
    }
    std::string result(ascii);
    // Only one final dot goes, so "a.." becomes "a." and then fails as an empty last label.
    if (result.size() > 1 && result.back() == '.') {
        result.pop_back();  // the root's empty label
    }
    if (result.size() > 253) {
        return std::nullopt;
    }
    // Counts the bytes of the current label; a dot reached at zero means an empty label, as in
    // "a..b".
    std::size_t labelLength = 0;
    for (char& c : result) {
        if (c == '.') {
            if (labelLength == 0) {
                return std::nullopt;
            }
            labelLength = 0;
            continue;
        }
        c = asciiLower(c);
        const bool allowed = isAsciiLetter(c) || (c >= '0' && c <= '9') || c == '-' || c == '_';
        if (!allowed || ++labelLength > 63) {
            return std::nullopt;
        }
    }
    if (labelLength == 0) {
        return std::nullopt;
    }
    return result;
}

std::string aLabelsToUtf8(std::string_view aLabels) {
    // Only the part before the first zero byte is converted and returned.
    const std::string ascii(aLabels.substr(0, aLabels.find('\0')));
    char* unicode = nullptr;
    const int rc = idn2_to_unicode_8z8z(ascii.c_str(), &unicode, 0);
    const std::unique_ptr<char, decltype(&idn2_free)> owned(unicode, idn2_free);
    if (rc != IDN2_OK || unicode == nullptr) {
        return ascii;
    }
    return unicode;
}

}  // namespace tessaly
