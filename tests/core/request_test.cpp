// The request object against real loopback servers: the bytes on the wire, the body as
// received, and an empty body for every kind of failure.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include <optional>
#include <string>

#include "net/request.h"
#include "support/case_exchange.h"
#include "support/http_server.h"
#include "support/tcp_server.h"

namespace tessaly {
namespace {

using testing::CannedReply;
using testing::HttpServer;
using testing::RefusingPort;
using testing::TestCertificates;
using Fault = CannedReply::Fault;

class RequestTest : public ::testing::Test {
protected:
    // Runs once before the first test of this fixture, so every RequestTest case sends through the
    // set-up request machinery; the plain TEST cases below do not run it.
    static void SetUpTestSuite() { initRequests(); }
};

// Drives one request through open, setLookupHeaders and send, then returns only the body. The
// tests below show that setLookupHeaders puts the URL itself in Referer and adds X-Requested-With
// only when withXRequestedWith is true. An absent body calls the no-argument send, so a GET
// carries no Content-Length.
Bytes fetch(const RequestPolicy& policy, std::string_view method, const std::string& url,
            std::optional<std::string_view> body = std::nullopt, bool withXRequestedWith = true) {
    RequestObject request(policy);
    request.open(method, url);
    setLookupHeaders(request, url, withXRequestedWith);
    if (body) {
        request.send(*body);
    } else {
        request.send();
    }
    return request.responseBody();
}

// These two lines follow Referer and the optional X-Requested-With in both the POST and the GET
// expectations. The GET carries Content-Type too.
const std::string commonTail =
    "Accept: application/json, text/javascript, */*; q=0.01\r\n"
    "Content-Type: application/x-www-form-urlencoded; charset=UTF-8\r\n";

TEST_F(RequestTest, PostCarriesTheHeadersInOrderAndNothingElse) {
    HttpServer server({CannedReply::ok("answer")});
    const std::string url = server.origin() + "/Tools/dig_trace/";
    // The body "host=example.com&opcode=digtrace" is 5 + 11 + 1 + 7 + 8 = 32 bytes, which gives
    // the Content-Length: 32 expected below.
    EXPECT_EQ(fetch({}, "POST", url, "host=example.com&opcode=digtrace"), "answer");

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    // Compares the whole raw request byte for byte, so any extra header, a reordered header or a
    // different line ending fails the test.
    EXPECT_EQ(requests[0].raw(),
              "POST /Tools/dig_trace/ HTTP/1.1\r\n"
              "Host: " +
                  server.hostHeader() + "\r\nUser-Agent: " + userAgent() +
                  "\r\n"
                  "Referer: " +
                  url +
                  "\r\n"
                  "X-Requested-With: XMLHttpRequest\r\n" +
                  commonTail +
                  "Content-Length: 32\r\n"
                  "\r\n"
                  "host=example.com&opcode=digtrace");
}

TEST_F(RequestTest, GetSendsTheSameHeadersWithoutBody) {
    HttpServer server({CannedReply::ok("page")});
    const std::string url = server.origin() + "/?hostnames=a&type=";
    // Passes false for withXRequestedWith, so the expected request has no X-Requested-With line,
    // no Content-Length and an empty body after the blank line.
    EXPECT_EQ(fetch({}, "GET", url, std::nullopt, false), "page");

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].raw(),
              "GET /?hostnames=a&type= HTTP/1.1\r\n"
              "Host: " +
                  server.hostHeader() + "\r\nUser-Agent: " + userAgent() +
                  "\r\n"
                  "Referer: " +
                  url + "\r\n" + commonTail + "\r\n");
}

TEST_F(RequestTest, LongBodyIsSentAtOnceWithoutExpect) {
    HttpServer server({CannedReply::ok("ok")});
    // curl would ask for "100 Continue" before a body of this size.
    const std::string body((1u << 20) + 1000, 'v');
    EXPECT_EQ(fetch({}, "POST", server.origin() + "/lookup-dg.aspx", body, false), "ok");
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    // header() gives an empty string for a header that was not sent, so this checks that no Expect
    // header went out.
    EXPECT_EQ(requests[0].header("Expect"), "");
    // Host, User-Agent, Referer, Accept, Content-Type, Content-Length
    EXPECT_EQ(requests[0].headerLines.size(), 6u);
    EXPECT_EQ(requests[0].body, body);
}

TEST_F(RequestTest, BodyTextGoesOutAsUtf8) {
    HttpServer server({CannedReply::ok("")});
    // The four non-ASCII input bytes arrive as six different bytes. The ASCII parts, including
    // "$|", pass unchanged.
    fetch({}, "POST", server.origin() + "/", "d=\xC0\xFD\xD7\xD3.com&x=$|");  // d=例子.com
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].body, "d=\xE4\xBE\x8B\xE5\xAD\x90.com&x=$|");
}

