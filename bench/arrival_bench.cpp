// The arrival of a 1 MiB WHOIS answer in the output box: every arrival of one connection
// handed to onWhoisDataArrived, as the WHOIS line's reader hands them, then the answer's end.
// The answer is CNNIC's real record of google.cn (Chinese names among ASCII lines) repeated to
// 1 MiB, once as its server sends it (UTF-8) and once turned into GBK; besides, a page of
// Chinese text alone in UTF-8, the costliest to read. The arrivals are 1448 bytes (one TCP
// segment over the internet) or 64 KiB (the most the line reads at once). The box is a plain
// string in memory, or one that also reads its whole text into UTF-8 after every write, as the
// window's output box does to show it (app/qt/qt_boxes.cpp); the widget itself is not part of
// it.
#include <benchmark/benchmark.h>

#include <functional>
#include <string>

#include "support/data_files.h"
#include "text/answer_text.h"
#include "text/codepage.h"
#include "whois/whois_protocol.h"

namespace tessaly {
namespace {

constexpr std::size_t answerBytes = std::size_t{1} << 20;

// The box's text, and with shown, its reading for the screen after each write.
class PlainBox final : public OutputBox {
public:
    explicit PlainBox(bool shown) : shown_(shown) {}
    void setText(std::string_view text) override {
        text_.assign(text);
        show();
    }
    Text readText() override { return text_; }
    void appendText(std::string_view text) override {
        text_.append(text);
        show();
    }
    void caretToStart() override {}
    void hold(const std::function<void(OutputBox&)>& operation) override { operation(*this); }
    const Text& text() const { return text_; }

private:
    void show() {
        if (shown_) {
            benchmark::DoNotOptimize(boxTextToUtf8(text_).size());
        }
    }
    const bool shown_;
    Text text_;
};

std::string repeatedTo(const std::string& piece, std::size_t size) {
    std::string out;
    out.reserve(size + piece.size());
    while (out.size() < size) {
        out += piece;
    }
    out.resize(size);
    return out;
}

const std::string& answer(int which) {
    static const std::string cnnic = testing::testData("whois/cnnic-cn-google.cn-2019.txt");
    static const std::string utf8 = repeatedTo(cnnic, answerBytes);
    // CNNIC's characters are all GBK's, so the box's text of the answer is its GBK.
    static const std::string gbk = repeatedTo(utf8ToBoxText(cnnic), answerBytes);
    static const std::string chinese =
        repeatedTo("北京谷翔信息技术有限公司厦门易名科技股份有限公司\n", answerBytes);
    return which == 0 ? gbk : which == 1 ? utf8 : chinese;
}

void BM_WhoisAnswerArrives(benchmark::State& state) {
    const std::string& bytes = answer(static_cast<int>(state.range(0)));
    const auto piece = static_cast<std::size_t>(state.range(1));
    std::size_t shown = 0;
    for (auto _ : state) {
        PlainBox box(state.range(2) != 0);
        ArrivingAnswer arriving;
        for (std::size_t at = 0; at < bytes.size(); at += piece) {
            onWhoisDataArrived(Bytes(bytes.substr(at, piece)), arriving, box);
        }
        onWhoisAnswerEnded(arriving, std::nullopt, box);
        shown = box.text().size();
        benchmark::DoNotOptimize(shown);
    }
    state.counters["shown_bytes"] = static_cast<double>(shown);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_WhoisAnswerArrives)
    ->ArgNames({"answer", "arrival", "shown"})
    ->ArgsProduct({{0, 1, 2}, {1448, 64 * 1024}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

// The reading of the whole answer alone, in one piece.
void BM_AnswerTextWhole(benchmark::State& state) {
    const std::string& bytes = answer(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        benchmark::DoNotOptimize(answerText(bytes, {}).size());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_AnswerTextWhole)->ArgName("answer")->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tessaly
