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
    // Cut where a character begins, stepping as the text operations do: a byte of 0x80 or
    // more and the byte after it are one, and GB18030's four-byte code (a digit second) two.
    std::size_t end = 0;
    while (end < text.size()) {
        std::size_t length = static_cast<unsigned char>(text[end]) >= 0x80 ? 2 : 1;
        if (length == 2 && end + 1 < text.size() && text[end + 1] >= '0' && text[end + 1] <= '9') {
            length = 4;
        }
        if (end + length > quoteMost || end + length > text.size()) {
            break;
        }
        end += length;
    }
    // No character's code holds a control byte, so each is a blank wherever it stands.
    std::string quote(text.substr(0, end));
    for (char& c : quote) {
        if ((c >= 0 && c < 0x20) || c == 0x7F) {
            c = ' ';
        }
    }
    return quote;
}

}  // namespace tessaly
