#include "text/codepage.h"

#include <iconv.h>
#include <utf8proc.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "text/ascii.h"

namespace tessaly {
namespace {

constexpr std::string_view replacementCharacter = "\xEF\xBF\xBD";  // U+FFFD in UTF-8
constexpr std::string_view euroSign = "\xE2\x82\xAC";              // GBK's 0x80, in UTF-8
constexpr char gbkEuro = '\x80';                                   // GB18030 reads it as none
constexpr const char* boxCharset = "GB18030";

// glibc loads a charset's module on the first iconv_open that needs it and unloads it a few
// closes after its last descriptor went. Conversions run on many workers at once: every
// descriptor is opened and closed under one lock, and the first one for a pair of charsets
// is kept open for the process's life, so each module is loaded once and never unloaded
// while another worker is loading one.
std::mutex& iconvLock() {
    static std::mutex lock;
    return lock;
}

iconv_t openIconv(const char* to, const char* from) {
    // Never destroyed: the descriptors stay reachable until the process ends.
    static auto* const kept = new std::map<std::pair<std::string, std::string>, iconv_t>;
    const std::lock_guard<std::mutex> hold(iconvLock());
    iconv_t cd = iconv_open(to, from);
    if (cd != reinterpret_cast<iconv_t>(-1) && !kept->contains({to, from})) {
        kept->emplace(std::pair<std::string, std::string>(to, from), iconv_open(to, from));
    }
    return cd;
}

void closeIconv(iconv_t cd) {
    const std::lock_guard<std::mutex> hold(iconvLock());
    iconv_close(cd);
}

// Converts in through cd and appends the result to out. Where iconv cannot go on at a byte,
// onStuck(rest, out) appends a stand-in and returns how many bytes to skip. With more (more
// input follows), an incomplete character at the very end is left for the next call. Returns
// how many bytes of in were taken.
template <class OnStuck>
std::size_t convertWith(iconv_t cd, std::string_view in, bool more, std::string& out,
                        OnStuck onStuck) {
    char buffer[4096];
    // iconv is handed a window of the input at a time: a stop at every character it cannot
    // convert must not cost a look at all the input that is left (sanitizers check the
    // whole range handed to iconv on every call).
    constexpr std::size_t window = 4096;
    std::size_t pos = 0;
    while (pos < in.size()) {
        char* src = const_cast<char*>(in.data() + pos);
        const std::size_t offered = std::min(in.size() - pos, window);
        std::size_t left = offered;
        char* dst = buffer;
        std::size_t room = sizeof buffer;
        const std::size_t rc = iconv(cd, &src, &left, &dst, &room);
        const int error = errno;
        out.append(buffer, static_cast<std::size_t>(dst - buffer));
        pos += offered - left;
        if (rc != static_cast<std::size_t>(-1) || error == E2BIG || left == 0) {
            continue;
        }
        const bool cutByWindow = pos + left < in.size();
        if (error == EINVAL && cutByWindow && left < offered) {
            continue;  // the next window begins with the character the window cut
        }
        if (error == EINVAL && !cutByWindow && more) {
            return pos;  // the rest is carried over
        }
        // An invalid or unconvertible sequence, or one cut off by the end of the input.
        pos += onStuck(in.substr(pos), out);
    }
    return in.size();
}

// Converts in whole with a descriptor of its own (conversions run on many workers at once).
// expectedSize is room reserved for the output.
template <class OnStuck>
std::string convert(const char* to, const char* from, std::string_view in, std::size_t expectedSize,
                    OnStuck onStuck) {
    std::string out;
    iconv_t cd = openIconv(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        return out;
    }
    out.reserve(expectedSize);
    convertWith(cd, in, false, out, onStuck);
    char buffer[64];
    char* dst = buffer;
    std::size_t room = sizeof buffer;
    iconv(cd, nullptr, nullptr, &dst, &room);
    out.append(buffer, static_cast<std::size_t>(dst - buffer));
    closeIconv(cd);
    return out;
}

std::size_t questionMark(std::string_view, std::string& out) {
    out.push_back('?');
    return 1;
}

// The same for UTF-8, where a whole character can be one iconv cannot write in the box's
// charset (glibc's GB18030 lacks a few private-use code points): one "?" for it, and one a
// byte for bytes that are no character.
std::size_t utf8QuestionMark(std::string_view rest, std::string& out) {
    utf8proc_int32_t codePoint = 0;
    const utf8proc_ssize_t length =
        utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(rest.data()),
                         static_cast<utf8proc_ssize_t>(rest.size()), &codePoint);
    out.push_back('?');
    return length > 0 ? static_cast<std::size_t>(length) : 1;
}

// The code points of the text, every malformed byte as U+FFFD. wchar_t holds UCS-4 here,
// glibc's own encoding, so iconv converts from it to GBK in one step.
std::wstring decodeUtf8(std::string_view in) {
    static_assert(sizeof(wchar_t) == 4, "wchar_t must hold a whole code point");
    std::wstring out;
    out.reserve(in.size());
    while (!in.empty()) {
        utf8proc_int32_t cp;
        auto n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(in.data()),
                                  static_cast<utf8proc_ssize_t>(in.size()), &cp);
        if (n > 0) {
            out.push_back(static_cast<wchar_t>(cp));
            in.remove_prefix(static_cast<std::size_t>(n));
        } else {
            out.push_back(static_cast<wchar_t>(0xFFFD));
            in.remove_prefix(1);
        }
    }
    return out;
}

