// An answer's bytes as the box's text (text/codepage.h), read in one charset chosen for the
// answer on what has arrived of it:
//   1. the server's own, where the list of servers names one (whois/whois_servers.list);
//   2. else UTF-8, where the bytes are plainly UTF-8: valid UTF-8 so far, and more than two
//      sequences outside ASCII, or bytes GBK could not have made, or a letter outside ASCII
//      inside a Latin word (the "ü" of "Müller": GBK text does not set one Chinese character
//      between two Latin letters);
//   3. else GBK, the box's own form: the bytes stay as they came.
// Short GBK text can be valid UTF-8 by chance: "未知" (CE B4 D6 AA) also reads as UTF-8 for
// "δ" and a Hebrew accent. So two sequences alone never make an answer UTF-8.
//
// An answer that arrives in pieces is read as a whole: a character cut between two pieces
// comes out whole, and where a later piece changes the choice (a third sequence, or a byte
// that is no UTF-8), the whole answer so far is read again.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "text/codepage.h"
#include "text/text.h"

namespace tessaly {

class AnswerDecoder {
public:
    // serverCharset: the charset the list names for the server that answers (a name iconv
    // knows), or empty.
    explicit AnswerDecoder(std::string_view serverCharset = {});
    ~AnswerDecoder();
    AnswerDecoder(AnswerDecoder&&) noexcept;
    AnswerDecoder& operator=(AnswerDecoder&&) noexcept;

    struct Decoded {
        Text text;           // the box's text of the bytes added
        bool whole = false;  // text is the whole answer so far, read anew in a new charset
    };
    // The next piece of the answer.
    Decoded add(std::string_view bytes);
    // At the end of the answer: "?" for each byte of a character that was cut off.
    Text finish();

    // True once no later piece can change the charset (the server's, or GBK for bytes that
    // are no UTF-8).
    bool settled() const { return evidence_ == nullptr; }

    // The charset the answer is read in ("GBK", "UTF-8" or the server's), and why.
    const std::string& charset() const { return charset_; }
    const std::string& why() const { return why_; }

    // What the bytes so far tell of UTF-8; each byte is looked at once.
    struct Evidence;

private:
    void choose();

    std::string serverCharset_;
    std::string charset_ = "GBK";
    std::string why_ = "nothing has arrived";
    std::unique_ptr<Evidence> evidence_;
    std::unique_ptr<ToBoxText> decoder_;  // none while the answer is read as GBK
    Bytes received_;                      // kept while a later piece may change the choice
};

// A whole answer as the box's text, read as above.
Text answerText(std::string_view bytes, std::string_view serverCharset, std::string* why = nullptr);

}  // namespace tessaly
