#include "text/answer_text.h"

#include <utf8proc.h>

#include "text/ascii.h"

namespace tessaly {

namespace {

// The length of the UTF-8 sequence that a byte outside ASCII begins; 0 for a byte that begins
// none (a continuation byte, C0, C1, F5 and above).
std::size_t utf8SequenceLength(unsigned char lead) {
    return lead >= 0xF5 ? 0 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 0;
}

// A GBK double-byte character's second byte: 0x40 to 0xFE, but not 0x7F.
bool isGbkTrail(unsigned char b) {
    return b >= 0x40 && b != 0x7F && b != 0xFF;
}

}  // namespace

// Only the bytes outside ASCII and their neighbours are looked at one by one; the ASCII
// stretches between them are skipped eight bytes at a time.
struct AnswerDecoder::Evidence {
    bool valid = true;              // every complete sequence so far is UTF-8
    std::size_t sequences = 0;      // sequences outside ASCII
    bool notGbk = false;            // a byte that GBK could not have made there
    bool inLatinWord = false;       // a two-byte sequence with an ASCII letter either side
    std::string cut;                // the start of a UTF-8 sequence cut off by a piece's end
    bool letterBeforeCut = false;   // an ASCII letter stood right before cut (or the piece)
    bool latinAfterLetter = false;  // the pieces so far end in a two-byte sequence after a letter
    bool gbkTrailDue = false;       // the pieces so far end in a GBK lead byte

    void scan(std::string_view bytes) {
        if (bytes.empty() || !valid) {
            return;  // no bytes, or no UTF-8: nothing can change the choice
        }
        std::string joined;
        std::string_view utf8 = bytes;
        if (!cut.empty()) {
            joined = cut + std::string(bytes);
            utf8 = joined;
            cut.clear();
        }
        scanUtf8(utf8);
        // GBK's word counts only while two sequences at most have come and none inside a
        // word; each of these, once so, stays so.
        if (valid && sequences <= 2 && !inLatinWord && !notGbk) {
            scanGbk(bytes);
        }
    }

    // GBK: a byte from 0x81 to 0xFE leads a character whose second byte may be ASCII; 0x80
    // stands alone (the euro sign), 0xFF is none. An ASCII byte that is no second byte begins
    // a character of its own, so every stretch outside ASCII begins at a character.
    void scanGbk(std::string_view bytes) {
        std::size_t i = 0;
        if (gbkTrailDue && !bytes.empty()) {
            notGbk = !isGbkTrail(static_cast<unsigned char>(bytes[0]));
            gbkTrailDue = false;
            i = 1;
        }
        while (!notGbk && (i = asciiRunEnd(bytes, i)) < bytes.size()) {
            const auto b = static_cast<unsigned char>(bytes[i]);
            if (b == 0x80) {
                ++i;
            } else if (b == 0xFF) {
                notGbk = true;
            } else if (i + 1 == bytes.size()) {
                gbkTrailDue = true;
                return;
            } else {
                notGbk = !isGbkTrail(static_cast<unsigned char>(bytes[i + 1]));
                i += 2;
            }
        }
    }

