// Code-page conversion on glibc's iconv (and utf8proc for composing marks): between the box's
// text and UTF-8, and from any charset an answer comes in to the box's text.
//
// The box's text is GBK, and for a character GBK lacks, that character's code in GB18030,
// GBK's superset: mostly a four-byte code (a byte of 0x81 or more, a digit, a byte of 0x81 or
// more, a digit), which the text operations step over as two double-byte characters, so every
// search and replacement stays on the character grid. GBK text is box text byte for byte;
// every byte GBK reads as a character, GB18030 reads as the same one, except 0x80, which stays
// GBK's euro sign.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "text/text.h"

namespace tessaly {

// The box's text in UTF-8. A byte that begins no character becomes U+FFFD, one per bad
// byte, so nothing is dropped silently.
std::string boxTextToUtf8(std::string_view box);

// UTF-8 as the box's text: every character keeps its own code (GBK's where GBK has one, but
// for the euro sign, which takes GB18030's A2 E3 rather than GBK's 0x80).
// A byte of malformed UTF-8 becomes "?", one per bad byte; zero bytes are kept.
Text utf8ToBoxText(std::string_view utf8);

// A web response in UTF-8 turned into GBK, as web WHOIS service A shows it: a base character
// followed by combining marks becomes the precomposed character where one exists, every other
// character goes to GBK as it is (characters GBK lacks as "?"), and the text ends at the
// first zero byte.
Text utf8ToLocalText(const Bytes& body);

// Text in one charset (any name iconv knows: "UTF-8", "ISO-8859-1", "ISO-2022-JP", ...)
// turned into the box's text as it arrives in pieces. A character cut between two pieces is
// carried over to the next, and the state of a charset with shifts (ISO-2022-JP's escapes)
// lasts from one piece to the next. A byte that is no character becomes "?".
class ToBoxText {
public:
    explicit ToBoxText(std::string_view charset);
    ~ToBoxText();
    ToBoxText(const ToBoxText&) = delete;
    ToBoxText& operator=(const ToBoxText&) = delete;

    // False when iconv knows no such charset; add then gives every byte as it came.
    bool known() const;
    // The characters of bytes, after those carried over from the piece before.
    Text add(std::string_view bytes);
    // At the end: "?" for each byte of a character that was cut off.
    Text finish();

private:
    Text addMostlyAscii(std::string_view bytes);

    struct Descriptor;
    std::unique_ptr<Descriptor> descriptor_;
    bool asciiPassesThrough_ = false;  // ASCII stands for itself, whatever came before
    std::string carried_;
};

}  // namespace tessaly