// The cases show the rule. Spaces, tabs, control bytes, DEL and "#" are percent-encoded, and so
// are non-ASCII bytes after conversion. "$", "|", quotes, angle and curly brackets, "^", "`", "\"
// and existing "%" sequences stay raw, even the invalid "%zz".
TEST(UrlWireForm, EncodesOnlyWhatCannotStandRaw) {
    struct Case {
        std::string_view url;
        std::string_view wire;
    } cases[] = {
        {"http://h/?q=a&b=c$d|e", "http://h/?q=a&b=c$d|e"},
        {"http://h/?q=a b", "http://h/?q=a%20b"},
        {"http://h/?q=\xC0\xFD\xD7\xD3", "http://h/?q=%E4%BE%8B%E5%AD%90"},  // 例子
        {"http://h/?q=a\tb\x01\x7F", "http://h/?q=a%09b%01%7F"},
        {"http://h/?q=a#b", "http://h/?q=a%23b"},
        {"http://h/?q=%41%zz\"<>{}^`\\", "http://h/?q=%41%zz\"<>{}^`\\"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(urlWireForm(c.url), c.wire) << c.url;
    }
}

// The same encoding reaches the request target and Referer. The "#" is encoded, so the text after
// it stays in the query and is not dropped as a fragment.
TEST_F(RequestTest, UrlAndRefererArriveInTheWireForm) {
    HttpServer server;
    // hostnames=例 子&x="<>{}^`|%zz\#
    const std::string query = "/?hostnames=\xC0\xFD \xD7\xD3&x=\"<>{}^`|%zz\\#";
    const std::string wireQuery = "/?hostnames=%E4%BE%8B%20%E5%AD%90&x=\"<>{}^`|%zz\\%23";
    fetch({}, "GET", server.origin() + query);
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].target, wireQuery);
    EXPECT_EQ(requests[0].header("Referer"), server.origin() + wireQuery);
}

TEST_F(RequestTest, BodyComesBackAsReceivedWhateverTheStatus) {
    // This string is built with an explicit length of 4, so its embedded NUL and the 0xFF byte are
    // part of the body under test.
    const std::string withZero("a\0b\xFF", 4);
    struct Case {
        CannedReply reply;
        std::string expected;
    } cases[] = {
        {CannedReply::ok("server error page", 500), "server error page"},
        {CannedReply::ok("missing", 404), "missing"},
        {CannedReply::ok(withZero), withZero},
        {CannedReply::ok(""), ""},
    };
    for (const Case& c : cases) {
        HttpServer server({c.reply});
        // Error statuses still give their body, and an empty body comes back empty. A case fails
        // only if bytes are changed or lost.
        EXPECT_EQ(fetch({}, "POST", server.origin() + "/", "x"), c.expected) << c.reply.status;
    }
}

TEST_F(RequestTest, FollowsAFewRedirects) {
    HttpServer server({CannedReply::redirect("/next"), CannedReply::ok("there")});
    EXPECT_EQ(fetch({}, "GET", server.origin() + "/first"), "there");
    const auto requests = server.requests();
    // The second request goes to the redirect's target path.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].target, "/next");
}

TEST_F(RequestTest, EveryFailureGivesAnEmptyBody) {
    // The 400 ms total timeout keeps the never-answering case short. A 1000-byte cap makes
    // huge(1001) exactly one byte over, with and without an announced length.
    RequestPolicy quick;
    quick.connectTimeoutMs = 2'000;
    quick.totalTimeoutMs = 400;
    quick.maxBodyBytes = 1000;
    struct Case {
        const char* name;
        CannedReply reply;
    } cases[] = {
        {"never answers", CannedReply::failing(Fault::neverAnswer)},
        {"closes early", CannedReply::failing(Fault::closeEarly)},
        {"wrong Content-Length", CannedReply::failing(Fault::wrongContentLength)},
        {"broken chunked", CannedReply::failing(Fault::brokenChunked)},
        {"over the cap", CannedReply::huge(1001)},
        {"over the cap, length not announced", CannedReply::huge(1001, false)},
        {"redirect loop", CannedReply::failing(Fault::redirectLoop)},
    };
    for (const Case& c : cases) {
        HttpServer server({c.reply});
        EXPECT_EQ(fetch(quick, "POST", server.origin() + "/", "x"), "") << c.name;
        // At least one request reached the server in every case, so each failure happens after
        // sending, not before connecting.
        EXPECT_GE(server.requestCount(), 1u) << c.name;
    }
}

