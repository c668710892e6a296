// The start-up update check against a loopback version endpoint, through a recording
// message-box seam.
//
// GBK characters are written as escaped bytes. A literal is split wherever a hex digit
// letter follows an escape ("\xB0" "a"), or the compiler would read it as one escape.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "base/version.h"
#include "net/request.h"
#include "support/http_server.h"
#include "support/memory_ports.h"
#include "support/show_bytes.h"
#include "update/update_check.h"

namespace tessaly {
namespace {

using namespace std::string_literals;
using testing::CannedReply;
using testing::HttpServer;
using testing::RecordingMessageBoxes;
using testing::RefusingPort;
using testing::showBytes;
using Fault = CannedReply::Fault;

// Starts from the fixed endpoints and replaces only the version endpoint's origin. Each test can
// then aim the check at its own loopback server, while the download page and second site used in
// the box text stay the fixed ones.
Endpoints endpointsFor(const std::string& origin) {
    Endpoints e = fixedEndpoints();
    e.versionEndpoint.origin = origin;
    return e;
}

// 版本有更新!请至 <page> 获取最新版本 CR LF 或者至 <site> 获取新版本 CR LF
std::string expectedBoxText(const Endpoints& e) {
    // The expected text joins the fixed GBK pieces with the download page URL and the second site,
    // both taken from the same Endpoints the check was given. A change to either value therefore
    // changes the expected bytes with it, and each of the two lines ends in CR LF.
    return "\xB0\xE6\xB1\xBE\xD3\xD0\xB8\xFC\xD0\xC2!\xC7\xEB\xD6\xC1" + e.downloadPage.url() +
           "\xBB\xF1\xC8\xA1\xD7\xEE\xD0\xC2\xB0\xE6\xB1\xBE\r\n"
           "\xBB\xF2\xD5\xDF\xD6\xC1" +
           e.secondDownloadSite + "\xBB\xF1\xC8\xA1\xD0\xC2\xB0\xE6\xB1\xBE\r\n";
}
// These bytes are the same as the opening of the box text, up to its "!".
const std::string expectedCaption = "\xB0\xE6\xB1\xBE\xD3\xD0\xB8\xFC\xD0\xC2";  // 版本有更新

// Each test starts from a held version of "1.10" and releases it afterwards, so no test inherits
// the version another one left behind.
class UpdateCheckTest : public ::testing::Test {
protected:
    // The request layer is initialised once, before any test of the suite runs.
    static void SetUpTestSuite() { initRequests(); }
    void SetUp() override { appVersion = "1.10"; }
    void TearDown() override { releaseAppVersion(); }
};

// The cases read the reply as a number, not as text. "1.1" equals "1.10", "1.9" is larger than
// 1.10, "1.10.1" counts only as 1.10, and "1.2e0" is 1.2. A reply 0.0000001 above 1.10 shows
// nothing, while one 0.0000002 above shows the box. Leading blanks are skipped, a zero byte ends
// the reply, and the HTTP status is ignored, so a 500 page starting with "2.0" still shows the
// box.
TEST_F(UpdateCheckTest, BoxOnlyForANewerNumber) {
    struct Case {
        const char* name;
        CannedReply reply;
        bool shows;
    };
    const Case cases[] = {
        {"same", CannedReply::ok("1.10"), false},
        {"same, shorter", CannedReply::ok("1.1"), false},
        {"newer", CannedReply::ok("1.11"), true},
        {"1.9 is larger than 1.10", CannedReply::ok("1.9"), true},
        {"just below the margin", CannedReply::ok("1.1000001"), false},
        {"just above the margin", CannedReply::ok("1.1000002"), true},
        {"only the leading number", CannedReply::ok("1.10.1"), false},
        {"older", CannedReply::ok("1.09"), false},
        {"exponent", CannedReply::ok("1.2e0"), true},
        {"full-width 1.11", CannedReply::ok("\xA3\xB1\xA3\xAE\xA3\xB1\xA3\xB1"), true},  // １．１１
        {"full-width 1.10", CannedReply::ok("\xA3\xB1\xA3\xAE\xA3\xB1\xA3\xB0"),
         false},  // １．１０
        {"leading space, CR LF", CannedReply::ok(" 1.11\r\n"), true},
        {"leading space, CR LF, same", CannedReply::ok("\t 1.10\r\n"), false},
        {"zero byte ends the reply",
         CannedReply::ok("1.1\0"s
                         "5"),
         false},
        {"zero byte after a newer number",
         CannedReply::ok("2\0"s
                         "0.1"),
         true},
        {"HTML error page", CannedReply::ok("<html><body>404 Not Found</body></html>", 404), false},
        {"error page beginning with a number", CannedReply::ok("2.0 <html>oops</html>", 500), true},
        {"empty", CannedReply::ok(""), false},
        {"closes early", CannedReply::failing(Fault::closeEarly), false},
        {"wrong length", CannedReply::failing(Fault::wrongContentLength), false},
    };
    // Every case gets its own server and recorder, so the request count and the list of boxes
    // start empty each time.
    for (const Case& c : cases) {
        HttpServer server({c.reply});
        const Endpoints endpoints = endpointsFor(server.origin());
        RecordingMessageBoxes boxes;
        checkForUpdate(endpoints, fixedBounds().request, boxes);
        // Exactly one request goes out per check, even when the reply breaks off or has the wrong
        // length.
        EXPECT_EQ(server.requestCount(), 1u) << c.name;
        const auto shown = boxes.shown();
        // ASSERT stops here on a wrong count, so shown[0] is never read from an empty list.
        ASSERT_EQ(shown.size(), c.shows ? 1u : 0u) << c.name;
        if (c.shows) {
            EXPECT_EQ(showBytes(shown[0].first), showBytes(expectedCaption)) << c.name;
            EXPECT_EQ(showBytes(shown[0].second), showBytes(expectedBoxText(endpoints))) << c.name;
        }
    }
}

// A refused connection ends like a failed reply: no box is shown.
TEST_F(UpdateCheckTest, UnreachableEndpointShowsNothing) {
    RefusingPort refusing;
    RecordingMessageBoxes boxes;
    checkForUpdate(endpointsFor("http://127.0.0.1:" + std::to_string(refusing.port())),
                   fixedBounds().request, boxes);
    EXPECT_TRUE(boxes.shown().empty());
}

TEST_F(UpdateCheckTest, AsksTheServerPastAnyCache) {
    HttpServer server({CannedReply::ok("1.10")});
    RecordingMessageBoxes boxes;
    checkForUpdate(endpointsFor(server.origin()), fixedBounds().request, boxes);
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].raw(), "GET " + std::string(Endpoints{}.versionEndpoint.path) +
                                     " HTTP/1.1\r\n"
                                     "Host: " +
                                     server.hostHeader() + "\r\nUser-Agent: " + userAgent() +
                                     "\r\n"
                                     "Accept: */*\r\n"
                                     "Cache-Control: no-cache\r\n"
                                     "Pragma: no-cache\r\n"
                                     "\r\n");
}

