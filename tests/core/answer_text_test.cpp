// An answer's bytes as the box's text: the charset chosen for each answer (the server's from
// the list, plainly UTF-8, else GBK as it came), and the same text however the answer is cut
// into arrivals.
//
// GBK and GB18030 characters are written as escaped bytes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/data_files.h"
#include "support/show_bytes.h"
#include "text/answer_text.h"
#include "text/codepage.h"

namespace tessaly {
namespace {

using testing::showBytes;

struct Case {
    const char* what;
    std::string bytes;
    std::string serverCharset;
    std::string charset;  // the one chosen
    std::string text;     // the box's text
};

// The GBK of a UTF-8 literal, for the expectations.
std::string box(std::string_view utf8) {
    return utf8ToBoxText(utf8);
}

std::vector<Case> cases() {
    const std::string cnnic = testing::testData("whois/cnnic-cn-google.cn-2019.txt");
    const std::string jprs = testing::testData("whois/jprs-ntt.jp-2021.txt");
    const std::string registro = testing::testData("whois/registro-br-registro.br-2026.txt");
    std::string cnnicInBox = cnnic;
    for (const char* name : {"北京谷翔信息技术有限公司", "厦门易名科技股份有限公司"}) {
        cnnicInBox.replace(cnnicInBox.find(name), std::string(name).size(), box(name));
    }
    return {
        {"ASCII", "Domain Name: example.com\r\n", "", "GBK", "Domain Name: example.com\r\n"},
        // "未知" in GBK is also valid UTF-8 ("δ" and a Hebrew accent): two sequences that GBK
        // may have made stay GBK, byte for byte.
        {"the trap", "Status: \xCE\xB4\xD6\xAA\r\n", "", "GBK", "Status: \xCE\xB4\xD6\xAA\r\n"},
        {"the failure text alone", "\xCE\xB4\xD6\xAA", "", "GBK", "\xCE\xB4\xD6\xAA"},
        // More short GBK answers that are valid UTF-8 by chance, and some that are not.
        {"GBK as UTF-8 by chance", "\xD2\xB2\xCE\xB4", "", "GBK", "\xD2\xB2\xCE\xB4"},
        {"GBK: China", "Country: \xD6\xD0\xB9\xFA\n", "", "GBK", "Country: \xD6\xD0\xB9\xFA\n"},
        {"GBK: a registrant", "Registrant: \xB1\xB1\xBE\xA9\xB9\xC8\xCF\xE8\n", "", "GBK",
         "Registrant: \xB1\xB1\xBE\xA9\xB9\xC8\xCF\xE8\n"},
        // CNNIC's real answer: its Chinese names in UTF-8.
        {"CNNIC's google.cn", cnnic, "", "UTF-8", cnnicInBox},
        {"one Chinese character", "Name: \xE7\x8E\x8B\n", "", "UTF-8", box("Name: 王\n")},
        // Letters outside ASCII inside a Latin word: GBK does not set one Chinese character
        // between two Latin letters.
        {"Müller", "Name: M\xC3\xBCller\n", "", "UTF-8", box("Name: Müller\n")},
        {"Blåbær",
         "Name: Bl\xC3\xA5"
         "b\xC3\xA6r\n",
         "", "UTF-8", box("Name: Blåbær\n")},
        {"Françoise", "Name: Fran\xC3\xA7oise\n", "", "UTF-8", box("Name: Françoise\n")},
        {"three sequences", "\xC3\xA9 \xC3\xA8 \xC3\xAA", "", "UTF-8", box("é è ê")},
        {"valid UTF-8, then a byte that is none", "\xE5\x8C\x97\xE4\xBA\xAC\xE8\xB0\xB7 \xFF", "",
         "GBK", "\xE5\x8C\x97\xE4\xBA\xAC\xE8\xB0\xB7 \xFF"},
        // The servers the list names a charset for.
        {"JPRS in ISO-2022-JP", jprs, "iso-2022-jp", "iso-2022-jp",
         box(testing::testData("whois/jprs-ntt.jp-2021.utf8"))},
        {"registro.br in ISO-8859-1", registro, "iso-8859-1", "iso-8859-1",
         box(testing::testData("whois/registro-br-registro.br-2026.utf8"))},
        {"a server's UTF-8 however short", "\xCE\xB4\xD6\xAA", "utf-8", "utf-8", box("δ֪")},
        {"a charset iconv does not know", "\xCE\xB4\xD6\xAA", "NO-SUCH", "GBK", "\xCE\xB4\xD6\xAA"},
    };
}

TEST(AnswerText, EachAnswerInTheCharsetChosenForIt) {
    for (const Case& c : cases()) {
        AnswerDecoder decoder(c.serverCharset);
        Text text = decoder.add(c.bytes).text;
        text += decoder.finish();
        EXPECT_EQ(decoder.charset(), c.charset) << c.what << ": " << decoder.why();
        EXPECT_EQ(showBytes(text), showBytes(c.text)) << c.what;
        EXPECT_EQ(answerText(c.bytes, c.serverCharset), text) << c.what;
    }
}

// What the box shows of an answer cut into pieces: each piece appended, or where a piece
// changes the choice, the whole answer again.
Text shownInPieces(const std::string& bytes, const std::vector<std::size_t>& cuts,
                   const std::string& serverCharset) {
    AnswerDecoder decoder(serverCharset);
    Text shown;
    std::size_t from = 0;
    for (std::size_t i = 0; i <= cuts.size(); ++i) {
        const std::size_t to = i < cuts.size() ? cuts[i] : bytes.size();
        const AnswerDecoder::Decoded decoded = decoder.add(bytes.substr(from, to - from));
        shown = decoded.whole ? decoded.text : shown + decoded.text;
        from = to;
    }
    return shown + decoder.finish();
}

// A character cut between two arrivals comes out whole: any cut, and any two cuts, give the
// text of the whole answer.
TEST(AnswerText, AnyCutGivesTheSameText) {
    for (const Case& c : cases()) {
        const Text whole = answerText(c.bytes, c.serverCharset);
        const std::size_t n = c.bytes.size();
        for (std::size_t i = 0; i <= n; ++i) {
            ASSERT_EQ(showBytes(shownInPieces(c.bytes, {i}, c.serverCharset)), showBytes(whole))
                << c.what << ", cut at " << i;
        }
        if (n <= 64) {
            for (std::size_t i = 0; i <= n; ++i) {
                for (std::size_t j = i; j <= n; ++j) {
                    {
                        ASSERT_EQ(shownInPieces(c.bytes, {i, j}, c.serverCharset), whole)
                            << c.what << ", cut at " << i << " and " << j;
                    }
                }
            }
        }
    }
}

TEST(AnswerText, ALaterPieceThatChangesTheChoiceGivesTheWholeAnswerAgain) {
    AnswerDecoder decoder;
    // Two sequences: GBK as they came.
    AnswerDecoder::Decoded first = decoder.add("\xE5\x8C\x97\xE4\xBA\xAC");
    EXPECT_FALSE(first.whole);
    EXPECT_EQ(first.text, "\xE5\x8C\x97\xE4\xBA\xAC");
    EXPECT_EQ(decoder.charset(), "GBK");
    // A third, cut in two, counts once it is whole: now plainly UTF-8, and the answer so far
    // is read again.
    AnswerDecoder::Decoded second = decoder.add("\n\xE8\xB0");
    EXPECT_FALSE(second.whole);
    EXPECT_EQ(second.text, "\n\xE8\xB0");
    AnswerDecoder::Decoded third = decoder.add("\xB7");
    EXPECT_TRUE(third.whole);
    EXPECT_EQ(showBytes(third.text), showBytes(box("北京\n谷")));
    EXPECT_EQ(decoder.charset(), "UTF-8");
    EXPECT_EQ(decoder.add("\xE6\x98\x93").text, box("易"));
    // A byte that is no UTF-8: GBK after all, the bytes as they came.
    AnswerDecoder::Decoded fourth = decoder.add("\xB0\xA1");
    EXPECT_TRUE(fourth.whole);
    EXPECT_EQ(showBytes(fourth.text),
              showBytes("\xE5\x8C\x97\xE4\xBA\xAC\n\xE8\xB0\xB7\xE6\x98\x93\xB0\xA1"));
    EXPECT_EQ(decoder.charset(), "GBK");
    EXPECT_EQ(decoder.add("\xE5\x8C\x97").text, "\xE5\x8C\x97");  // GBK from now on
    EXPECT_EQ(decoder.finish(), "");
}

}  // namespace
}  // namespace tessaly