// A host whose connect timed out is not connected to again for a while: the next request to
// it fails at once, and says so. Other ports, refused connects and a memory of zero are left
// alone.
TEST_F(RequestTest, AHostWhoseConnectTimedOutIsLeftAloneForAWhile) {
    // Clears connect failures that earlier tests may have remembered, so the first connect here is
    // a real attempt.
    forgetFailedConnects();
    const auto dropping = testing::TcpServer::neverAccepting();
    const std::string droppingUrl = "http://127.0.0.1:" + std::to_string(dropping->port()) + "/";
    RefusingPort refusing;
    const std::string refusingUrl = "http://127.0.0.1:" + std::to_string(refusing.port()) + "/";
    HttpServer answering({CannedReply::ok("answer")});
    RequestPolicy policy;
    policy.connectTimeoutMs = 300;

    // Returns the request's failure text and checks on the way that the body is empty. rfind(x, 0)
    // is a prefix test: 0 means the text starts with x, npos means it does not.
    const auto failure = [&](const RequestPolicy& p, const std::string& url) {
        RequestObject request(p);
        request.open("GET", url);
        request.send();
        EXPECT_TRUE(request.responseBody().empty()) << url;
        return request.failure();
    };
    const std::string notSent =
        "not sent: the connect to " + droppingUrl.substr(0, droppingUrl.size() - 1) + " timed out";
    // The first attempt really times out after 300 ms, so its failure does not start with "not
    // sent". The second attempt hits the remembered failure and gets the "not sent" message.
    EXPECT_EQ(failure(policy, droppingUrl).rfind("not sent", 0), std::string::npos);
    EXPECT_EQ(failure(policy, droppingUrl).rfind(notSent, 0), 0u);
    EXPECT_EQ(fetch(policy, "GET", answering.origin() + "/"), "answer");  // another port

    RequestPolicy forgetful = policy;
    // A memory of zero makes this request try the connect again even though the failure above is
    // still remembered.
    forgetful.connectFailureMemoryMs = 0;
    EXPECT_EQ(failure(forgetful, droppingUrl).rfind("not sent", 0), std::string::npos);
    forgetFailedConnects();
    // After forgetting, the normal policy tries a real connect again.
    EXPECT_EQ(failure(policy, droppingUrl).rfind("not sent", 0), std::string::npos);

    // A refused connect costs nothing and is tried every time.
    EXPECT_EQ(failure(policy, refusingUrl).rfind("not sent", 0), std::string::npos);
    // A refused connect is never remembered, so the second attempt is also real.
    EXPECT_EQ(failure(policy, refusingUrl).rfind("not sent", 0), std::string::npos);
    // Clears the remembered failure again so that later tests connect normally.
    forgetFailedConnects();
}

TEST_F(RequestTest, RedirectsStopAfterTheLimit) {
    HttpServer server({CannedReply::failing(Fault::redirectLoop)});
    EXPECT_EQ(fetch({}, "GET", server.origin() + "/loop"), "");
    // Six requests reach the server: the first plus five redirects. The next redirect is not
    // followed, and the body is empty.
    EXPECT_EQ(server.requestCount(), 6u);  // the first request and five redirects
}

TEST_F(RequestTest, BodyUpToTheCapIsKept) {
    RequestPolicy policy;
    policy.maxBodyBytes = 1000;
    // A body of exactly maxBodyBytes is kept whole, whether or not Content-Length announced it.
    for (bool announced : {true, false}) {
        HttpServer server({CannedReply::huge(1000, announced)});
        EXPECT_EQ(fetch(policy, "GET", server.origin() + "/"), std::string(1000, 'x'));
    }
}

TEST_F(RequestTest, DefaultCapRefusesALargerBody) {
    for (bool announced : {true, false}) {
        // One byte over the default cap fails both with and without an announced length.
        HttpServer server({CannedReply::huge(RequestPolicy{}.maxBodyBytes + 1, announced)});
        EXPECT_EQ(fetch({}, "GET", server.origin() + "/"), "") << announced;
    }
}

TEST_F(RequestTest, RefusedConnectionGivesAnEmptyBody) {
    RefusingPort port;
    EXPECT_EQ(fetch({}, "POST", "http://127.0.0.1:" + std::to_string(port.port()) + "/", "x"), "");
}

TEST_F(RequestTest, UnsupportedMethodSendsNothing) {
    HttpServer server({CannedReply::ok("no")});
    EXPECT_EQ(fetch({}, "PUT", server.origin() + "/", "x"), "");
    // The unsupported method is turned away before any connection is made, so the server sees no
    // request.
    EXPECT_EQ(server.requestCount(), 0u);
}

TEST_F(RequestTest, TlsWithTheTrustedAuthority) {
    HttpServer server(TestCertificates::trusted().server(), {CannedReply::ok("secure")});
    RequestPolicy policy;
    // Naming the test authority's CA file is what lets the handshake succeed. The Referer and body
    // still arrive unchanged over TLS.
    policy.caFile = TestCertificates::trusted().caFile();
    const std::string url = server.origin() + "/Tools/dig_trace/";
    EXPECT_EQ(fetch(policy, "POST", url, "host=a"), "secure");
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].header("Referer"), url);
    EXPECT_EQ(requests[0].body, "host=a");
}

