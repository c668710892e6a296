// The name a lookup looks up, made once from the text typed, in every form its steps use:
// the bytes as typed, the name the chain's steps ask for (GBK, as the box and the query line
// hold it), its A-labels for the DNS and the registries, and its UTF-8 for the diagnostics
// and RDAP's lines. No step converts the name again; each reads the form it needs.
//
// What the user meant by a text that is no name as it stands (a pasted URL, full-width stops,
// blanks around it) is a form of its own, to be derived from the typed text in the one place
// that makes the others (whois/whois_protocol.cpp, lookedUpName).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "text/text.h"

namespace tessaly {

// One name in its forms, each made once.
struct NameForms {
    Text gbk;                            // the bytes, as the box and the query line hold them
    std::string utf8;                    // for the diagnostics and RDAP's lines
    std::optional<std::string> aLabels;  // lower-case A-labels, no final dot; none: no DNS name
    // As a "% " line of the box names it: its A-labels, or where it has none, its first 200
    // bytes with "?" for every byte outside printable ASCII.
    std::string inLine;

    // The one conversion of gbk into the other forms.
    static NameForms of(std::string_view gbk);
};

// What one whois lookup looks up.
struct LookedUpName {
    Text typed;                          // the domain box's text, as read
    std::optional<std::string> address;  // typed (without "http://") as a numeric IP address
    bool reducible = false;              // false when the name has fewer than two labels
    NameForms domain;                    // the name the chain's steps ask for: typed, reduced
    NameForms topLevel;                  // its last label (empty when it is not reducible)
};

}  // namespace tessaly
