// Code-page conversion between the box's text (GBK, with GB18030's codes for what GBK lacks)
// and UTF-8, and from other charsets as answers arrive in them.
//
// GBK and GB18030 characters are written as escaped bytes. A literal is split wherever a hex digit
// letter follows an escape ("\xB0" "a"), or the compiler would read it as one escape.
#include <gtest/gtest.h>
#include <iconv.h>

#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/show_bytes.h"
#include "text/codepage.h"
#include "text/text.h"

namespace tessaly {
namespace {

using namespace std::string_literals;
using testing::showBytes;

struct Case {
    const char* name;
    std::string in;
    std::string expected;
};

TEST(Utf8ToLocalText, Cases) {
    const Case cases[] = {
        {"empty", "", ""},
        {"ASCII", "Domain Name: example.com\r\n", "Domain Name: example.com\r\n"},
        {"unknown text", "\xE6\x9C\xAA\xE7\x9F\xA5", "\xCE\xB4\xD6\xAA"},                // 未知
        {"full-width digit and colon", "\xEF\xBC\x91\xEF\xBC\x9A", "\xA3\xB1\xA3\xBA"},  // １：
        {"euro sign", "\xE2\x82\xAC", "\x80"},
        // The text ends at the first zero byte.
        {"zero byte", "ab\0cd"s, "ab"},
        {"zero byte first", "\0<pre>x</pre>"s, ""},
        // Characters GBK lacks become "?", one each.
        {"emoji",
         "a\xF0\x9F\x98\x80"
         "b",
         "a?b"},
        {"CJK extension A", "\xE3\x90\x80", "?"},
        {"byte order mark",
         "\xEF\xBB\xBF"
         "a",
         "?a"},
        // Malformed UTF-8 is replaced, one "?" per bad byte, and the rest is kept.
        {"stray byte",
         "a\xFF"
         "b",
         "a?b"},
        {"truncated at the end", "a\xE6\x9C", "a??"},
        {"truncated before ASCII",
         "\xE6\x9C"
         "x",
         "??x"},
        {"overlong", "\xC0\xAF", "??"},
        {"surrogate", "\xED\xA0\x80", "???"},
        {"lone continuation", "\x80\xBF", "??"},
        // A base character and the combining marks after it are composed where a
        // precomposed character exists; nothing else is mapped.
        {"e + acute",
         "caf"
         "e\xCC\x81",
         "caf\xA8\xA6"},                                             // café
        {"u + diaeresis + acute", "u\xCC\x88\xCC\x81", "\xA8\xB6"},  // ǘ
        {"precomposed stays", "\xC3\xA9", "\xA8\xA6"},               // é
        {"composed, but GBK lacks it", "a\xCC\x8A", "?"},            // å
        {"no precomposed form", "x\xCC\x81", "x?"},
        {"mark after a non-starter",
         "\xCC\x81"
         "e",
         "?e"},
        {"a lone mark", "\xCC\x81", "?"},
        {"composes as far as the marks go", "e\xCC\x81\xCC\x81", "\xA8\xA6?"},  // é and ́
        // A compatibility ideograph keeps its own code; so does a singleton like Ω (U+2126).
        {"compatibility ideograph", "\xEF\xA4\xAC", "\xFD\x9C"},  // U+F92C
        {"singleton", "\xE2\x84\xA6", "?"},                       // not Ω's A6 B8
    };
    for (const Case& c : cases) {
        EXPECT_EQ(showBytes(utf8ToLocalText(c.in)), showBytes(c.expected)) << c.name;
    }
}

TEST(Utf8ToBoxText, EveryCharacterKeepsItsCode) {
    const Case cases[] = {
        {"empty", "", ""},
        {"ASCII", "a&b=c", "a&b=c"},
        {"Chinese", "\xE4\xBE\x8B\xE5\xAD\x90", "\xC0\xFD\xD7\xD3"},  // 例子, in GBK's codes
        {"zero byte kept", "a\0b"s, "a\0b"s},
        {"a letter GBK has", "M\xC3\xBCller", "M\xA8\xB9ller"},  // Müller
        // Letters GBK lacks keep GB18030's four-byte codes.
        {"Blåbær",
         "Bl\xC3\xA5"
         "b\xC3\xA6r",
         "Bl\x81\x30\x8A\x32"
         "b\x81\x30\x8A\x33r"},
        {"Françoise", "Fran\xC3\xA7oise", "Fran\x81\x30\x8A\x34oise"},
        {"emoji", "\xF0\x9F\x98\x80", "\x94\x39\xFC\x36"},
        {"CJK extension A", "\xE3\x90\x80", "\x81\x39\xEE\x39"},
        {"a combining mark stays a mark", "e\xCC\x81", "e\x81\x30\xBC\x37"},
        {"euro sign", "\xE2\x82\xAC", "\xA2\xE3"},
        {"the replacement character is a character", "\xEF\xBF\xBD", "\x84\x31\xA4\x37"},
        // Malformed UTF-8 is no character: one "?" a bad byte, and the rest is kept.
        {"malformed",
         "\xFF\xE6\x9C"
         "a",
         "???a"},
        {"overlong", "\xC0\xAF", "??"},
        {"surrogate", "\xED\xA0\x80", "???"},
        // A character glibc's GB18030 cannot write (U+E78D, private use) is one "?".
        {"a character the box's charset lacks",
         "a\xEE\x9E\x8D"
         "b",
         "a?b"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(showBytes(utf8ToBoxText(c.in)), showBytes(c.expected)) << c.name;
        if (c.expected.find('?') == std::string::npos) {
            EXPECT_EQ(showBytes(boxTextToUtf8(c.expected)), showBytes(c.in)) << c.name;
        }
    }
}

TEST(BoxTextToUtf8, Cases) {
    const Case cases[] = {
        {"empty", "", ""},
        {"ASCII", "example.com", "example.com"},
        {"unknown text", "\xCE\xB4\xD6\xAA", "\xE6\x9C\xAA\xE7\x9F\xA5"},  // 未知
        {"GBK's euro sign", "\x80", "\xE2\x82\xAC"},
        {"zero byte kept", "a\0b"s, "a\0b"s},
        {"a four-byte code", "\x81\x30\x8A\x32", "\xC3\xA5"},  // å
        // Bytes that begin no character become U+FFFD, one per bad byte; nothing is dropped.
        {"invalid byte",
         "a\xFF"
         "b",
         "a\xEF\xBF\xBD"
         "b"},
        {"lead byte with a bad trail", "\x81\x20", "\xEF\xBF\xBD "},
        {"lead byte at the end", "ab\xB0", "ab\xEF\xBF\xBD"},
        {"a four-byte code cut short", "\x81\x30\x8A",
         "\xEF\xBF\xBD"
         "0\xEF\xBF\xBD"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(showBytes(boxTextToUtf8(c.in)), showBytes(c.expected)) << c.name;
    }
}

// glibc's GBK, the reading the box had before, as the peer of every two-byte code: nullopt
// where it reads no character.
std::optional<std::string> gbkReading(const std::string& code) {
    iconv_t cd = iconv_open("UTF-8", "GBK");
    std::string out(16, '\0');
    char* in = const_cast<char*>(code.data());
    std::size_t inLeft = code.size();
    char* to = out.data();
    std::size_t room = out.size();
    const bool ok = iconv(cd, &in, &inLeft, &to, &room) != static_cast<std::size_t>(-1);
    iconv_close(cd);
    if (!ok) {
        return std::nullopt;
    }
    out.resize(out.size() - room);
    return out;
}

// Every two-byte code reads as GBK reads it, where GBK reads a character; where only GB18030
// does (its user-defined areas and the few characters it added, ḿ among them), as GB18030's
// character. Each comes back as its code, and service A's GBK keeps GBK's codes too: no
// character is mapped to another, the compatibility ideographs included.
TEST(BoxTextToUtf8, EveryTwoByteCodeReadsAsGbkDoesAndComesBack) {
    int gbk = 0;
    int onlyGb18030 = 0;
    for (int lead = 0x81; lead <= 0xFE; ++lead) {
        for (int trail = 0x40; trail <= 0xFE; ++trail) {
            if (trail == 0x7F) {
                continue;
            }
            const std::string code{static_cast<char>(lead), static_cast<char>(trail)};
            const std::string utf8 = boxTextToUtf8(code);
            if (const std::optional<std::string> asGbk = gbkReading(code)) {
                ++gbk;
                ASSERT_EQ(showBytes(utf8), showBytes(*asGbk));
                ASSERT_EQ(showBytes(utf8ToLocalText(utf8)), showBytes(code));
            } else if (utf8.find("\xEF\xBF\xBD") == std::string::npos) {
                ++onlyGb18030;
            } else {
                continue;  // a code neither reads
            }
            ASSERT_EQ(showBytes(utf8ToBoxText(utf8)), showBytes(code));
        }
    }
    EXPECT_GT(gbk, 21000);  // the whole table was walked
    EXPECT_GT(onlyGb18030, 2000);
    EXPECT_EQ(boxTextToUtf8("\xA8\xBC"), "\xE1\xB8\xBF");  // ḿ
}

// The text operations step over a four-byte code as two double-byte characters, so they stay
// on the character grid: an ASCII search never matches the digits inside a code, and
// splitting and replacing keep every code whole.
TEST(BoxText, FourByteCodesStayOnTheCharacterGrid) {
    const Text box = utf8ToBoxText(
        "Bl\xC3\xA5"
        "b\xC3\xA6r.no 2\xF0\x9F\x98\x80"
        "3\n");
    // B l [81 30 8A 32] b [81 30 8A 33] r . n o ' ' 2 [94 39 FC 36] 3 LF
    ASSERT_EQ(box.size(), 23u);
    EXPECT_EQ(findText(box, "2"), 17);  // not the 0x32 inside å's code
    EXPECT_EQ(findText(box, "3"), 22);  // nor the 0x30, 0x33 or 0x36 inside the codes
    EXPECT_EQ(findText(box, "0"), -1);
    EXPECT_EQ(findText(box, "9"), -1);
    const TextList labels = splitText(box, ".");
    ASSERT_EQ(labels.size(), 2u);
    EXPECT_EQ(boxTextToUtf8(labels[0]),
              "Bl\xC3\xA5"
              "b\xC3\xA6r");
    EXPECT_EQ(boxTextToUtf8(replaceText(box, "\n", "\r\n")),
              "Bl\xC3\xA5"
              "b\xC3\xA6r.no 2\xF0\x9F\x98\x80"
              "3\r\n");
}

TEST(ToBoxText, ACharacterCutBetweenPiecesComesOutWhole) {
    struct Piecewise {
        const char* charset;
        std::string text;
        std::string box;
    };
    const Piecewise cases[] = {
        {"UTF-8",  // 北京 Blåbær
         "\xE5\x8C\x97\xE4\xBA\xAC Bl\xC3\xA5"
         "b\xC3\xA6r\n",
         "\xB1\xB1\xBE\xA9 Bl\x81\x30\x8A\x32"
         "b\x81\x30\x8A\x33r\n"},
        {"ISO-8859-1",
         "Bl\xE5"
         "b\xE6r",
         "Bl\x81\x30\x8A\x32"
         "b\x81\x30\x8A\x33r"},
        // JIS X 0208's 日本 between the escapes into it and back to ASCII.
        {"ISO-2022-JP", "\x1B$BF|K\\\x1B(B jp", "\xC8\xD5\xB1\xBE jp"},
    };
    for (const Piecewise& c : cases) {
        for (std::size_t cut = 0; cut <= c.text.size(); ++cut) {
            ToBoxText decoder(c.charset);
            ASSERT_TRUE(decoder.known()) << c.charset;
            Text box = decoder.add(std::string_view(c.text).substr(0, cut));
            box += decoder.add(std::string_view(c.text).substr(cut));
            box += decoder.finish();
            EXPECT_EQ(showBytes(box), showBytes(c.box)) << c.charset << " cut at " << cut;
        }
    }
}

TEST(ToBoxText, BytesThatAreNoCharacterBecomeQuestionMarks) {
    ToBoxText utf8("UTF-8");
    EXPECT_EQ(utf8.add("a\xFF"
                       "b\xE5\x8C"),
              "a?b");                 // the cut character waits
    EXPECT_EQ(utf8.add("x"), "??x");  // and is none
    EXPECT_EQ(utf8.add("\xE4\xBA"), "");
    EXPECT_EQ(utf8.finish(), "??");  // cut off by the end
    // U+E78D and U+E78E, characters glibc's GB18030 cannot write: one "?" each.
    EXPECT_EQ(ToBoxText("UTF-8").add("a\xEE\x9E\x8D\xEE\x9E\x8E"), "a??");
    ToBoxText unknown("NO-SUCH-CHARSET");
    EXPECT_FALSE(unknown.known());
    EXPECT_EQ(unknown.add("a\xFF"), "a\xFF");
}

// Malformed UTF-8 costs one pass like any other.
TEST(Utf8ToBoxText, ManyMalformedBytes) {
    std::string utf8;
    std::string expected;
    for (int i = 0; i < 200'000; ++i) {
        utf8 += "a\xF0\x9F\x98\x80\xFF";
        expected += "a\x94\x39\xFC\x36?";
    }
    EXPECT_EQ(utf8ToBoxText(utf8), expected);
}

// A body made of characters GBK lacks is converted in one pass, like any other.
TEST(Utf8ToLocalText, ManyMissingCharacters) {
    std::string body;
    std::string expected;
    for (int i = 0; i < 200'000; ++i) {
        body += "a\xF0\x9F\x98\x80\xFF";
        expected += "a??";
    }
    EXPECT_EQ(utf8ToLocalText(body), expected);
}

TEST(Utf8ToLocalText, ManyThreadsAtOnce) {
    const std::string body =
        "<pre>\xE6\x9C\xAA\xE7\x9F\xA5 caf"
        "e\xCC\x81 \xF0\x9F\x98\x80</pre>";
    const std::string expected = "<pre>\xCE\xB4\xD6\xAA caf\xA8\xA6 ?</pre>";
    std::vector<std::thread> threads;
    std::vector<int> mismatches(4, 0);
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 500; ++i) {
                if (utf8ToLocalText(body) != expected || boxTextToUtf8(expected).empty()) {
                    ++mismatches[t];
                }
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(mismatches, std::vector<int>(4, 0));
}

}  // namespace
}  // namespace tessaly
