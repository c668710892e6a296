// Connections made ahead of a chain's web steps, against loopback servers: a request takes its
// host's standing connection and sends on it exactly what it sends on a connection of its own;
// no byte goes to a host before its step's turn; a host whose connect timed out fails its
// steps at once; what no step took is closed once the web steps are over; a proxy named in
// the environment leaves every request to connect as before.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/chains.h"
#include "base/version.h"
#include "net/connect_ahead.h"
#include "net/request.h"
#include "support/case_exchange.h"
#include "support/case_file.h"
#include "support/eventually.h"
#include "support/http_server.h"
#include "support/loopback_endpoints.h"
#include "support/memory_ports.h"
#include "support/recording_log.h"
#include "support/show_bytes.h"
#include "support/tcp_server.h"
#include "trace/trace_services.h"
#include "whois/web_whois.h"
#include "whois/whois_servers.h"

namespace tessaly {
namespace {

using namespace std::chrono_literals;
using testing::CannedReply;
using testing::HttpServer;
using testing::MemoryDomainBox;
using testing::MemoryOutputBox;
using testing::RecordingLog;
using testing::TcpScript;
using testing::TcpServer;
using testing::TestCertificates;
using testing::UnreachableWhoisLine;
using Log = std::vector<std::pair<std::string, Text>>;

class ConnectAheadTest : public ::testing::Test {
protected:
    void SetUp() override {
        initRequests();
        forgetFailedConnects();
    }
    void TearDown() override { forgetFailedConnects(); }
};

std::string originOfPort(const std::string& address, int port) {
    return "http://" + address + ":" + std::to_string(port);
}

// A GET through the connections made ahead; the request object, for its failure.
std::unique_ptr<RequestObject> get(const RequestPolicy& policy, ConnectAhead* ahead,
                                   const std::string& url) {
    auto request = std::make_unique<RequestObject>(policy, ahead);
    request->open("GET", url);
    setLookupHeaders(*request, url, true);
    request->send();
    return request;
}

bool anyLineHas(const std::vector<std::string>& lines, const std::string& part) {
    for (const std::string& line : lines) {
        if (line.find(part) != std::string::npos) {
            return true;
        }
    }
    return false;
}

// ---- one request and the connection made for it ------------------------------------------

// The first request to a host goes over the connection made ahead, plain or with TLS made on
// it then, and sends the bytes a request of its own sends; a second request to that host
// connects itself.
TEST_F(ConnectAheadTest, TheRequestTakesTheStandingConnectionAndSendsWhatItWouldSendAlone) {
    for (const bool tls : {false, true}) {
        auto server = tls ? std::make_unique<HttpServer>(TestCertificates::trusted().server())
                          : std::make_unique<HttpServer>();
        server->setFallback(CannedReply::ok("answer"));
        RequestPolicy policy;
        policy.caFile = TestCertificates::trusted().caFile();
        const std::string url = server->origin() + "/Tools/dig_trace/?q=1";
        RecordingLog diagnostics;

        get(policy, nullptr, url);
        ConnectAhead ahead({url}, policy);
        const auto first = get(policy, &ahead, url);
        const auto second = get(policy, &ahead, url);

        EXPECT_EQ(first->responseBody(), "answer") << tls;
        EXPECT_EQ(second->responseBody(), "answer") << tls;
        const auto requests = server->requests();
        ASSERT_EQ(requests.size(), 3u) << tls;
        EXPECT_EQ(requests[1].raw(), requests[0].raw()) << tls;
        EXPECT_EQ(requests[2].raw(), requests[0].raw()) << tls;
        std::vector<std::string> sent;
        for (const std::string& line : diagnostics.lines(LogTopic::http)) {
            if (line.starts_with("GET ")) {
                sent.push_back(line.substr(line.find(" ms")));
            }
        }
        EXPECT_EQ(sent,
                  (std::vector<std::string>{" ms", " ms over the connection made ahead", " ms"}))
            << tls;
    }
}

// A connection is made at once and nothing is sent on it; the ones no request took are closed
// when the connections go, a connect still under way is given up.
TEST_F(ConnectAheadTest, NothingIsSentAheadAndWhatNoRequestTookIsClosed) {
    TcpServer first({TcpScript::neverAnswer()});
    TcpServer second({TcpScript::neverAnswer()});
    const auto hanging = TcpServer::neverAccepting("127.0.55.9");
    {
        ConnectAhead ahead({originOfPort("127.0.0.1", first.port()) + "/a",
                            originOfPort("127.0.0.1", second.port()) + "/b",
                            originOfPort("127.0.55.9", hanging->port()) + "/c"},
                           RequestPolicy{});
        ASSERT_TRUE(first.waitForConnections(1));
        ASSERT_TRUE(second.waitForConnections(1));
    }
    for (const TcpServer* server : {&first, &second}) {
        EXPECT_TRUE(server->waitForClientClose(0));
        EXPECT_EQ(server->received(0), "");
        EXPECT_EQ(server->connections(), 1u);
    }
}

// A host whose connect timed out: its requests fail at once with the empty body, by the word
// of the connections made ahead even where the run keeps no memory, and by the run's memory
// for later requests and later chains, which try no connection to it while the memory holds.
TEST_F(ConnectAheadTest, AHostWhoseConnectTimedOutFailsItsRequestsAtOnce) {
    const auto hanging = TcpServer::neverAccepting("127.0.55.10");
    const std::string url = originOfPort("127.0.55.10", hanging->port()) + "/";
    const std::string timedOut = "not sent: the connect to " + url.substr(0, url.size() - 1);
    for (const long memoryMs : {0L, 60'000L}) {
        forgetFailedConnects();
        RequestPolicy policy;
        policy.connectTimeoutMs = 300;
        policy.connectFailureMemoryMs = memoryMs;
        RecordingLog diagnostics;
        {
            ConnectAhead ahead({url}, policy);
            for (int i = 0; i < 2; ++i) {
                const auto request = get(policy, &ahead, url);
                EXPECT_EQ(request->responseBody(), "");
                EXPECT_EQ(request->failure().rfind(timedOut + " timed out", 0), 0u)
                    << request->failure();
            }
        }
        if (memoryMs == 0) {
            continue;
        }
        EXPECT_EQ(get(policy, nullptr, url)->failure().rfind(timedOut, 0), 0u);
        const std::size_t before = diagnostics.lines(LogTopic::http).size();
        {
            ConnectAhead laterChain({url}, policy);
            EXPECT_EQ(get(policy, &laterChain, url)->failure().rfind(timedOut, 0), 0u);
        }
        const auto lines = diagnostics.lines(LogTopic::http);
        EXPECT_FALSE(
            anyLineHas({lines.begin() + static_cast<long>(before), lines.end()}, "connects ahead"));
    }
}

// A host that connects and then answers slowly is no dead host: its request over the standing
// connection times out, and the next request to it is sent.
TEST_F(ConnectAheadTest, ASlowAnswerOnAStandingConnectionLeavesTheHostAlive) {
    HttpServer server;
    CannedReply slow = CannedReply::ok("late");
    slow.delay = 800ms;
    server.setScript({slow, CannedReply::ok("in time")});
    RequestPolicy policy;
    policy.totalTimeoutMs = 300;
    const std::string url = server.origin() + "/";
    ConnectAhead ahead({url}, policy);
    EXPECT_EQ(get(policy, &ahead, url)->responseBody(), "");
    RequestPolicy patient;
    EXPECT_EQ(get(patient, nullptr, url)->responseBody(), "in time");
    EXPECT_EQ(server.requestCount(), 2u);
}

// A listening socket whose connections the test accepts and reads itself.
class Listener {
public:
    Listener() : fd_(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (bind(fd_, reinterpret_cast<sockaddr*>(&address), length) != 0 || listen(fd_, 8) != 0 ||
            getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            throw std::runtime_error("listener");
        }
        port_ = ntohs(address.sin_port);
    }
    ~Listener() { close(fd_); }
    int port() const { return port_; }
    // The next connection, or -1 after two seconds.
    int accept() const {
        pollfd waiting{fd_, POLLIN, 0};
        return poll(&waiting, 1, 2'000) == 1 ? ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC) : -1;
    }
    // What the connection received within half a second.
    static std::string received(int fd) {
        std::string bytes;
        char buffer[4096];
        pollfd waiting{fd, POLLIN, 0};
        while (poll(&waiting, 1, 500) == 1) {
            const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0) {
                break;
            }
            bytes.append(buffer, static_cast<std::size_t>(n));
        }
        return bytes;
    }

private:
    int fd_;
    int port_ = 0;
};

// A standing connection that the server closed while it waited, or that waited past its
// bound, is not used: the request goes on a connection of its own.
TEST_F(ConnectAheadTest, AConnectionClosedOrIdleTooLongIsNotUsed) {
    for (const bool closedByServer : {true, false}) {
        Listener listener;
        const std::string url = originOfPort("127.0.0.1", listener.port()) + "/x";
        RequestPolicy policy;
        policy.totalTimeoutMs = 300;  // nobody answers the request
        policy.standingIdleMs = closedByServer ? 60'000 : 20;
        RecordingLog diagnostics;
        ConnectAhead ahead({url}, policy);
        const int standing = listener.accept();
        ASSERT_GE(standing, 0);
        if (closedByServer) {
            close(standing);
        }
        std::this_thread::sleep_for(100ms);

        EXPECT_EQ(get(policy, &ahead, url)->responseBody(), "");
        const int own = listener.accept();
        ASSERT_GE(own, 0) << closedByServer;
        EXPECT_EQ(Listener::received(own).rfind("GET /x HTTP/1.1\r\n", 0), 0u) << closedByServer;
        close(own);
        if (!closedByServer) {
            EXPECT_EQ(Listener::received(standing), "");
            close(standing);
        }
        EXPECT_TRUE(anyLineHas(diagnostics.lines(LogTopic::http), closedByServer
                                                                      ? "was closed by the server"
                                                                      : "longer than its bound"));
    }
}

// ---- the chains ---------------------------------------------------------------------------

const std::string goodA = R"({"info": "\nA trace\n"})";

// Trace service A answers: services B to D, whose hosts are reachable, each got a connection
// ahead, received no byte on it, and saw it closed when the chain's web steps were over; A
// connected itself.
TEST_F(ConnectAheadTest, NoRequestReachesServiceBWhenServiceAAnswers) {
    HttpServer serviceA({CannedReply::ok(goodA)});
    std::vector<std::unique_ptr<TcpServer>> later;
    Endpoints endpoints = testing::endpointsAt("http://127.0.0.1:1");
    endpoints.traceServiceA.origin = serviceA.origin();
    for (WebService* service :
         {&endpoints.traceServiceB, &endpoints.traceServiceC, &endpoints.traceServiceD}) {
        later.push_back(std::make_unique<TcpServer>(std::vector{TcpScript::neverAnswer()}));
        service->origin = originOfPort("127.0.0.1", later.back()->port());
    }
    MemoryDomainBox domainBox("example.com");
    MemoryOutputBox box;
    UnreachableWhoisLine whois;
    LookupContext context{box, whois, endpoints};
    runDigTrace(domainBox, context);

    EXPECT_EQ(box.log(), (Log{{"set", Text(busyText)}, {"set", "A trace\r\n"}}));
    EXPECT_EQ(serviceA.requestCount(), 1u);
    EXPECT_EQ(context.connections, nullptr);
    for (const auto& server : later) {
        EXPECT_TRUE(server->waitForClientClose(0));
        EXPECT_EQ(server->connections(), 1u);
        EXPECT_EQ(server->received(0), "");
    }
}

// Every trace service's host drops connects: each service fails as it fails on its own, and
// only service A waits for a connect, its own, while B, C and D are connected to ahead; they
// (all twelve of D's requests) fail at once.
TEST_F(ConnectAheadTest, BehindHostsThatDropConnectsOnlyOneConnectBoundIsWaited) {
    std::vector<std::unique_ptr<TcpServer>> dead;
    Endpoints endpoints = testing::endpointsAt("http://127.0.0.1:1");
    Bounds bounds;
    bounds.request.connectTimeoutMs = 300;
    WebService* services[] = {&endpoints.traceServiceA, &endpoints.traceServiceB,
                              &endpoints.traceServiceC, &endpoints.traceServiceD};
    for (std::size_t i = 0; i < std::size(services); ++i) {
        const std::string address = "127.0.55." + std::to_string(i + 1);
        dead.push_back(TcpServer::neverAccepting(address));
        services[i]->origin = originOfPort(address, dead.back()->port());
    }
    RecordingLog diagnostics;
    MemoryDomainBox domainBox("example.com");
    MemoryOutputBox box;
    UnreachableWhoisLine whois;
    LookupContext context{
        .outputBox = box, .whoisLine = whois, .endpoints = endpoints, .bounds = bounds};
    runDigTrace(domainBox, context);

    const Text unknown(unknownText);
    EXPECT_EQ(box.log(), (Log{{"set", Text(busyText)},
                              {"set", unknown},
                              {"set", unknown},
                              {"set", unknown},
                              {"set", Text(traceServiceDPrefix) + unknown}}));
    std::vector<std::string> requests;
    for (const std::string& line : diagnostics.lines(LogTopic::http)) {
        if (line.starts_with("POST ") || line.starts_with("GET ")) {
            requests.push_back(line);
        }
    }
    ASSERT_EQ(requests.size(), 15u);
    EXPECT_EQ(requests[0].find("not sent"), std::string::npos) << requests[0];
    for (std::size_t i = 1; i < requests.size(); ++i) {
        EXPECT_NE(requests[i].find(": not sent: the connect to "), std::string::npos)
            << requests[i];
    }
}

// The whois chain connects ahead to web WHOIS service B only when service A is to run: a box
// that does not hold "未知" after the WHOIS step costs neither a connection; when it does, A
// connects and B is connected to at the same moment, and B, which does not run, gets no byte.
TEST_F(ConnectAheadTest, TheWhoisChainConnectsOnlyWhenItsWebStepsAreToRun) {
    for (const bool boxHoldsUnknown : {false, true}) {
        TcpServer serviceA({TcpScript::neverAnswer()});
        TcpServer serviceB({TcpScript::neverAnswer()});
        Endpoints endpoints;
        Bounds bounds;
        endpoints.webWhoisServiceA.origin = originOfPort("127.0.0.1", serviceA.port());
        endpoints.webWhoisServiceB.origin = originOfPort("127.0.0.1", serviceB.port());
        bounds.request.totalTimeoutMs = 300;  // A never answers
        MemoryOutputBox box(boxHoldsUnknown ? unknownText : "");
        MemoryDomainBox domainBox("www.example.com");
        UnreachableWhoisLine client;
        LookupContext context{
            .outputBox = box, .whoisLine = client, .endpoints = endpoints, .bounds = bounds};
        runWhoisLookup(domainBox, context);

        const std::size_t connected = boxHoldsUnknown ? 1 : 0;
        EXPECT_EQ(serviceA.connections(), connected) << boxHoldsUnknown;
        EXPECT_EQ(serviceB.connections(), connected) << boxHoldsUnknown;
        if (boxHoldsUnknown) {
            EXPECT_TRUE(testing::eventually([&] {
                return serviceA.received(0).starts_with("POST /baidu/whois/ HTTP/1.1\r\n");
            })) << serviceA.received(0);
            EXPECT_TRUE(serviceB.waitForClientClose(0));
            EXPECT_EQ(serviceB.received(0), "");
        }
    }
}

// ---- every case file, over connections made ahead -----------------------------------------

struct CaseService {
    LookupStep step;
    bool onTls;
    Text boxBefore;
};

std::optional<CaseService> caseServiceOf(const std::string& folder, const std::string& name) {
    const std::map<std::string, CaseService> services = {
        {"trace/A", {traceServiceA, true, Text(busyText)}},
        {"trace/B", {traceServiceB, false, Text(busyText)}},
        {"trace/C", {traceServiceC, false, Text(busyText)}},
        {"trace/D", {traceServiceD, false, Text(busyText)}},
        {"web_whois/A", {webWhoisServiceA, false, Text(unknownText)}},
        {"web_whois/B", {webWhoisServiceB, false, Text(unknownText)}},
    };
    const auto found = services.find(folder + "/" + name);
    return found != services.end() ? std::optional(found->second) : std::nullopt;
}

std::vector<std::string> everyCaseFile() {
    std::vector<std::string> files = testing::listCaseFiles(TESSALY_TEST_DATA "/trace");
    for (const std::string& file : testing::listCaseFiles(TESSALY_TEST_DATA "/web_whois")) {
        files.push_back(file);
    }
    return files;
}

class OverConnectionsMadeAhead : public ::testing::TestWithParam<std::string> {};

// The requests a case file lists, byte for byte, and the box it names, with the step's host
// connected to ahead as the chain does.
TEST_P(OverConnectionsMadeAhead, EachCaseSendsAndShowsWhatItsFileSays) {
    initRequests();
    const testing::CaseFile file = testing::readCaseFile(GetParam());
    const std::string folder = std::filesystem::path(GetParam()).parent_path().filename();
    const std::optional<CaseService> service =
        caseServiceOf(folder, testing::clientValue(file, "service"));
    ASSERT_TRUE(service) << file.path;
    const testing::ForgetCookies cookiesOfThisCaseOnly;
    auto server = service->onTls
                      ? std::make_unique<HttpServer>(TestCertificates::trusted().server())
                      : std::make_unique<HttpServer>();
    Endpoints endpoints = testing::endpointsAt(server->origin());
    Bounds bounds;
    bounds.request.caFile = TestCertificates::trusted().caFile();
    testing::CaseVariables variables = {
        {"HOST", server->hostHeader()},
        {"VERSION", std::string(tessalyVersion)},
        {"RESOLVER", endpoints.traceResolver},
        {"VIEWSTATE", std::string(traceServiceDFormViewState)},
        {"EVENTVALIDATION", std::string(traceServiceDFormEventValidation)},
        {"REGISTRAR", std::string(registrarWhoisHost)},
    };
    server->setScript(testing::replyScriptOf(file, variables));

    RecordingLog diagnostics;
    MemoryOutputBox box(service->boxBefore);
    UnreachableWhoisLine whois;
    LookupContext context{
        .outputBox = box, .whoisLine = whois, .endpoints = endpoints, .bounds = bounds};
    ConnectAhead ahead({server->origin() + "/"}, bounds.request);
    context.connections = &ahead;
    Text domain = testing::clientValue(file, "domain");
    service->step(domain, context);

    const auto requests = server->requests();
    // Web WHOIS service B's last key is the time of its request.
    if (!requests.empty() && requests[0].target.find("&_=") != std::string::npos) {
        variables["STAMP"] = requests[0].target.substr(requests[0].target.rfind("&_=") + 3);
    }
    const std::vector<std::string> expected = testing::expectedRequestsOf(file, variables);
    ASSERT_EQ(requests.size(), expected.size()) << file.path;
    for (std::size_t i = 0; i < requests.size(); ++i) {
        EXPECT_EQ(testing::showBytes(requests[i].raw()), testing::showBytes(expected[i]))
            << file.path << ", request " << i + 1;
    }
    EXPECT_EQ(testing::showBytes(box.readText()),
              testing::showBytes(testing::expectedOutputOf(file, variables)))
        << file.path;
    EXPECT_TRUE(anyLineHas(diagnostics.lines(LogTopic::http), "over the connection made ahead"))
        << file.path;
}

INSTANTIATE_TEST_SUITE_P(
    Files, OverConnectionsMadeAhead, ::testing::ValuesIn(everyCaseFile()),
    [](const ::testing::TestParamInfo<std::string>& info) {
        return std::filesystem::path(info.param).parent_path().filename().string() + "_" +
               testing::caseTestName(info);
    });

// ---- a proxy in the environment -----------------------------------------------------------

// The proxy variables of the environment, set for one test and put back after it.
class ProxyEnvironment {
public:
    explicit ProxyEnvironment(const std::map<std::string, std::string>& set) {
        for (const char* name : names) {
            const char* value = std::getenv(name);
            if (value != nullptr) {
                saved_[name] = value;
            }
            unsetenv(name);
        }
        for (const auto& [name, value] : set) {
            setenv(name.c_str(), value.c_str(), 1);
        }
    }
    ~ProxyEnvironment() {
        for (const char* name : names) {
            unsetenv(name);
        }
        for (const auto& [name, value] : saved_) {
            setenv(name.c_str(), value.c_str(), 1);
        }
    }

private:
    static constexpr const char* names[] = {"http_proxy",  "HTTP_PROXY", "https_proxy",
                                            "HTTPS_PROXY", "all_proxy",  "ALL_PROXY",
                                            "no_proxy",    "NO_PROXY"};
    std::map<std::string, std::string> saved_;
};

// Where libcurl may send the request through a proxy, no connection is made ahead to the
// host: the request goes the way it always went. Where no_proxy spares the host, or only
// another scheme has a proxy, the host is connected to ahead.
TEST_F(ConnectAheadTest, AProxyInTheEnvironmentLeavesTheRequestsAsTheyWere) {
    const std::string proxy = "http://127.0.0.1:9";
    struct Case {
        const char* name;
        std::map<std::string, std::string> environment;
        bool connectsAhead;
    };
    const Case cases[] = {
        {"no proxy", {}, true},
        {"http_proxy", {{"http_proxy", proxy}}, false},
        {"HTTP_PROXY", {{"HTTP_PROXY", proxy}}, false},
        {"all_proxy", {{"all_proxy", proxy}}, false},
        {"ALL_PROXY", {{"ALL_PROXY", proxy}}, false},
        {"only https_proxy", {{"https_proxy", proxy}}, true},
        {"no_proxy names the host",
         {{"http_proxy", proxy}, {"no_proxy", "localhost, 127.0.0.1"}},
         true},
        {"NO_PROXY is *", {{"http_proxy", proxy}, {"NO_PROXY", "*"}}, true},
        {"no_proxy names another host", {{"http_proxy", proxy}, {"no_proxy", "127.0.0.2"}}, false},
        {"no_proxy names a domain", {{"http_proxy", proxy}, {"no_proxy", ".0.0.1"}}, false},
    };
    for (const Case& c : cases) {
        const ProxyEnvironment environment(c.environment);
        TcpServer host({TcpScript::neverAnswer()});
        {
            ConnectAhead ahead({originOfPort("127.0.0.1", host.port()) + "/"}, RequestPolicy{});
            EXPECT_EQ(host.waitForConnections(1, c.connectsAhead ? 2s : 300ms), c.connectsAhead)
                << c.name;
        }
        EXPECT_EQ(host.connections(), c.connectsAhead ? 1u : 0u) << c.name;
    }
}

// Through a proxy, trace service A reaches its answer although its host drops every connect
// made straight to it.
TEST_F(ConnectAheadTest, ThroughAProxyTheChainAsksAsItAlwaysDid) {
    HttpServer proxy({CannedReply::ok(goodA)});
    const ProxyEnvironment environment({{"http_proxy", proxy.origin()}});
    const auto hanging = TcpServer::neverAccepting("127.0.55.11");
    Endpoints endpoints = testing::endpointsAt("http://127.0.0.1:1");
    Bounds bounds;
    endpoints.traceServiceA.origin = originOfPort("127.0.55.11", hanging->port());
    bounds.request.connectTimeoutMs = 300;
    MemoryDomainBox domainBox("example.com");
    MemoryOutputBox box;
    UnreachableWhoisLine whois;
    LookupContext context{
        .outputBox = box, .whoisLine = whois, .endpoints = endpoints, .bounds = bounds};
    runDigTrace(domainBox, context);

    EXPECT_EQ(box.readText(), "A trace\r\n");
    ASSERT_EQ(proxy.requestCount(), 1u);
    EXPECT_EQ(proxy.requests()[0].target,
              endpoints.traceServiceA.origin + std::string(endpoints.traceServiceA.path));
}

}  // namespace
}  // namespace tessaly
