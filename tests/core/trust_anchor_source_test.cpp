// Which trust anchor the native trace's walk starts its DNSSEC checks from, as its diagnostics
// say: Debian's file (dns-root-data, which the package recommends) when it names the root's
// keys, else the copy built into the program.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "lookup/endpoints.h"
#include "support/native_walk.h"
#include "support/recording_log.h"

namespace tessaly {
namespace {

// The trace lines that name the trust anchor taken, after a walk with this anchor file.
std::vector<std::string> anchorLines(const std::string& anchorPath) {
    testing::RecordingLog diagnostics;
    testing::NativeWalk walk;
    walk.addStandardServers();
    walk.settings.trustAnchorPath = anchorPath;
    walk.settings.builtInTrustAnchor = fixedEndpoints().walk.builtInTrustAnchor;
    walk.run("www.example.test");
    std::vector<std::string> found;
    for (const std::string& line : diagnostics.lines(LogTopic::trace)) {
        if (line.starts_with("traceNative: trust anchor from ")) {
            found.push_back(line);
        }
    }
    return found;
}

TEST(TrustAnchorSource, DebiansFileWhenItNamesTheRootsKeysElseTheBuiltInCopy) {
    const std::string debians = TESSALY_TEST_DATA "/dns/root.key";
    const std::string missing = "/nonexistent/dns/root.key";
    struct Case {
        std::string path;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {debians, {"traceNative: trust anchor from " + debians + ": DNSKEY 20326, DNSKEY 38696"}},
        {missing, {"traceNative: trust anchor from the built-in copy: DS 20326, DS 38696"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(anchorLines(c.path), c.lines) << c.path;
    }
}

// Where dns-root-data is installed, the program's own walk takes its file, and the file names
// the key that signs the root since 2024.
TEST(TrustAnchorSource, TheProgramTakesTheInstalledFile) {
    const std::string& path = fixedEndpoints().walk.trustAnchorPath;
    if (!std::filesystem::exists(path)) {
        GTEST_SKIP() << path << " is missing: dns-root-data is not installed";
    }
    const std::vector<std::string> lines = anchorLines(path);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind("traceNative: trust anchor from " + path + ": ", 0), 0u) << lines[0];
    EXPECT_NE(lines[0].find(" 38696"), std::string::npos) << lines[0];
}

}  // namespace
}  // namespace tessaly
