// The trace chain from the click on, on loopback, with the program's own request policy (5 s a
// connect, a minute's memory of timed-out connects):
//   - behind four trace services whose hosts drop connects (each a listening socket with a
//     full accept queue, on 127.0.56.1 to .4): the time from the click to the native walk's
//     first block, the walk on the tests' DNS servers;
//   - with every service's host reachable and service A answering: the time from the click to
//     A's trace in the box, which is what connecting ahead to B, C and D may cost.
// Manual time, one chain an iteration; the memory of failed connects is emptied between them.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "app/chains.h"
#include "net/request.h"
#include "support/http_server.h"
#include "support/loopback_endpoints.h"
#include "support/memory_ports.h"
#include "support/native_walk.h"
#include "support/tcp_server.h"

namespace tessaly {
namespace {

using Clock = std::chrono::steady_clock;

// An output box that notes when a text beginning with marker first replaces its content.
class TimedBox : public testing::MemoryOutputBox {
public:
    explicit TimedBox(std::string marker) : marker_(std::move(marker)) {}
    void setText(std::string_view text) override {
        MemoryOutputBox::setText(text);
        if (shown_ == Clock::time_point{} && text.starts_with(marker_)) {
            shown_ = Clock::now();
        }
    }
    Clock::time_point shown() const { return shown_; }

private:
    std::string marker_;
    Clock::time_point shown_{};
};

// One trace chain; the seconds from its start to the marked text, or a failed benchmark.
void timeChains(benchmark::State& state, const Endpoints& endpoints, const std::string& marker) {
    initRequests();
    for (auto _ : state) {
        forgetFailedConnects();
        TimedBox box(marker);
        testing::MemoryDomainBox domainBox("www.example.test");
        testing::UnreachableWhoisLine whois;
        LookupContext context{box, whois, endpoints};
        const Clock::time_point click = Clock::now();
        runDigTrace(domainBox, context);
        if (box.shown() == Clock::time_point{}) {
            state.SkipWithError("the marked text never showed");
            break;
        }
        state.SetIterationTime(std::chrono::duration<double>(box.shown() - click).count());
    }
    forgetFailedConnects();
}

void digtraceBehindHostsThatDropConnects(benchmark::State& state) {
    std::vector<std::unique_ptr<testing::TcpServer>> dead;
    Endpoints endpoints = testing::endpointsAt("http://127.0.0.1:1");
    WebService* services[] = {&endpoints.traceServiceA, &endpoints.traceServiceB,
                              &endpoints.traceServiceC, &endpoints.traceServiceD};
    const char* schemes[] = {"https", "http", "http", "http"};
    for (std::size_t i = 0; i < std::size(services); ++i) {
        const std::string address = "127.0.56." + std::to_string(i + 1);
        dead.push_back(testing::TcpServer::neverAccepting(address));
        services[i]->origin =
            std::string(schemes[i]) + "://" + address + ":" + std::to_string(dead.back()->port());
    }
    testing::NativeWalk walk;
    walk.addStandardServers();
    walk.pointAt(endpoints);
    timeChains(state, endpoints, ".\t518400\tIN\tNS\t");
}

void digtraceWhenServiceAAnswers(benchmark::State& state) {
    testing::HttpServer serviceA;
    serviceA.setFallback(testing::CannedReply::ok(R"({"info": "\nA trace\n"})"));
    testing::HttpServer others;
    Endpoints endpoints = testing::endpointsAt(others.origin());
    endpoints.traceServiceA.origin = serviceA.origin();
    timeChains(state, endpoints, "A trace");
}

BENCHMARK(digtraceBehindHostsThatDropConnects)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kSecond);
BENCHMARK(digtraceWhenServiceAAnswers)
    ->UseManualTime()
    ->Iterations(200)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tessaly
