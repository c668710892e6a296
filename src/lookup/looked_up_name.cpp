#include "lookup/looked_up_name.h"

#include "net/url_host.h"
#include "text/ascii.h"
#include "text/codepage.h"
#include "text/idna.h"

namespace tessaly {
namespace {

constexpr std::string_view ideographicSpace = "\xE3\x80\x80";  // U+3000 in UTF-8
constexpr std::size_t quoteMost = 200;

// The text without the blanks and line breaks at either end (UTF-8).
std::string_view trimmedAround(std::string_view text) {
    for (;;) {
        const std::string_view before = text;
        text = trimmedBlanks(text);
        while (!text.empty() && text.front() == '\n') {
            text.remove_prefix(1);
        }
        while (!text.empty() && text.back() == '\n') {
            text.remove_suffix(1);
        }
        if (text.starts_with(ideographicSpace)) {
            text.remove_prefix(ideographicSpace.size());
        }
        if (text.ends_with(ideographicSpace)) {
            text.remove_suffix(ideographicSpace.size());
        }
        if (text.size() == before.size()) {
            return text;
        }
    }
}

}  // namespace

NameForms NameForms::of(std::string_view gbk) {
    NameForms forms;
    forms.gbk = Text(gbk);
    forms.utf8 = boxTextToUtf8(gbk);
    forms.aLabels = utf8ToALabels(forms.utf8);
    forms.inLine = forms.aLabels ? *forms.aLabels : inLineQuote(gbk);
    return forms;
}

std::string meantHost(std::string_view typed) {
    const std::string utf8 = boxTextToUtf8(typed);
    const std::string_view text = trimmedAround(utf8);
    if (text.empty()) {
        return std::string();
    }
    return urlHost(text).value_or(std::string());
}

std::string inLineQuote(std::string_view text) {
    std::string quote;
    // Step by the box's characters: a byte of 0x80 or more and the byte after it are one.
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t length = static_cast<unsigned char>(text[i]) >= 0x80 ? 2 : 1;
        if (length == 2 && i + 1 < text.size() && text[i + 1] >= '0' && text[i + 1] <= '9') {
            length = 4;  // GB18030's four-byte code: two such pairs, kept whole
        }
        if (i + length > quoteMost || i + length > text.size()) {
            break;
        }
        for (std::size_t k = 0; k < length; ++k) {
            const auto c = static_cast<unsigned char>(text[i + k]);
            quote += length == 1 && (c < 0x20 || c == 0x7F) ? ' ' : static_cast<char>(c);
        }
        i += length;
    }
    return quote;
}

}  // namespace tessaly