TEST_F(RequestTest, UntrustedCertificateFailsTheRequest) {
    RequestPolicy trustsTestCa;
    trustsTestCa.caFile = TestCertificates::trusted().caFile();
    {
        HttpServer stranger(TestCertificates::untrusted().server(), {CannedReply::ok("no")});
        EXPECT_EQ(fetch(trustsTestCa, "POST", stranger.origin() + "/", "x"), "");
        // A request count of 0 in each block means the certificate check fails the handshake
        // before any HTTP request is sent.
        EXPECT_EQ(stranger.requestCount(), 0u);
    }
    {
        // The system's trust store does not know the test authority.
        HttpServer server(TestCertificates::trusted().server(), {CannedReply::ok("no")});
        EXPECT_EQ(fetch({}, "POST", server.origin() + "/", "x"), "");
        EXPECT_EQ(server.requestCount(), 0u);
    }
    {
        // A trusted certificate for 127.0.0.1 does not stand for another host name.
        HttpServer server(TestCertificates::trusted().server(), {CannedReply::ok("no")});
        // Uses the same server under the name "localhost", which the certificate does not cover,
        // so verification fails even with the trusted CA.
        const std::string url = "https://localhost:" + std::to_string(server.port()) + "/";
        EXPECT_EQ(fetch(trustsTestCa, "POST", url, "x"), "");
        EXPECT_EQ(server.requestCount(), 0u);
    }
}

// The run keeps one cookie store, as a system's HTTP stack does: a cookie that a reply sets
// goes with later requests to that host, also from a new request object, and to no other
// host. Nothing of it is written to disk.
TEST_F(RequestTest, CookiesLastForTheRunAndStayWithTheirHost) {
    // Kept alive until the end of the test, so the cookies set here are handled per its
    // ForgetCookies type.
    const testing::ForgetCookies cookiesOfThisTestOnly;
    CannedReply setsSession = CannedReply::ok("first");
    setsSession.headers = {"Set-Cookie: ASP.NET_SessionId=abc123; path=/; HttpOnly"};
    HttpServer server({setsSession, CannedReply::ok("second"), CannedReply::ok("third")});
    fetch({}, "POST", server.origin() + "/lookup-dg.aspx", "a");
    fetch({}, "POST", server.origin() + "/lookup-dg.aspx", "b");
    // The same server under another host name is another site.
    fetch({}, "GET", "http://localhost:" + std::to_string(server.port()) + "/");

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 3u);
    // The first request has no cookie yet. The second, from a new request object, carries only the
    // name=value pair, without path or HttpOnly. The third goes to "localhost" and gets none.
    EXPECT_EQ(requests[0].header("Cookie"), "");
    EXPECT_EQ(requests[1].header("Cookie"), "ASP.NET_SessionId=abc123");
    EXPECT_EQ(requests[2].header("Cookie"), "");
}

// Fifty lookups at once set and send cookies through the one store (ThreadSanitizer checks
// the locking in its build).
TEST_F(RequestTest, ManyRequestsShareTheCookieStore) {
    const testing::ForgetCookies cookiesOfThisTestOnly;
    CannedReply setsCookie = CannedReply::ok("ok");
    setsCookie.headers = {"Set-Cookie: visit=1; path=/"};
    HttpServer server;
    // With no canned list, every request receives the fallback reply, so each one sets the cookie.
    server.setFallback(setsCookie);
    std::vector<std::thread> lookups;
    std::atomic<int> answered{0};
    for (int i = 0; i < 50; ++i) {
        // i is captured by value because the loop variable changes. server and answered are
        // captured by reference and stay alive until every thread is joined.
        lookups.emplace_back([&, i] {
            const std::string url = server.origin() + "/page" + std::to_string(i);
            for (int n = 0; n < 2; ++n) {
                if (fetch({}, "POST", url, "x") == "ok") {
                    ++answered;
                }
            }
        });
    }
    for (std::thread& lookup : lookups) {
        lookup.join();
    }
    // 50 threads each make 2 requests, and all 100 must succeed.
    EXPECT_EQ(answered, 100);
    std::size_t withCookie = 0;
    for (const auto& request : server.requests()) {
        // The cookie has path=/ on one host, so a thread's first request can already carry a
        // cookie set by another thread. That is why the check below is a lower bound rather than
        // an exact count.
        withCookie += request.header("Cookie") == "visit=1" ? 1 : 0;
    }
    // Every lookup's second request comes after its first reply set the cookie.
    EXPECT_GE(withCookie, 50u);
}

}  // namespace
}  // namespace tessaly
