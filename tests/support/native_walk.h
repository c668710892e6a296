// The native walk's loopback servers for the tests: a resolver on 127.0.53.1, the root on .2,
// the TLD "test." on .3 and "example.test." on .4 (more where a case needs them), all on one
// port, and a walk over them whose output box starts with service D's failure text.
#pragma once

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "lookup/endpoints.h"
#include "lookup/step.h"
#include "net/dns_message.h"
#include "support/dns_server.h"
#include "support/memory_ports.h"
#include "text/text.h"
#include "trace/trace_native.h"
#include "trace/trace_services.h"

namespace tessaly::testing {

using namespace std::chrono_literals;
using Messages = std::vector<std::string>;

inline const std::string resolverAddress = "127.0.53.1";
inline const std::string rootAddress = "127.0.53.2";
inline const std::string tldAddress = "127.0.53.3";
inline const std::string domainAddress = "127.0.53.4";

inline const std::string serviceDFailure =
    std::string(traceServiceDPrefix) + std::string(unknownText);

inline Messages reply(const std::string& wire, const DnsReplyParts& parts) {
    return {dnsReply(wire, parts)};
}

// The resolver: the root servers for ". NS" (with glue), REFUSED for anything else unless
// names gives the name an address.
inline DnsHandler resolverNaming(std::vector<std::pair<std::string, std::string>> names = {}) {
    return [names](const SeenQuery& q, const std::string& wire) {
        if (q.name == "." && q.type == dnsType::ns) {
            return reply(wire, {.answer = {". 518400 IN NS a.root.test."},
                                .additional = {"a.root.test. 518400 IN A " + rootAddress}});
        }
        for (const auto& [name, address] : names) {
            if (q.name == name && q.type == dnsType::a) {
                return reply(wire, {.answer = {name + " 300 IN A " + address}});
            }
        }
        return reply(wire, {.rcode = 5});
    };
}

// A server of zone that refers every name below child to the servers given as (name,
// address); an empty address sends the name without glue.
inline DnsHandler referring(std::string child,
                            std::vector<std::pair<std::string, std::string>> servers,
                            std::vector<std::string> extra = {}) {
    return [=](const SeenQuery& q, const std::string& wire) {
        DnsReplyParts parts;
        if (!dnsNameIsAtOrBelow(q.name, child)) {
            parts.rcode = dnsRcode::nxDomain;
            parts.aa = true;
            return reply(wire, parts);
        }
        for (const auto& [name, address] : servers) {
            parts.authority.push_back(child + " 172800 IN NS " + name);
            if (!address.empty()) {
                parts.additional.push_back(name + " 172800 IN A " + address);
            }
        }
        parts.authority.insert(parts.authority.end(), extra.begin(), extra.end());
        return reply(wire, parts);
    };
}

inline DnsHandler answering(DnsReplyParts parts) {
    return [parts](const SeenQuery&, const std::string& wire) { return reply(wire, parts); };
}

inline DnsHandler silent() {
    return [](const SeenQuery&, const std::string&) { return Messages{}; };
}

inline const DnsReplyParts wwwAnswer{.aa = true,
                                     .answer = {"www.example.test. 300 IN A 127.0.53.80"}};

// A file that lives as long as the object.
struct TempFile {
    explicit TempFile(const std::string& text) {
        static int serial = 0;
        path = (std::filesystem::temp_directory_path() /
                ("tessaly-native-" + std::to_string(::getpid()) + "-" + std::to_string(++serial)))
                   .string();
        std::ofstream(path, std::ios::binary) << text;
    }
    ~TempFile() { std::filesystem::remove(path); }
    std::string path;
};

// The servers of one case and a walk over them.
struct NativeWalk {
    DnsTestNetwork net;
    TempFile resolvConf{"nameserver " + resolverAddress + "\n"};
    WalkSources settings;
    Bounds bounds = shortBounds();

    static Bounds shortBounds() {
        Bounds b;
        b.walk.queryTimeout = 300ms;  // a silent server costs the tests little
        b.walk.walkTimeout = 15s;
        return b;
    }

    // The resolver, the root, "test." and "example.test.", answering www.example.test.
    // Hands back the server of example.test..
    DnsTestServer& addStandardServers(DnsHandler domain = answering(wwwAnswer)) {
        net.add(resolverAddress, resolverNaming());
        net.add(rootAddress, referring("test.", {{"ns1.nic.test.", tldAddress}}));
        net.add(tldAddress, referring("example.test.", {{"ns1.example.test.", domainAddress}}));
        return net.add(domainAddress, std::move(domain));
    }

    // The walk's settings with this resolver and these servers, into endpoints.
    void pointAt(Endpoints& endpoints) {
        settings.resolvConfPath = resolvConf.path;
        settings.dnsPort = net.port();
        endpoints.walk = settings;
    }

    // The box after traceNative ran on domain, the box holding D's failure text before.
    MemoryOutputBox& run(const std::string& domain) {
        Endpoints endpoints;
        pointAt(endpoints);
        UnreachableWhoisLine whois;
        LookupContext context{.outputBox = box,
                              .whoisLine = whois,
                              .endpoints = endpoints,
                              .boxAtTest = box.readText(),  // as the chain's test hands it over
                              .bounds = bounds};
        Text text = domain;
        traceNative(text, context);
        return box;
    }

    // The box's text with the times, sizes and the port made fixed: " in T ms", "N bytes",
    // "#53(".
    std::string shown() {
        std::string text = box.readText();
        text = std::regex_replace(text, std::regex(" in [0-9]+ ms"), " in T ms");
        text = std::regex_replace(text, std::regex("Received [0-9]+ bytes"), "Received N bytes");
        text =
            std::regex_replace(text, std::regex("#" + std::to_string(net.port()) + "\\("), "#53(");
        return text;
    }

    MemoryOutputBox box{serviceDFailure};
};

// The DNSSEC lines of what the box shows, dates of signatures that hold made fixed.
inline std::vector<std::string> dnssecLines(const std::string& shown) {
    std::vector<std::string> found;
    std::istringstream text(shown);
    std::string line;
    while (std::getline(text, line)) {
        if (line.rfind(";; DNSSEC: ", 0) == 0) {
            if (!line.empty() && line.back() == '\r') {
                line.pop_back();
            }
            found.push_back(std::regex_replace(
                line, std::regex("holds until [0-9]{4}-[0-9]{2}-[0-9]{2}"), "holds until D"));
        }
    }
    return found;
}

inline std::string lines(std::initializer_list<std::string> each) {
    std::string out;
    for (const std::string& line : each) {
        out += line + "\r\n";
    }
    return out;
}

}  // namespace tessaly::testing
