// The text operations on GBK byte strings: one table of cases per operation.
//
// GBK characters are written as escaped bytes. A literal is split wherever a hex digit
// letter follows an escape ("\xB0" "a"), or the compiler would read it as one escape.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "support/naive_text_scans.h"
#include "support/show_bytes.h"
#include "text/text.h"

namespace tessaly {
namespace {

using namespace std::string_literals;
using testing::showBytes;

// textLength counts bytes, not characters: each double-byte character adds 2, and a lone lead byte
// still counts 1. The library's unknownText and busyText are pinned at 4 and 12 bytes.
TEST(TextLength, CountsBytes) {
    struct Case {
        std::string text;
        long expected;
    };
    const Case cases[] = {
        {"", 0},
        {"a", 1},
        {"www.example.com", 15},
        {"\xCE\xB4\xD6\xAA", 4},                 // 未知
        {"\xB2\xE9\xD1\xAF\xD6\xD0......", 12},  // 查询中......
        {"\xB0", 1},                             // a lead byte alone
    };
    for (const Case& c : cases) {
        EXPECT_EQ(textLength(c.text), c.expected) << showBytes(c.text);
    }
    EXPECT_EQ(textLength(unknownText), 4);
    EXPECT_EQ(textLength(busyText), 12);
}

// Each pair is checked in both orders, so sameText must give the same answer either way. The last
// case differs only in a trail byte that an ASCII case fold would merge, and the two texts must
// still differ.
TEST(SameText, ComparesBytesExactly) {
    struct Case {
        std::string a;
        std::string b;
        bool expected;
    };
    const Case cases[] = {
        {"", "", true},
        {"abc", "abc", true},
        {"abc", "ABC", false},  // no case folding
        {"abc", "abc ", false},
        {" abc", "abc", false},
        {"abc\r\n", "abc", false},  // no trimming
        {"", "a", false},
        {"\xCE\xB4\xD6\xAA", std::string(unknownText), true},       // 未知
        {"\xCE\xB4\xD6\xAA\r\n", std::string(unknownText), false},  // 未知 CR LF
        {"\xCE\xB4", std::string(unknownText), false},              // 未 alone
        {"\xB0\x41", "\xB0\x61", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(sameText(c.a, c.b), c.expected) << showBytes(c.a) << " vs " << showBytes(c.b);
        EXPECT_EQ(sameText(c.b, c.a), c.expected) << showBytes(c.b) << " vs " << showBytes(c.a);
    }
    // An absent text is the empty text.
    EXPECT_TRUE(sameText(std::string_view(), ""));
    EXPECT_FALSE(sameText(std::string_view(), unknownText));
}

// The variadic form, which takes any mix of string, string_view and literal, and the
// initializer-list form are both checked; empty pieces add nothing.
TEST(JoinTexts, PutsTextsEndToEnd) {
    EXPECT_EQ(joinTexts("a", "b"), "ab");
    EXPECT_EQ(joinTexts("<", "td", ">"), "<td>");
    EXPECT_EQ(joinTexts("", "", ""), "");
    EXPECT_EQ(joinTexts("a", "", "b"), "ab");
    EXPECT_EQ(joinTexts(std::string("x"), std::string_view("y"), "z"), "xyz");
    // Double-byte characters stay whole across the seams: 查询 + 中.
    EXPECT_EQ(joinTexts("\xB2\xE9\xD1\xAF", "\xD6\xD0"), "\xB2\xE9\xD1\xAF\xD6\xD0");
    EXPECT_EQ(joinTexts({"a", "b", "c", "d"}), "abcd");
}

// Each code gives exactly one byte, so codes from 0x80 up yield that raw byte, not a multi-byte
// encoding of it.
TEST(CharFromCode, GivesOneByte) {
    struct Case {
        int code;
        std::string expected;
    };
    const Case cases[] = {
        {10, "\n"}, {13, "\r"}, {32, " "}, {65, "A"}, {0x7E, "~"}, {0xB0, "\xB0"}, {0xFF, "\xFF"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(charFromCode(c.code), c.expected) << c.code;
    }
    EXPECT_EQ(joinTexts(charFromCode(13), charFromCode(10)), "\r\n");
}

// midText counts start from 1 and counts in bytes. A start below 1 or beyond the text, or a count
// of 0 or less, gives empty; a count running past the end is cut, so start 5 with count 10 on six
// bytes gives bytes 5 and 6. With LONG_MAX, start + count would overflow a long, and the cases
// expect the same cut and the same empty result.
TEST(MidText, CutsBytes) {
    struct Case {
        const char* name;
        std::string text;
        long start;
        long count;
        std::string expected;
    };
    const Case cases[] = {
        {"from the first byte", "abcdef", 1, 3, "abc"},
        {"from the middle", "abcdef", 3, 2, "cd"},
        {"the last byte", "abcdef", 6, 1, "f"},
        {"count past the end gives fewer", "abcdef", 5, 10, "ef"},
        {"whole text", "abcdef", 1, 6, "abcdef"},
        {"count zero", "abcdef", 2, 0, ""},
        {"negative count", "abcdef", 2, -1, ""},
        {"start zero", "abcdef", 0, 3, ""},
        {"negative start", "abcdef", -2, 5, ""},
        {"start one past the end", "abcdef", 7, 1, ""},
        {"start far past the end", "abcdef", 1000, 1, ""},
        {"empty text", "", 1, 1, ""},
        {"huge count does not overflow", "abcdef", 2, LONG_MAX, "bcdef"},
        {"huge start", "abcdef", LONG_MAX, LONG_MAX, ""},
        // Bytes, not characters: a cut may split a double-byte character.
        {"splits a character", "\xB2\xE9\xD1\xAF", 2, 2, "\xE9\xD1"},  // 查询
        {"trail byte alone", "\xB0\x41", 2, 1, "A"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(midText(c.text, c.start, c.count), c.expected) << c.name;
    }
}

// Shared by the three findText tables. start is 1-based, with 0 treated like 1; expected is the
// 1-based position of the match, or -1 when there is none.
struct FindCase {
    const char* name;
    std::string text;
    std::string what;
    long start;
    bool ignoreCase;
    long expected;
};

// Example: in abcabc, bc occurs at bytes 2 and 5; from start 3 the first match at or after it is
// at 5, and from start 5 also at 5, since a match may begin right on start.
TEST(FindText, FindsFirstOccurrenceAtOrAfterStart) {
    const FindCase cases[] = {
        {"first occurrence", "abcabc", "bc", 1, false, 2},
        {"start 0 is the first byte", "abc", "a", 0, false, 1},
        {"start 1 is the first byte", "abc", "a", 1, false, 1},
        {"later start skips the first", "abcabc", "bc", 3, false, 5},
        {"start right on a match", "abcabc", "bc", 5, false, 5},
        {"start on the last byte", "abc", "c", 3, false, 3},
        {"start beyond the last byte", "abc", "c", 4, false, -1},
        {"start far beyond", "abc", "a", 100, false, -1},
        {"not there", "abc", "d", 1, false, -1},
        {"what longer than text", "ab", "abc", 1, false, -1},
        {"what cut off by the end", "xxab", "abc", 1, false, -1},
        {"match at the very end", "xxabc", "abc", 1, false, 3},
        {"empty text", "", "a", 1, false, -1},
        {"overlapping candidates", "aaab", "aab", 1, false, 2},
        {"GBK what", "\xB2\xE9\xD1\xAF\xD6\xD0", "\xD1\xAF", 1, false, 3},  // 询 in 查询中
        {"unknown text after a byte", "x\xCE\xB4\xD6\xAA", "\xCE\xB4\xD6\xAA", 1, false, 2},
    };
    for (const FindCase& c : cases) {
        EXPECT_EQ(findText(c.text, c.what, c.start, c.ignoreCase), c.expected) << c.name;
    }
    // With start and ignoreCase left out, the search begins at byte 1 and is exact.
    EXPECT_EQ(findText("abcabc", "c"), 3);  // start and ignoreCase left out
}

// Folding maps only A–Z onto a–z. Each non-letter pair below (@ and `, [ and {, ^ and ~, and the
// two high bytes) is also 0x20 apart, so these cases show that only letters fold, not every pair
// of bytes that differ in bit 0x20.
TEST(FindText, FoldsAsciiLettersOnlyWhenAsked) {
    const FindCase cases[] = {
        {"exact by default", "ABC", "b", 1, false, -1},
        {"upper text, lower what", "x<PRE>", "<pre>", 1, true, 2},
        {"mixed case", "</Pre>", "</pRE>", 1, true, 1},
        {"lower text, upper what", "abc", "BC", 1, true, 2},
        {"@ and ` are not letters", "@", "`", 1, true, -1},
        {"[ and { are not letters", "[", "{", 1, true, -1},
        {"^ and ~ are not letters", "^", "~", 1, true, -1},
        {"high bytes 0x20 apart stay apart", "\xC1\xA1", "\xE1\xA1", 1, true, -1},
        {"letter after a GBK character still folds",
         "\xB0\xA1"
         "A",
         "\xB0\xA1"
         "a",
         1, true, 1},
    };
    for (const FindCase& c : cases) {
        EXPECT_EQ(findText(c.text, c.what, c.start, c.ignoreCase), c.expected) << c.name;
    }
}

// A byte of 0x80 or more and the byte after it are one character; a match is tried only
// where a character begins, counted from where the scan starts.
TEST(FindText, StepsByDoubleByteCharacters) {
    // Traced: in B0 41, searched for A from byte 1, bytes 1–2 form one character and the next
    // would begin at 3, past the end, so -1. From byte 2 the scan starts right there, takes 41 as
    // a character of its own and finds A at 2. In B0 A1 41 from byte 2, A1 is 0x80 or more and
    // pairs with 41, so again -1. A lead byte with nothing after it ends the scan, yet a match
    // that began earlier may still include it.
    const FindCase cases[] = {
        {"trail 0x5C is no backslash", "\xB0\x5C", "\\", 1, false, -1},
        {"trail 0x41 is no A", "\xB0\x41", "A", 1, false, -1},
        {"trail 0x41 is no a either, ignoring case", "\xB0\x41", "a", 1, true, -1},
        {"trail 0x3C is no <", "\xB0<", "<", 1, false, -1},
        {"A after the character is found",
         "\xB0\x41"
         "A",
         "A", 1, false, 3},
        {"a high trail byte is skipped too",
         "\xB0\xA1"
         "A",
         "A", 1, false, 3},
        {"backslash n after a character", "\xB0\x5C\x5Cn", "\\n", 1, false, 3},
        {"backslash n inside a character", "\xB0\x5Cn", "\\n", 1, false, -1},
        {"no match across a character boundary", "\xB0\xA1\xB0\xA1", "\xA1\xB0", 1, false, -1},
        {"a lead byte alone matches where a character begins", "\xB0\xA1", "\xB0", 1, false, 1},
        {"scan starting on a trail byte counts from there", "\xB0\x41", "A", 2, false, 2},
        {"scan starting on a high trail byte pairs it with the next", "\xB0\xA1\x41", "A", 2, false,
         -1},
        {"trail byte never folded", "\xB0\x41", "\xB0\x61", 1, true, -1},
        {"trail byte exact match", "\xB0\x41", "\xB0\x41", 1, true, 1},
        {"lead byte at the end ends the scan", "a\xB0", "\xB0", 1, false, -1},
        {"match begun before a final lead byte", "a\xB0", "a\xB0", 1, false, 1},
        {"characters before the final lead byte are scanned",
         "\xB0\xA1"
         "a\xB0",
         "a", 1, false, 3},
    };
    for (const FindCase& c : cases) {
        EXPECT_EQ(findText(c.text, c.what, c.start, c.ignoreCase), c.expected) << c.name;
    }
}

// Here caseSensitive true means byte-exact, the opposite sense from FindCase's ignoreCase flag.
struct ReplaceCase {
    const char* name;
    std::string text;
    std::string old;
    std::string replacement;
    bool caseSensitive;
    std::string expected;
};

// After each match the scan resumes just past old, and the replacement is never scanned again.
// Traced: aaa with aa matches at 1–2 and resumes at 3, where only a is left, so ba; aab with ab
// matches at 2 and yields a then b, and that new ab is not revisited. Every LF is replaced, even
// when a CR already precedes it.
TEST(ReplaceText, ReplacesLeftToRightWithoutRescan) {
    const ReplaceCase cases[] = {
        {"LF to CR LF", "a\nb\n", "\n", "\r\n", true, "a\r\nb\r\n"},
        {"CR LF becomes CR CR LF", "a\r\nb", "\n", "\r\n", true, "a\r\r\nb"},
        {"adjacent LFs", "\n\n", "\n", "\r\n", true, "\r\n\r\n"},
        {"nothing to replace", "abc", "\n", "\r\n", true, "abc"},
        {"empty old leaves the text", "abc", "", "x", true, "abc"},
        {"empty text stays empty", "", "a", "b", true, ""},
        {"empty new deletes", "a<br />b<br />", "<br />", "", true, "ab"},
        {"deletes ();CR LF", "a();\r\nb();\r\n", "();\r\n", "", true, "ab"},
        {"no overlap", "aaa", "aa", "b", true, "ba"},
        {"new never rescanned", "a", "a", "aa", true, "aa"},
        {"new plus following text not rescanned", "aab", "ab", "b", true, "ab"},
        {"old at both ends", "xax", "x", "yy", true, "yyayy"},
        {"longer new", "<br/>x<br/>", "<br/>", "\r\n", true, "\r\nx\r\n"},
        {"JSON line feed escape", "a\\nb\\n", "\\n", "\r\n", true, "a\r\nb\r\n"},
        {"JSON tab escape", "a\\tb", "\\t", " ", true, "a b"},
        {"GBK old", "\xCE\xB4\xD6\xAA-\xCE\xB4\xD6\xAA", "\xCE\xB4\xD6\xAA", "x", true, "x-x"},
        {"entities", "&lt;a&gt; &quot;", "&quot;", "\"", true, "&lt;a&gt; \""},
    };
    for (const ReplaceCase& c : cases) {
        EXPECT_EQ(replaceText(c.text, c.old, c.replacement, c.caseSensitive), c.expected) << c.name;
    }
    EXPECT_EQ(replaceText("a\nb", "\n", "\r\n"), "a\r\nb");  // defaults: byte-exact
}

TEST(ReplaceText, CaseFolding) {
    const ReplaceCase cases[] = {
        {"byte-exact keeps the other case", "<B>x<b>", "<b>", "", true, "<B>x"},
        {"http:// in any case", "HTTP://a http://b Http://c hTtP://d", "http://", "", false,
         "a b c d"},
        {"https is not http://", "https://a", "http://", "", false, "https://a"},
        {"@ is not `", "a@b", "`", "x", false, "a@b"},
        {"trail byte never folded", "\xB0\x41", "\xB0\x61", "x", false, "\xB0\x41"},
    };
    for (const ReplaceCase& c : cases) {
        EXPECT_EQ(replaceText(c.text, c.old, c.replacement, c.caseSensitive), c.expected) << c.name;
    }
}

// A match is tried only where a character begins. In B0 5C n the 5C is the trail byte of B0, so
// the escape never starts there; in B0 5C 5C n the second 5C begins a character at byte 3 and the
// escape is replaced. An LF right after a lead byte is its trail byte and stays.
TEST(ReplaceText, StepsByDoubleByteCharacters) {
    const ReplaceCase cases[] = {
        {"trail 0x5C of a JSON escape", "\xB0\x5Cn", "\\n", "\r\n", true, "\xB0\x5Cn"},
        {"escape after a character", "\xB0\x5C\x5Cn", "\\n", "\r\n", true, "\xB0\x5C\r\n"},
        {"trail A kept",
         "\xB0\x41"
         "A",
         "A", "b", true,
         "\xB0\x41"
         "b"},
        {"LF swallowed as a trail byte stays", "\xB0\n", "\n", "\r\n", true, "\xB0\n"},
        {"no match across a character boundary", "\xB0\xA1\xB0\xA1", "\xA1\xB0", "x", true,
         "\xB0\xA1\xB0\xA1"},
        {"lead byte at the end ends the scan", "ab\xB0", "\xB0", "x", true, "ab\xB0"},
        {"text before a final lead byte replaced", "a\nb\xB0", "\n", "\r\n", true, "a\r\nb\xB0"},
        {"tag after GBK text", "\xB2\xE9<b>\xD1\xAF", "<b>", "", true, "\xB2\xE9\xD1\xAF"},
    };
    for (const ReplaceCase& c : cases) {
        EXPECT_EQ(replaceText(c.text, c.old, c.replacement, c.caseSensitive), c.expected) << c.name;
    }
}

// In aXaXa the a's sit at bytes 1, 3 and 5. Start 2 skips the first; start 5 leaves only the last
// to replace; start 6 is past the end. Count -1 replaces all, 0 none, and start 2 with count 1
// changes only the a at byte 3.
TEST(ReplaceText, StartAndCount) {
    struct Case {
        const char* name;
        long start;
        long count;
        std::string expected;
    };
    const Case cases[] = {
        {"every occurrence", 1, -1, "bXbXb"},
        {"bytes before start kept", 2, -1, "aXbXb"},
        {"start on the last occurrence", 5, -1, "aXaXb"},
        {"start beyond the end", 6, -1, "aXaXa"},
        {"only the first", 1, 1, "bXaXa"},
        {"the first two", 1, 2, "bXbXa"},
        {"none", 1, 0, "aXaXa"},
        {"start and count together", 2, 1, "aXbXa"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(replaceText("aXaXa", "a", "b", true, c.start, c.count), c.expected) << c.name;
    }
}

// Pieces between delimiters are kept even when empty, but the one empty piece after a final
// delimiter is dropped: a.b. gives two pieces, a lone dot gives one empty piece, and empty text
// gives none. A delimiter byte that is a trail byte does not split.
TEST(SplitText, KeepsInnerEmptyPiecesDropsTrailingOne) {
    struct Case {
        const char* name;
        std::string text;
        std::string delimiter;
        TextList expected;
    };
    const Case cases[] = {
        {"trailing delimiter", "a.b.", ".", {"a", "b"}},
        {"leading delimiter", ".b", ".", {"", "b"}},
        {"plain", "a.b", ".", {"a", "b"}},
        {"three labels", "www.example.com", ".", {"www", "example", "com"}},
        {"adjacent delimiters", "a..b", ".", {"a", "", "b"}},
        {"delimiter alone", ".", ".", {""}},
        {"two delimiters alone", "..", ".", {"", ""}},
        {"no delimiter", "abc", ".", {"abc"}},
        {"empty text", "", ".", {}},
        {"longer delimiter", "a<br>b<br>c", "<br>", {"a", "b", "c"}},
        {"byte-exact delimiter", "aXbxc", "x", {"aXb", "c"}},
        {"delimiter as a trail byte",
         "\xB0\x5C"
         "a\\b",
         "\\",
         {"\xB0\x5C"
          "a",
          "b"}},
        {"dot as a trail byte", "\xB0.a.b", ".", {"\xB0.a", "b"}},
        {"GBK pieces", "\xB2\xE9.\xD1\xAF", ".", {"\xB2\xE9", "\xD1\xAF"}},
        {"lead byte at the end stays in the last piece", "a.\xB0", ".", {"a", "\xB0"}},
        {"lead byte at the end is no delimiter", "a\xB0", "\xB0", {"a\xB0"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(splitText(c.text, c.delimiter), c.expected) << c.name;
    }
}

// Everything from the first zero byte on is dropped, while high bytes, CR and LF pass through
// unchanged.
TEST(BytesToText, StopsAtFirstZeroByte) {
    struct Case {
        std::string bytes;
        std::string expected;
    };
    const Case cases[] = {
        {""s, ""},
        {"abc"s, "abc"},
        {"ab\0cd"s, "ab"},
        {"\0abc"s, ""},
        {"1.11\0garbage"s, "1.11"},
        {"\xCE\xB4\xD6\xAA"s, "\xCE\xB4\xD6\xAA"},  // 未知, unchanged
        {"\xB0\0\x41"s, "\xB0"},
        {"\xFF\x80\r\n"s, "\xFF\x80\r\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(bytesToText(c.bytes), c.expected) << showBytes(c.bytes);
    }
}

// The cases pin the grammar: leading whitespace, an optional sign directly before the digits,
// decimal digits with at most one point, and an exponent only when digits follow it. Reading stops
// at the first byte that does not fit, so 1.10.1 gives 1.1 and 1e gives 1; with no number at the
// front, as in v1.10 or - 3, the result is 0. Full-width digits, point, space, minus and e count
// like their ASCII forms.
TEST(TextToNumber, ReadsLongestLeadingDecimalNumber) {
    struct Case {
        std::string text;
        double expected;
    };
    const Case cases[] = {
        {"1.10", 1.1},
        {"1.1", 1.1},
        {"1.11", 1.11},
        {"1.9", 1.9},
        {"1.10.1", 1.1},
        {"42", 42},
        {"5.", 5},
        {"  1.5", 1.5},
        {"\t\r\n 2", 2},
        {"1.11\r\n", 1.11},
        {"+2.5", 2.5},
        {"-3", -3},
        {"- 3", 0},
        {"1e3", 1000},
        {"2.5E-1", 0.25},
        {"1e+2", 100},
        {"1e", 1},
        {"1e+", 1},
        {"1ex", 1},
        {"3x", 3},
        {"2<html>", 2},
        {"1.1000001", 1.1000001},
        {"", 0},
        {"abc", 0},
        {"v1.10", 0},
        {"<html><body>404</body></html>", 0},
        {"0x1A", 0},  // decimal only
        {"inf", 0},
        {"nan", 0},
        {"infinity", 0},
        {"\xCE\xB4\xD6\xAA", 0},  // 未知
        // Full-width forms: A3 B1 is 1, A3 AE the point, A1 A1 a space, A3 AD minus,
        // A3 E5 the letter e.
        {"\xA3\xB1\xA3\xAE\xA3\xB1\xA3\xB1", 1.11},
        {"\xA3\xB1\xA3\xAE\xA3\xB1\xA3\xB0", 1.1},
        {"\xA1\xA1"
         "1.2",
         1.2},
        {"\xA1\xA1\xA1\xA1\xA3\xB2", 2},
        {"\xA3\xAD"
         "5",
         -5},
        {"1\xA3\xE5"
         "2",
         100},
        {"1\xA3\xAE"
         "5",
         1.5},
        {"\xA3\xB1"
         "2\xA3\xB3",
         123},
        {"\xB0\xA1"
         "1",
         0},  // an ordinary character before the digits
    };
    // EXPECT_EQ compares the doubles exactly, so each parse must land on the same double as the
    // literal.
    for (const Case& c : cases) {
        EXPECT_EQ(textToNumber(c.text), c.expected) << showBytes(c.text);
    }
}

// The update check reads the reply and the tool's own "1.10" as numbers and announces a
// new version when the difference of the two doubles is strictly greater than 1e-7.
TEST(TextToNumber, VersionRepliesAgainstOwnVersion) {
    struct Case {
        std::string reply;
        bool newer;
    };
    const Case cases[] = {
        {"1.10", false},
        {"1.1", false},
        {"1.11", true},
        {"1.9", true},
        {"1.09", false},
        {"1.1000001", false},  // 1.1000001 - 1.1 is just below 1e-7 in doubles
        {"1.1000002", true},
        {"1.10.1", false},
        {"\xA3\xB1\xA3\xAE\xA3\xB1\xA3\xB1", true},  // full-width 1.11
        {" 1.11\r\n", true},
        {"1.11\r\n", true},
        {"", false},
        {"<html>error</html>", false},
        {"2<html>", true},
    };
    // local is the parsed 1.1. Traced: 1.9 is 0.8 more and counts as newer; 1.09 gives a negative
    // difference and does not; an empty or HTML reply parses as 0 and is never newer.
    const double local = textToNumber("1.10");
    for (const Case& c : cases) {
        EXPECT_EQ(textToNumber(c.reply) - local > 1e-7, c.newer) << showBytes(c.reply);
    }
    // bytesToText cuts at the zero byte first, so 1.11 is what gets compared and it counts as
    // newer, while a reply that starts with a zero byte becomes empty, parses as 0 and is not
    // newer.
    EXPECT_EQ(textToNumber(bytesToText("1.11\0 9.99"s)) - local > 1e-7, true);
    EXPECT_EQ(textToNumber(bytesToText("\0"
                                       "9.99"s)) -
                      local >
                  1e-7,
              false);
}

// blankBytes of zero or fewer gives nothing, even at LONG_MIN; otherwise it gives n zero bytes.
TEST(BlankBytes, GivesZeroBytes) {
    struct Case {
        long n;
        std::string expected;
    };
    const Case cases[] = {
        {0, ""s}, {-1, ""s}, {LONG_MIN, ""s}, {1, "\0"s}, {3, "\0\0\0"s},
    };
    for (const Case& c : cases) {
        Bytes b = blankBytes(c.n);
        EXPECT_EQ(b, c.expected) << c.n;
        EXPECT_EQ(bytesLength(b), static_cast<long>(c.expected.size())) << c.n;
    }
    EXPECT_EQ(bytesLength(blankBytes(4096)), 4096);
    EXPECT_EQ(bytesLength(""), 0);
    EXPECT_EQ(bytesLength("ab\0cd"s), 5);  // zero bytes count
    // bytesToText stops at the first zero byte, so eight zero bytes read as empty text.
    EXPECT_EQ(bytesToText(blankBytes(8)), "");
}

// The character-stepping scans agree with a plain one-character-at-a-time loop on every
// short text over a small alphabet that holds lead bytes, trail bytes equal to ASCII
// bytes, and letters in both cases.
TEST(TextScans, AgreeWithCharacterByCharacterLoop) {
    // Five bytes: lowercase a, uppercase A, the lead byte B0, a dot and LF. Whatever follows B0
    // becomes its trail byte, so trail bytes equal to letters, the dot, LF and B0 itself all
    // occur.
    const std::string alphabet = "aA\xB0.\n";
    const std::vector<std::string> needles = {
        "a", "A", ".", "\n", "\xB0", "\xB0\x41", "\xB0\x61", "a.", "\x41\xB0", "aa", "\xB0\xB0",
    };
    // Every text of 0 to 6 bytes over the alphabet: 1 + 5 + 25 + 125 + 625 + 3125 + 15625 = 19531
    // texts.
    std::vector<std::string> texts = {""};
    for (std::size_t length = 1; length <= 6; ++length) {
        std::vector<std::string> longer;
        for (const std::string& t : texts) {
            // Only the texts added in the previous round have length - 1 bytes, so each text is
            // extended exactly once and none is produced twice.
            if (t.size() == length - 1) {
                for (char c : alphabet) {
                    longer.push_back(t + c);
                }
            }
        }
        texts.insert(texts.end(), longer.begin(), longer.end());
    }
    for (const std::string& text : texts) {
        for (const std::string& what : needles) {
            // start runs from 0 to one past the end, covering the start-0 case and a start beyond
            // the last byte.
            for (long start = 0; start <= static_cast<long>(text.size()) + 1; ++start) {
                for (bool fold : {false, true}) {
                    // ASSERT stops at the first disagreement, so one wrong answer is reported
                    // once, not repeated across thousands of similar texts.
                    ASSERT_EQ(findText(text, what, start, fold),
                              testing::naiveFindText(text, what, start, fold))
                        << showBytes(text) << " " << showBytes(what) << " from " << start
                        << (fold ? " ignoring case" : "");
                }
            }
            // exact true replaces byte for byte; false folds ASCII letters.
            for (bool exact : {true, false}) {
                ASSERT_EQ(replaceText(text, what, "<>", exact),
                          testing::naiveReplaceText(text, what, "<>", exact))
                    << showBytes(text) << " " << showBytes(what);
            }
            ASSERT_EQ(splitText(text, what), testing::naiveSplitText(text, what))
                << showBytes(text) << " " << showBytes(what);
        }
    }
}

}  // namespace
}  // namespace tessaly
