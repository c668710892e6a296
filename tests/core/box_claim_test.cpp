// The write rule of the follow-ups: a claim writes only while the box holds what it expects,
// in one operation with the look, and stops for good once another write has come between.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "lookup/box_claim.h"
#include "support/memory_ports.h"

namespace tessaly {
namespace {

using testing::MemoryOutputBox;

TEST(BoxClaim, WritesOverWhatMadeItRunAndStopsOnceAnotherWrote) {
    MemoryOutputBox box(unknownText);
    BoxClaim claim(box, Text(unknownText));
    EXPECT_TRUE(claim.replace("first\r\n"));
    EXPECT_TRUE(claim.append("second\r\n"));
    EXPECT_EQ(box.readText(), "first\r\nsecond\r\n");
    EXPECT_TRUE(claim.stillHolds());

    box.setText("a newer lookup");     // a chain's step's write: the last write wins
    EXPECT_FALSE(claim.stillHolds());  // seen before the next write: the step asks no more
    EXPECT_TRUE(claim.lost());
    EXPECT_FALSE(claim.append("third\r\n"));
    EXPECT_TRUE(claim.lost());
    box.setText("first\r\nsecond\r\n");  // even when the box comes to hold it again
    EXPECT_FALSE(claim.append("fourth\r\n"));
    EXPECT_EQ(box.readText(), "first\r\nsecond\r\n");
}

TEST(BoxClaim, NeverTakesOverABoxThatChangedBeforeItsFirstWrite) {
    MemoryOutputBox box("the answer of a newer click");
    BoxClaim claim(box, Text(unknownText));
    EXPECT_FALSE(claim.replace("late"));
    EXPECT_FALSE(claim.append("late"));
    EXPECT_EQ(box.readText(), "the answer of a newer click");
    EXPECT_EQ(box.log().size(), 0u);
}

// A claim of a lookup gives way to every newer click, also one that has not written yet: the
// newer lookup may claim the same text, and the older one must not take it from it.
TEST(BoxClaim, GivesWayToANewerClick) {
    MemoryOutputBox box("earlier answer");
    testing::UnreachableWhoisLine client;
    Endpoints endpoints;
    std::atomic<std::uint64_t> newestClick{1};
    LookupContext context{box, client, endpoints, nullptr, 1, &newestClick};
    BoxClaim claim(context, Text("earlier answer"));
    EXPECT_TRUE(claim.stillHolds());
    EXPECT_TRUE(claim.replace("first"));
    newestClick = 2;
    EXPECT_FALSE(claim.append("second"));
    EXPECT_EQ(box.readText(), "first");
}

// Many writers of the chains' steps and one follow-up at once: once any writer's text is in
// the box, no later write of the follow-up appears, and each of its writes lands whole.
TEST(BoxClaim, OneExtensionAmongManyWriters) {
    for (int round = 0; round < 20; ++round) {
        MemoryOutputBox box(unknownText);
        std::atomic<bool> go{false};
        std::vector<std::thread> writers;
        for (int w = 0; w < 4; ++w) {
            writers.emplace_back([&, w] {
                while (!go) {
                    std::this_thread::yield();
                }
                for (int i = 0; i < 50; ++i) {
                    box.setText("writer " + std::to_string(w));
                }
            });
        }
        BoxClaim claim(box, Text(unknownText));
        int written = 0;
        go = true;
        // Each writer writes at least once, so the claim is lost in the end.
        while (claim.append("x")) {
            ++written;
        }
        for (std::thread& t : writers) {
            t.join();
        }
        bool anotherWrote = false;
        int extensionWrites = 0;
        for (const auto& [operation, text] : box.log()) {
            if (operation == "set") {
                anotherWrote = true;
            } else {
                ASSERT_FALSE(anotherWrote) << "the extension wrote over a newer write";
                ++extensionWrites;
            }
        }
        EXPECT_EQ(extensionWrites, written);
    }
}

}  // namespace
}  // namespace tessaly
