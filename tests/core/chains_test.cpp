// The lookup-chain runner: which steps run, on which domain, decided by what the output box
// holds before each later step.
#include <gtest/gtest.h>

#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "app/chains.h"
#include "support/memory_ports.h"
#include "support/show_bytes.h"
#include "whois/whois_query.h"

namespace tessaly {
namespace {

using testing::MemoryDomainBox;
using testing::showBytes;

// An output box whose reads are scripted: each read takes the next text (the last one
// repeats), so a test decides what every test of the chain sees.
class ScriptedOutputBox final : public OutputBox {
public:
    // The scripted texts are copied into a deque, and the front is the next read.
    explicit ScriptedOutputBox(std::vector<Text> reads) : reads_(reads.begin(), reads.end()) {}
    void setText(std::string_view text) override { events.push_back("set " + Text(text)); }
    Text readText() override {
        events.push_back("read");
        // The last text is never popped, so it answers every later read. For example, with
        // {"answer", unknown} the first read gives "answer" and all later reads give unknownText.
        // An empty script reads as empty text.
        Text next = reads_.empty() ? Text() : reads_.front();
        if (reads_.size() > 1) {
            reads_.pop_front();
        }
        return next;
    }
    void appendText(std::string_view text) override { events.push_back("append " + Text(text)); }
    void caretToStart() override { events.push_back("caret"); }
    // Runs the operation straight on this box without any locking, since these tests drive the
    // chain from one thread.
    void hold(const std::function<void(OutputBox&)>& operation) override { operation(*this); }

    std::vector<std::string> events;

private:
    std::deque<Text> reads_;
};

// Counts its reads so a test can check that runChain reads the domain box only once per run.
class CountingDomainBox final : public DomainBox {
public:
    explicit CountingDomainBox(Text text) : text_(std::move(text)) {}
    Text readText() override {
        ++reads;
        return text_;
    }
    int reads = 0;

private:
    Text text_;
};

// The steps record the domain they were given into the box's event list.
template <int N>
void recordingStep(Text& domain, LookupContext& context) {
    // The cast holds only because ChainRun builds every context over a ScriptedOutputBox.
    static_cast<ScriptedOutputBox&>(context.outputBox)
        .events.push_back("step" + std::to_string(N) + " " + domain);
}
// Records itself as step1, then changes the domain in place. Step 2 receiving "reduced" shows that
// the runner passes the same Text from step to step.
void replacingStep(Text& domain, LookupContext& context) {
    recordingStep<1>(domain, context);
    domain = "reduced";
}

// A chain of the given steps, which it holds for as long as it lives.
struct TestChain {
    bool writesBusyTextFirst = false;
    std::vector<ChainStep> steps;
    operator LookupChain() const { return {"test", writesBusyTextFirst, steps}; }
};

TestChain chainOf(bool writesBusyTextFirst, std::initializer_list<LookupStep> steps) {
    TestChain chain{writesBusyTextFirst, {}};
    for (LookupStep step : steps) {
        chain.steps.push_back({"step", step});
    }
    return chain;
}

struct ChainRun {
    ScriptedOutputBox box;
    CountingDomainBox domainBox{"www.example.com"};
    testing::UnreachableWhoisLine connection;
    Endpoints endpoints;

    explicit ChainRun(std::vector<Text> reads) : box(std::move(reads)) {}
    // Builds a fresh context over this run's box for each call and returns the box's whole event
    // log, reads included.
    std::vector<std::string> run(const LookupChain& chain) {
        LookupContext context{box, connection, endpoints};
        runChain(chain, domainBox, context);
        return box.events;
    }
};

const TestChain threeSteps = chainOf(false, {recordingStep<1>, recordingStep<2>, recordingStep<3>});

TEST(RunChain, LaterStepRunsOnlyWhenTheBoxHoldsExactlyUnknown) {
    struct Case {
        std::string box;
        bool runs;
    };
    const std::string unknown(unknownText);
    // Only the exact unknownText lets step 2 run. A trailing CRLF, a leading space, a stray byte,
    // the first of its two characters, the empty box and busyText all stop it.
    const Case cases[] = {
        {unknown, true},
        {unknown + "\r\n", false},
        {" " + unknown, false},
        {unknown + "\xB4", false},      // and a stray byte
        {unknown.substr(0, 2), false},  // 未
        {"", false},                    // the empty box
        {std::string(busyText), false},
    };
    for (const Case& c : cases) {
        ChainRun run({c.box});
        const auto events = run.run(chainOf(false, {recordingStep<1>, recordingStep<2>}));
        // The box is read once after step 1 whether or not step 2 then runs, and it is not read
        // after the last step.
        const std::vector<std::string> expected =
            c.runs
                ? std::vector<std::string>{"step1 www.example.com", "read", "step2 www.example.com"}
                : std::vector<std::string>{"step1 www.example.com", "read"};
        EXPECT_EQ(events, expected) << showBytes(c.box);
    }
}

TEST(RunChain, EveryTestIsMadeWhetherOrNotTheStepBeforeRan) {
    struct Case {
        std::vector<Text> reads;
        std::vector<std::string> events;
    };
    const Text unknown(unknownText);
    // With {unknown} the repeated read lets every step run. With {"answer", unknown} step 2 is
    // skipped, yet step 3 runs, because each later step is tested afresh rather than the chain
    // stopping at the first skip.
    const Case cases[] = {
        {{"answer"}, {"step1 www.example.com", "read", "read"}},
        {{unknown},
         {"step1 www.example.com", "read", "step2 www.example.com", "read",
          "step3 www.example.com"}},
        // Step 2 skipped, yet another thread wrote "未知" before the next test.
        {{"answer", unknown}, {"step1 www.example.com", "read", "read", "step3 www.example.com"}},
        {{unknown, "answer"}, {"step1 www.example.com", "read", "step2 www.example.com", "read"}},
    };
    for (const Case& c : cases) {
        ChainRun run(c.reads);
        EXPECT_EQ(run.run(threeSteps), c.events);
    }
}

TEST(RunChain, ReadsTheDomainOnceAndHandsOnItsReplacement) {
    ChainRun run({Text(unknownText)});
    const auto events = run.run(chainOf(false, {replacingStep, recordingStep<2>}));
    // The domain box is read once, before step 1, and the replacement reaches step 2 without a
    // second read.
    EXPECT_EQ(run.domainBox.reads, 1);
    EXPECT_EQ(events, (std::vector<std::string>{"step1 www.example.com", "read", "step2 reduced"}));
}

TEST(RunChain, BusyTextComesBeforeTheFirstStep) {
    ChainRun run({"answer"});
    const auto events = run.run(chainOf(true, {recordingStep<1>, recordingStep<2>}));
    // The busy text is set before step 1. With no steps at all, only that write happens and the
    // output box is never read.
    EXPECT_EQ(events,
              (std::vector<std::string>{"set " + Text(busyText), "step1 www.example.com", "read"}));
    ChainRun empty({"answer"});
    EXPECT_EQ(empty.run(chainOf(true, {})), std::vector<std::string>{"set " + Text(busyText)});
}

TEST(Chains, WhoisStartsWithTheTcpQueryAndTraceWithTheBusyText) {
    ASSERT_FALSE(whoisChain().steps.empty());
    EXPECT_EQ(whoisChain().steps.front().run, &queryWhoisServer);
    EXPECT_FALSE(whoisChain().writesBusyTextFirst);
    EXPECT_TRUE(traceChain().writesBusyTextFirst);
}

}  // namespace
}  // namespace tessaly
