// The fast stripTags against the literal one-deletion-per-piece algorithm: any difference
// aborts, also when stripping has too little room for its work and gives up partway.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "support/literal_strip_tags.h"
#include "support/naive_text_scans.h"
#include "support/show_bytes.h"
#include "text/strip_tags.h"

using namespace tessaly;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const TagStripping counted = stripTagsCounted(input);
    const std::optional<Text>& fast = counted.text;
    const Text reference = tessaly::testing::literalStripTags(input);
    if (fast != reference) {
        using tessaly::testing::showBytes;
        std::fprintf(stderr,
                     "stripTags differs from the literal deletions\ninput     %s\n"
                     "fast      %s\nreference %s\n",
                     showBytes(input).c_str(), showBytes(fast.value_or("(gave up)")).c_str(),
                     showBytes(reference).c_str());
        std::abort();
    }
    // With half the work it needs, stripping gives up or still gives the same bytes.
    const std::optional<Text> cut = stripTags(input, counted.work / 2);
    if (cut && *cut != reference) {
        std::fprintf(stderr, "stripTags with less room for its work gave other bytes\ninput %s\n",
                     tessaly::testing::showBytes(input).c_str());
        std::abort();
    }
    // The literal algorithm over the step-by-step scans, on inputs small enough for them.
    if (size <= 1024 && tessaly::testing::naiveStripTags(input) != reference) {
        std::fprintf(stderr,
                     "extractBetween or replaceText differ from the step-by-step scans\n"
                     "input %s\n",
                     tessaly::testing::showBytes(input).c_str());
        std::abort();
    }
    return 0;
}
