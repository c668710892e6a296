// The name a lookup looks up, made once from the text typed, in every form its steps use:
// the bytes as typed, the name the chain's steps ask for (as the box and the query line hold
// it), its A-labels for the DNS and the registries, and its UTF-8 for the diagnostics and
// RDAP's lines. No step converts the name again; each reads the form it needs.
//
// The chain's steps get the text exactly as typed. Where they give up on a text that is no
// name as it stands (a pasted URL, a name typed with a Chinese input method's stops, blanks
// around it), the follow-ups look up the name the user meant instead: meantHost takes it out
// of the text, whois/whois_protocol.cpp (lookedUpName) makes its forms beside the others, and
// the walk of digtrace (trace/trace_native.cpp) walks it.
#pragma once

#include <memory>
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
    // As a "% " line of the box names it: its A-labels, or where it has none, the bytes as
    // they stand (inLineQuote).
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
    // The name the user meant by the text typed, where the text holds a name or an address
    // other than the one above: what the follow-ups look up once the chain's steps have given
    // up. Its typed is the same text; its domain is in A-labels, its topLevel as the box holds
    // it (a key of the server table). None where the text holds no other name.
    std::shared_ptr<const LookedUpName> meant;
};

// The host the user meant by a text typed (the box's bytes), in UTF-8: the blanks and line
// breaks around it dropped (the ideographic space too), and where the text reads as a URL of
// any scheme, its host alone (net/url_host.h). Still to be mapped as a name (text/idna.h maps
// the stops, full-width forms and capitals, and drops a final dot). Empty where the text
// holds none.
std::string meantHost(std::string_view typed);

// Text of the box as a "% " line quotes it: its bytes as they stand, each control character
// as a blank, at most 200 bytes (cut where a character begins).
std::string inLineQuote(std::string_view text);

}  // namespace tessaly