// The fallback reply answers both checks, since no list of replies is given.
TEST_F(UpdateCheckTest, ComparesWithTheVersionItHolds) {
    HttpServer server;
    server.setFallback(CannedReply::ok("1.10"));
    RecordingMessageBoxes boxes;
    // 1.09 is below the served 1.10, so the first check shows a box.
    appVersion = "1.09";
    checkForUpdate(endpointsFor(server.origin()), fixedBounds().request, boxes);
    EXPECT_EQ(boxes.shown().size(), 1u);
    releaseAppVersion();  // an empty version reads as 0
    checkForUpdate(endpointsFor(server.origin()), fixedBounds().request, boxes);
    // The recorder keeps the boxes of earlier calls, so the second box brings the count to two.
    EXPECT_EQ(boxes.shown().size(), 2u);
}

// startUpdateCheck sets the held version before it returns, which the next check confirms, and
// leaves the request to a worker thread.
TEST_F(UpdateCheckTest, StartSetsTheVersionAndChecksOnAWorker) {
    // The worker is never waited for; it shares the ownership of its boxes.
    const auto boxes = std::make_shared<RecordingMessageBoxes>();
    HttpServer server({CannedReply::ok("1.11")});
    releaseAppVersion();
    startUpdateCheck(endpointsFor(server.origin()), fixedBounds(), boxes);
    EXPECT_EQ(appVersion, tessalyVersion);

    // The loop polls every 5 ms. The 60-second deadline only bounds a hang; it is not the expected
    // wait.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (boxes->shown().empty() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const auto shown = boxes->shown();
    // A box here means the built-in version compares lower than the served 1.11.
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].first, expectedCaption);
    EXPECT_EQ(server.requestCount(), 1u);
}

}  // namespace
}  // namespace tessaly