// Code points to GBK in one iconv step; characters GBK lacks become "?".
Text gbkFromCodePoints(const std::wstring& codePoints) {
    const std::string_view in(reinterpret_cast<const char*>(codePoints.data()),
                              codePoints.size() * sizeof(wchar_t));
    return convert("GBK", "WCHAR_T", in, codePoints.size() * 2,
                   [](std::string_view, std::string& out) {
                       out.push_back('?');
                       return sizeof(wchar_t);
                   });
}

bool isCombiningMark(wchar_t c) {
    return utf8proc_get_property(static_cast<utf8proc_int32_t>(c))->combining_class != 0;
}

// A base character and the combining marks after it become the precomposed character where
// one exists, as far as the marks compose; every other character stays as it is (no
// singleton or compatibility mapping: U+F92C keeps its own GBK code). utf8proc's composing
// step works on the run as given and decomposes nothing first.
std::wstring composeMarks(const std::wstring& in) {
    std::wstring out;
    out.reserve(in.size());
    std::vector<utf8proc_int32_t> run;
    std::size_t i = 0;
    while (i < in.size()) {
        std::size_t end = i + 1;
        while (end < in.size() && isCombiningMark(in[end])) {
            ++end;
        }
        if (end - i == 1 || isCombiningMark(in[i])) {
            out.append(in, i, end - i);  // nothing to compose, or marks without a base
        } else {
            run.assign(in.begin() + static_cast<std::ptrdiff_t>(i),
                       in.begin() + static_cast<std::ptrdiff_t>(end));
            const utf8proc_ssize_t n = utf8proc_normalize_utf32(
                run.data(), static_cast<utf8proc_ssize_t>(run.size()), UTF8PROC_COMPOSE);
            if (n < 0) {
                out.append(in, i, end - i);
            } else {
                for (utf8proc_ssize_t k = 0; k < n; ++k) {
                    out.push_back(static_cast<wchar_t>(run[static_cast<std::size_t>(k)]));
                }
            }
        }
        i = end;
    }
    return out;
}

bool isUtf8Name(std::string_view charset) {
    return sameIgnoringAsciiCase(charset, "UTF-8") || sameIgnoringAsciiCase(charset, "UTF8");
}

}  // namespace

