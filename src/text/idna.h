// Domain names between the box's text and the ASCII form the DNS and the registries use:
// every label outside ASCII as its A-label ("xn--..."), by libidn2's IDNA 2008 rules after the
// UTS #46 mapping, which takes a name as people type it: ideographic and full-width stops
// (。 ． ｡) as dots, full-width letters and digits as ASCII, capitals as small letters.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tessaly {

// The name's ASCII form, labels in lower case, without a final dot; nullopt when it is no
// valid domain name: empty, an empty label, a label over 63 bytes or a name over 253, a
// character other than letters, digits, "-" and "_" (after the A-label conversion), or
// bytes that are no characters.
std::optional<std::string> toALabels(std::string_view boxName);

// The same for a name already in UTF-8 (U+FFFD, which no domain name holds, included).
std::optional<std::string> utf8ToALabels(std::string_view utf8Name);

// A name in A-labels (as toALabels gives it) with each A-label as its Unicode label, in UTF-8;
// the name as it stands where an A-label is no valid one.
std::string aLabelsToUtf8(std::string_view aLabels);

}  // namespace tessaly
