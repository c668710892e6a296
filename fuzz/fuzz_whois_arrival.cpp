// The arrival handler of the WHOIS client on any answer, cut into any arrivals, with other
// lookups writing the box between some of them: no crash, and after every arrival the box
// holds exactly the answer so far, read as one answer in the charset chosen for all that has
// arrived (each arrival up to its first zero byte, LF made CR LF), never a mix with the other
// write. So any cut of an answer read in UTF-8 or a server's charset gives the same box: at the
// end it holds the whole answer read at once. One read as GBK shows each arrival's bytes as
// they came, each LF made CR LF in its own arrival (a lead byte at the end of one arrival does
// not take the LF that begins the next). The reading of the box for the screen
// (boxTextToUtf8) takes any bytes.
//
// Input: a mask of the arrivals that another write precedes, a byte choosing the server's
// charset (none, UTF-8, ISO-2022-JP or ISO-8859-1), then arrivals, each a length byte and that
// many bytes.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "support/memory_ports.h"
#include "support/show_bytes.h"
#include "text/answer_text.h"
#include "text/codepage.h"
#include "text/text.h"
#include "whois/whois_protocol.h"

using namespace tessaly;

namespace {

void mustBe(const Text& box, const Text& expected) {
    if (box != expected) {
        std::fprintf(stderr, "box %s\nexpected %s\n", tessaly::testing::showBytes(box).c_str(),
                     tessaly::testing::showBytes(expected).c_str());
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) {
        return 0;
    }
    const std::uint8_t otherWrites = data[0];
    constexpr std::array<std::string_view, 4> charsets = {"", "utf-8", "iso-2022-jp", "iso-8859-1"};
    const std::string_view charset = charsets[data[1] % charsets.size()];
    std::string_view rest(reinterpret_cast<const char*>(data) + 2, size - 2);

    tessaly::testing::MemoryOutputBox box("earlier answer");
    ArrivingAnswer answer(charset);
    Bytes arrived;      // every arrival up to its first zero byte
    Text arrivedAsGbk;  // each of them with its LFs made CR LF
    bool anyArrival = false;
    for (int arrival = 0; !rest.empty(); ++arrival) {
        anyArrival = true;
        const std::size_t length =
            std::min<std::size_t>(static_cast<unsigned char>(rest[0]), rest.size() - 1);
        const std::string_view bytes = rest.substr(1, length);
        rest.remove_prefix(1 + length);
        if ((otherWrites >> (arrival % 8)) & 1) {
            box.setText(arrival % 2 == 0 ? "another lookup's result" : "");
        }
        onWhoisDataArrived(Bytes(bytes), answer, box);
        arrived += bytes.substr(0, bytes.find('\0'));
        arrivedAsGbk += arrivalText(bytes.substr(0, bytes.find('\0')));
        AnswerDecoder atOnce(charset);
        const Text text = atOnce.add(arrived).text;
        const Text expected = atOnce.charset() == "GBK" ? arrivedAsGbk : arrivalText(text);
        mustBe(answer.shown, expected);
        mustBe(box.readText(), expected);
    }
    onWhoisAnswerEnded(answer, std::nullopt, box);
    if (!anyArrival) {
        return 0;  // the box is the earlier answer's still
    }
    AnswerDecoder atOnce(charset);
    atOnce.add(arrived);
    mustBe(box.readText(),
           atOnce.charset() == "GBK" ? arrivedAsGbk : arrivalText(answerText(arrived, charset)));
    (void)boxTextToUtf8(box.readText());
    return 0;
}