std::string boxTextToUtf8(std::string_view box) {
    return convert("UTF-8", boxCharset, box, box.size() + box.size() / 2 + 16,
                   [](std::string_view rest, std::string& out) {
                       // GB18030 reads no character at 0x80; GBK, and so the box, a euro sign.
                       out.append(rest.front() == gbkEuro ? euroSign : replacementCharacter);
                       return std::size_t{1};
                   });
}

Text utf8ToBoxText(std::string_view utf8) {
    return convert(boxCharset, "UTF-8", utf8, utf8.size(), utf8QuestionMark);
}

Text utf8ToLocalText(const Bytes& body) {
    // The text ends at the first zero byte, as a zero code unit would end it.
    return gbkFromCodePoints(composeMarks(decodeUtf8(bytesToText(body))));
}

struct ToBoxText::Descriptor {
    iconv_t cd;
};

ToBoxText::ToBoxText(std::string_view charset) {
    const std::string name(charset);
    iconv_t cd = openIconv(boxCharset, name.c_str());
    if (cd != reinterpret_cast<iconv_t>(-1)) {
        descriptor_ = std::make_unique<Descriptor>(Descriptor{cd});
    }
    asciiPassesThrough_ = isUtf8Name(charset);
}

ToBoxText::~ToBoxText() {
    if (descriptor_) {
        closeIconv(descriptor_->cd);
    }
}

bool ToBoxText::known() const {
    return descriptor_ != nullptr;
}

Text ToBoxText::add(std::string_view bytes) {
    if (!descriptor_) {
        return Text(bytes);
    }
    std::string joined;
    if (!carried_.empty()) {
        joined = carried_ + std::string(bytes);
        bytes = joined;
        carried_.clear();
    }
    if (asciiPassesThrough_) {
        return addMostlyAscii(bytes);
    }
    Text out;
    out.reserve(bytes.size() + bytes.size() / 8);
    carried_ = bytes.substr(convertWith(descriptor_->cd, bytes, true, out, questionMark));
    return out;
}

// Most of an answer is ASCII, which UTF-8 and the box share: only the stretches outside ASCII
// go through iconv, and all of one piece in one call, each stretch followed by an LF (which
// iconv passes as it is, and which no stretch holds), so that its output can be cut apart
// again. A sequence cut off by the end of a stretch is no character ("?"), but one cut off by
// the end of the piece is carried over to the next.
Text ToBoxText::addMostlyAscii(std::string_view bytes) {
    struct Stretch {
        std::size_t begin, end;
    };
    std::vector<Stretch> layout;
    std::string stretches;
    bool lastAtTheEnd = false;
    for (std::size_t pos = asciiRunEnd(bytes, 0); pos < bytes.size();) {
        std::size_t end = pos;
        while (end < bytes.size() && static_cast<unsigned char>(bytes[end]) >= 0x80) {
            ++end;
        }
        layout.push_back({pos, end});
        stretches.append(bytes.substr(pos, end - pos));
        lastAtTheEnd = end == bytes.size();
        if (!lastAtTheEnd) {
            stretches.push_back('\n');
        }
        pos = asciiRunEnd(bytes, end);
    }
    std::string converted;
    converted.reserve(stretches.size());
    const std::size_t taken =
        convertWith(descriptor_->cd, stretches, lastAtTheEnd, converted, utf8QuestionMark);
    carried_ = stretches.substr(taken);

    Text out;
    out.reserve(bytes.size() + bytes.size() / 8);
    std::size_t ascii = 0;  // in bytes
    std::size_t from = 0;   // in converted
    for (const Stretch& stretch : layout) {
        out.append(bytes.substr(ascii, stretch.begin - ascii));
        const std::size_t stop = std::min(converted.find('\n', from), converted.size());
        out.append(converted, from, stop - from);
        from = stop + 1;
        ascii = stretch.end;
    }
    out.append(bytes.substr(ascii));
    return out;
}

Text ToBoxText::finish() {
    Text out(carried_.size(), '?');
    carried_.clear();
    return out;
}

}  // namespace tessaly
