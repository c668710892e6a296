// The native trace's walk on loopback: the resolver's root servers, then the root, "test." and
// "example.test." (three zones), each a small DNS server of the tests on its own 127.0.53.x
// address. One iteration is one whole walk, every reply shown in an in-memory output box:
// unsigned zones, and the same zones signed (ECDSA P-256 keys made with ldns for the run),
// checked from the test's own trust anchor.
#include <benchmark/benchmark.h>

#include <unistd.h>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "lookup/step.h"
#include "net/dns_message.h"
#include "support/dns_server.h"
#include "support/memory_ports.h"
#include "support/signed_zone.h"
#include "trace/trace_native.h"

namespace tessaly {
namespace {

using testing::DnsReplyParts;
using testing::SeenQuery;
using Messages = std::vector<std::string>;

testing::DnsHandler answering(DnsReplyParts parts) {
    return [parts](const SeenQuery&, const std::string& wire) {
        return Messages{testing::dnsReply(wire, parts)};
    };
}

// One walk over the network's servers, the resolver being 127.0.53.1; with a trust anchor the
// walk checks the chain of trust.
void walkRepeatedly(benchmark::State& state, testing::DnsTestNetwork& net,
                    std::string_view trustAnchor) {
    const std::string resolvConf = (std::filesystem::temp_directory_path() /
                                    ("tessaly-bench-resolv-" + std::to_string(::getpid())))
                                       .string();
    std::ofstream(resolvConf) << "nameserver 127.0.53.1\n";
    Endpoints endpoints;
    endpoints.walk.resolvConfPath = resolvConf;
    endpoints.walk.dnsPort = net.port();
    endpoints.walk.builtInTrustAnchor = trustAnchor;
    testing::UnreachableWhoisLine whois;
    std::size_t shown = 0;
    const std::size_t before = net.totalQueries();
    for (auto _ : state) {
        testing::MemoryOutputBox box;
        LookupContext context{box, whois, endpoints};
        Text domain = "www.example.test";
        traceNative(domain, context);
        shown = box.readText().size();
        benchmark::DoNotOptimize(shown);
    }
    std::filesystem::remove(resolvConf);
    state.counters["queries"] =
        static_cast<double>(net.totalQueries() - before) / static_cast<double>(state.iterations());
    state.counters["bytes shown"] = static_cast<double>(shown);
}

void nativeTraceThreeZones(benchmark::State& state) {
    testing::DnsTestNetwork net;
    net.add("127.0.53.1", answering({.answer = {". 518400 IN NS a.root.test."},
                                     .additional = {"a.root.test. 518400 IN A 127.0.53.2"}}));
    net.add("127.0.53.2", answering({.authority = {"test. 172800 IN NS ns1.nic.test."},
                                     .additional = {"ns1.nic.test. 172800 IN A 127.0.53.3"}}));
    net.add("127.0.53.3", answering({.authority = {"example.test. 172800 IN NS ns1.example.test."},
                                     .additional = {"ns1.example.test. 172800 IN A 127.0.53.4"}}));
    net.add("127.0.53.4",
            answering({.aa = true, .answer = {"www.example.test. 300 IN A 127.0.53.80"}}));
    walkRepeatedly(state, net, {});
}

// The same three zones signed, each with its own key, the test's root key as trust anchor:
// three DNSKEY queries more, and every DNSKEY set, DS set and the answer checked. fill puts
// example.test.'s records in its zone.
void walkSigned(
    benchmark::State& state,
    const std::function<void(const testing::TestZoneKey&, testing::ZoneContent&)>& fill) {
    const testing::TestZoneKey root("."), tld("test."), domain("example.test.");
    const auto signedDelegation = [](const testing::TestZoneKey& parent,
                                     const testing::TestZoneKey& child, const std::string& server,
                                     const std::string& address) {
        std::vector<std::string> authority{child.zone() + " 172800 IN NS " + server, child.ds()};
        for (const std::string& sig : parent.sign({child.ds()})) {
            authority.push_back(sig);
        }
        return testing::ZoneContent::Cut{
            child.zone(), authority, {server + " 172800 IN A " + address}};
    };
    testing::ZoneContent rootZone{".", {}, {}};
    rootZone.add(root, {root.dnskey()});
    rootZone.cuts.push_back(signedDelegation(root, tld, "ns1.nic.test.", "127.0.53.3"));
    testing::ZoneContent tldZone{"test.", {}, {}};
    tldZone.add(tld, {tld.dnskey()});
    tldZone.cuts.push_back(signedDelegation(tld, domain, "ns1.example.test.", "127.0.53.4"));
    testing::ZoneContent domainZone{"example.test.", {}, {}};
    domainZone.add(domain, {domain.dnskey()});
    fill(domain, domainZone);

    testing::DnsTestNetwork net;
    net.add("127.0.53.1", answering({.answer = {". 518400 IN NS a.root.test."},
                                     .additional = {"a.root.test. 518400 IN A 127.0.53.2"}}));
    net.add("127.0.53.2", testing::serveZone(rootZone));
    net.add("127.0.53.3", testing::serveZone(tldZone));
    net.add("127.0.53.4", testing::serveZone(domainZone));
    const std::string anchor = root.ds() + "\n";
    walkRepeatedly(state, net, anchor);
}

void nativeTraceThreeZonesSigned(benchmark::State& state) {
    walkSigned(state, [](const testing::TestZoneKey& key, testing::ZoneContent& zone) {
        zone.add(key, {"www.example.test. 300 IN A 127.0.53.80"});
    });
}

// The answer made from *.example.test., with the NSEC3 records of the apex and the wildcard
// (each signed) that prove no closer name exists: two signatures more checked, and the hashes.
void nativeTraceThreeZonesSignedWildcard(benchmark::State& state) {
    walkSigned(state, [](const testing::TestZoneKey& key, testing::ZoneContent& zone) {
        std::vector<std::string> owners{testing::nsec3Owner("example.test.", "example.test."),
                                        testing::nsec3Owner("*.example.test.", "example.test.")};
        std::sort(owners.begin(), owners.end());
        std::vector<std::string> proof;
        for (std::size_t i = 0; i < owners.size(); ++i) {
            const std::string& next = owners[(i + 1) % owners.size()];
            const std::string record =
                owners[i] + " 300 IN NSEC3 1 0 0 - " + next.substr(0, next.find('.')) + " A RRSIG";
            proof.push_back(record);
            for (const std::string& sig : key.sign({record})) {
                proof.push_back(sig);
            }
        }
        zone.fixed["www.example.test."] = {
            0,
            testing::wildcardAnswer(key, {"*.example.test. 300 IN A 127.0.53.80"},
                                    "www.example.test."),
            proof};
    });
}

BENCHMARK(nativeTraceThreeZones)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(nativeTraceThreeZonesSigned)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(nativeTraceThreeZonesSignedWildcard)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
}  // namespace tessaly
