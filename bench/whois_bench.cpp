// The WHOIS step on loopback, from its start to its query line sent: for a top-level domain
// of the table (one connect), and for one the table lacks, whose server IANA names (an
// exchange with IANA first, then the connect), the first time and again once the run
// remembers IANA's answer. Both servers are the tests' loopback TCP servers. And a whole
// whois lookup that asks three servers: the table's server refuses, the registry IANA names
// answers with a thin record, and the registrar it names with the registration.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "app/chains.h"
#include "support/data_files.h"
#include "support/loopback_whois_line.h"
#include "support/memory_ports.h"
#include "support/tcp_server.h"
#include "whois/whois_query.h"
#include "whois/whois_servers.h"

namespace tessaly {
namespace {

using testing::TcpScript;
using testing::TcpServer;

// Runs lookup once per iteration and reports, beside the mean, the median of the lookups and
// how many stalled for over half a second. On loopback a connect now and then meets the
// server's side of an earlier connection still waiting out its TIME_WAIT on the same client
// port, and waits a second for its SYN to be sent again: the median is the lookup's own time.
template <class Lookup>
void timeEachLookup(benchmark::State& state, Lookup lookup) {
    std::vector<double> micros;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        lookup();
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        state.SetIterationTime(took.count());
        micros.push_back(took.count() * 1e6);
    }
    std::sort(micros.begin(), micros.end());
    state.counters["median_us"] = micros.empty() ? 0 : micros[micros.size() / 2];
    state.counters["stalls"] = static_cast<double>(
        micros.end() - std::lower_bound(micros.begin(), micros.end(), 500'000.0));
}

struct Loopback {
    TcpServer iana{{TcpScript::answer({{testing::testData("iana/dev.txt")}})}};
    TcpServer registry{{TcpScript::answer({{"Domain Name: example\n"}})}};
    testing::MemoryOutputBox box;
    testing::LoopbackWhoisLine client{
        box, [](std::string_view host) {
            return host == "whois.nic.google" || host == registrarWhoisHost ? Text("127.0.0.1")
                                                                            : Text();
        }};
    Endpoints endpoints;
    Loopback() {
        endpoints.ianaWhois = {"127.0.0.1", iana.port()};
        endpoints.whoisPort = registry.port();
    }
    void query(std::string typed, RunMemory* memory) {
        LookupContext context{box, client, endpoints, memory};
        Text domain = std::move(typed);
        queryWhoisServer(domain, context);
    }
};

void BM_WhoisTableServer(benchmark::State& state) {
    Loopback loopback;
    timeEachLookup(state, [&] { loopback.query("www.example.com", nullptr); });
    state.counters["iana_exchanges"] = benchmark::Counter(
        static_cast<double>(loopback.iana.connections()), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_WhoisTableServer)->UseManualTime()->Iterations(300)->Unit(benchmark::kMicrosecond);

void BM_WhoisReferralFirstLookup(benchmark::State& state) {
    Loopback loopback;
    timeEachLookup(state, [&] {
        RunMemory fresh;  // a new run: IANA is asked
        loopback.query("www.example.dev", &fresh);
    });
    state.counters["iana_exchanges"] = benchmark::Counter(
        static_cast<double>(loopback.iana.connections()), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_WhoisReferralFirstLookup)
    ->UseManualTime()
    ->Iterations(300)
    ->Unit(benchmark::kMicrosecond);

void BM_WhoisReferralSecondLookup(benchmark::State& state) {
    Loopback loopback;
    RunMemory memory;
    loopback.query("www.example.dev", &memory);
    timeEachLookup(state, [&] { loopback.query("www.example.dev", &memory); });
    state.counters["iana_exchanges"] = benchmark::Counter(
        static_cast<double>(loopback.iana.connections()), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_WhoisReferralSecondLookup)
    ->UseManualTime()
    ->Iterations(300)
    ->Unit(benchmark::kMicrosecond);

// The table's server, the registry and the registrar on one port, each on a loopback address
// of its own; IANA on a port of its own.
struct ThreeServers {
    TcpServer table{{TcpScript::answer({{"No match for \"ICEAGESAGA.COM\".\r\n"}})}, "127.0.0.2"};
    TcpServer registry{
        {TcpScript::answer({{testing::testData("whois/verisign-thin-iceagesaga.com.txt")}})},
        "127.0.0.3",
        table.port()};
    TcpServer registrar{
        {TcpScript::answer({{testing::testData("whois/registrar-diymysite-iceagesaga.com.txt")}})},
        "127.0.0.4",
        table.port()};
    TcpServer iana{{TcpScript::answer({{testing::testData("iana/com-2021.txt")}})}};
    testing::MemoryOutputBox box;
    HostResolver resolver = [](std::string_view host) {
        return host == registrarWhoisHost         ? Text("127.0.0.2")
               : host == "whois.verisign-grs.com" ? Text("127.0.0.3")
               : host == "whois.diymysite.com"    ? Text("127.0.0.4")
                                                  : Text();
    };
    testing::LoopbackWhoisLine client{box, resolver};
    Endpoints endpoints;
    RunMemory memory;
    ThreeServers() {
        endpoints.ianaWhois = {"127.0.0.1", iana.port()};
        endpoints.whoisPort = table.port();
        endpoints.resolver = resolver;
    }
};

void BM_WhoisThreeServers(benchmark::State& state) {
    ThreeServers servers;
    testing::MemoryDomainBox domainBox("www.iceagesaga.com");
    timeEachLookup(state, [&] {
        LookupContext context{servers.box, servers.client, servers.endpoints, &servers.memory};
        runWhoisLookup(domainBox, context);
    });
    state.counters["registrar_answers"] = benchmark::Counter(
        static_cast<double>(servers.registrar.connections()), benchmark::Counter::kAvgIterations);
    state.counters["box_bytes"] = static_cast<double>(servers.box.readText().size());
}
BENCHMARK(BM_WhoisThreeServers)->UseManualTime()->Iterations(300)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace tessaly