    void scanUtf8(std::string_view bytes) {
        const auto* p = reinterpret_cast<const utf8proc_uint8_t*>(bytes.data());
        const std::size_t n = bytes.size();
        std::size_t i = 0;
        while (i < n) {
            const std::size_t ascii = asciiRunEnd(bytes, i);
            if (ascii > i) {
                inLatinWord = inLatinWord || (latinAfterLetter && isAsciiLetter(bytes[i]));
                latinAfterLetter = false;
                i = ascii;
                continue;
            }
            const bool letterBefore = i > 0 ? isAsciiLetter(bytes[i - 1]) : letterBeforeCut;
            const std::size_t length = utf8SequenceLength(p[i]);
            if (length == 0) {
                valid = false;
                return;
            }
            if (i + length > n) {
                cut.assign(bytes.substr(i));  // the rest arrives with the next piece
                letterBeforeCut = letterBefore;
                return;
            }
            utf8proc_int32_t codePoint = 0;
            if (utf8proc_iterate(p + i, static_cast<utf8proc_ssize_t>(length), &codePoint) !=
                static_cast<utf8proc_ssize_t>(length)) {
                valid = false;
                return;
            }
            ++sequences;
            latinAfterLetter = length == 2 && letterBefore;
            i += length;
        }
        letterBeforeCut = isAsciiLetter(bytes[n - 1]);
    }
};

AnswerDecoder::AnswerDecoder(std::string_view serverCharset)
    : serverCharset_(serverCharset), evidence_(std::make_unique<Evidence>()) {
    if (serverCharset_.empty()) {
        return;
    }
    decoder_ = std::make_unique<ToBoxText>(serverCharset_);
    if (decoder_->known()) {
        charset_ = serverCharset_;
        why_ = "the list names it for the server";
        evidence_.reset();
    } else {
        decoder_.reset();  // a charset iconv does not know (the list's build checks them)
    }
}

AnswerDecoder::~AnswerDecoder() = default;
AnswerDecoder::AnswerDecoder(AnswerDecoder&&) noexcept = default;
AnswerDecoder& AnswerDecoder::operator=(AnswerDecoder&&) noexcept = default;

void AnswerDecoder::choose() {
    const Evidence& e = *evidence_;
    std::string utf8Why;
    if (!e.valid) {
        why_ = "bytes that are no UTF-8 came";
    } else if (e.sequences > 2) {
        utf8Why = std::to_string(e.sequences) + " sequences outside ASCII, all of them UTF-8";
    } else if (e.sequences > 0 && e.notGbk) {
        utf8Why = "valid UTF-8, and bytes that GBK could not have made";
    } else if (e.inLatinWord) {
        utf8Why = "valid UTF-8, with a letter outside ASCII inside a Latin word";
    } else if (e.sequences == 0) {
        why_ = "ASCII so far";
    } else {
        why_ = std::to_string(e.sequences) + (e.sequences == 1 ? " sequence" : " sequences") +
               " outside ASCII, which GBK may have made as well";
    }
    if (!utf8Why.empty()) {
        charset_ = "UTF-8";
        why_ = std::move(utf8Why);
    } else {
        charset_ = "GBK";
    }
}

AnswerDecoder::Decoded AnswerDecoder::add(std::string_view bytes) {
    if (!evidence_) {
        // The server's charset, or GBK for good: nothing can change the choice any more.
        return {decoder_ ? decoder_->add(bytes) : Text(bytes), false};
    }
    received_.append(bytes);
    evidence_->scan(bytes);
    const bool wasUtf8 = decoder_ != nullptr;
    choose();
    const bool isUtf8 = charset_ == "UTF-8";
    if (!evidence_->valid) {
        evidence_.reset();  // no UTF-8: GBK from now on
    }
    Decoded decoded;
    if (isUtf8 == wasUtf8) {
        decoded.text = isUtf8 ? decoder_->add(bytes) : Text(bytes);
    } else if (isUtf8) {
        decoder_ = std::make_unique<ToBoxText>("UTF-8");
        decoded = {decoder_->add(received_), true};
    } else {
        decoder_.reset();
        decoded = {received_, true};
    }
    if (!evidence_) {
        received_ = Bytes();  // no later piece can change the choice
    }
    return decoded;
}

Text AnswerDecoder::finish() {
    return decoder_ ? decoder_->finish() : Text();
}

Text answerText(std::string_view bytes, std::string_view serverCharset, std::string* why) {
    AnswerDecoder decoder(serverCharset);
    Text text = decoder.add(bytes).text;
    text += decoder.finish();
    if (why != nullptr) {
        *why = decoder.charset() + " (" + decoder.why() + ")";
    }
    return text;
}

}  // namespace tessaly
