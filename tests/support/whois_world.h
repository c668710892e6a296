// A window's worth of whois lookups against loopback servers, for the tests of lookups that
// talk to several WHOIS servers: one box, the core's WHOIS line, the run's memory and the
// window's count of clicks. Every WHOIS server listens on one port, each on a loopback address
// of its own, and its name resolves there (for the WHOIS line and for the follow-ups' servers
// alike); IANA's server has a port of its own.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/chains.h"
#include "lookup/memory.h"
#include "lookup/step.h"
#include "support/loopback_whois_line.h"
#include "support/memory_ports.h"
#include "support/tcp_server.h"
#include "whois/whois_query.h"

namespace tessaly::testing {

class WhoisWorld {
public:
    WhoisWorld() {
        endpoints.resolver = [this](std::string_view host) { return addressOf(host); };
        bounds.whois.furtherAnswerTime = std::chrono::seconds(5);
    }

    // A WHOIS server for name on the world's port, at an address of its own.
    TcpServer& whoisServer(const std::string& name, std::vector<TcpScript> scripts) {
        const std::string address = nextAddress();
        servers_.push_back(std::make_unique<TcpServer>(std::move(scripts), address, port_));
        port_ = servers_.back()->port();
        endpoints.whoisPort = port_;
        addresses_[name] = address;
        return *servers_.back();
    }
    // name resolves to an address where nothing listens on the world's port: its connect is
    // refused.
    void unreachable(const std::string& name) { addresses_[name] = nextAddress(); }
    TcpServer& iana(std::vector<TcpScript> scripts) {
        iana_ = std::make_unique<TcpServer>(std::move(scripts));
        endpoints.ianaWhois = {"127.0.0.1", iana_->port()};
        return *iana_;
    }

    // The whole WHOIS chain of click number click on typed; the box afterwards. A click with
    // a larger number is newer, as the window numbers them.
    Text whois(const std::string& typed, std::uint64_t click = 1) {
        MemoryDomainBox domainBox(typed);
        LookupContext context = contextOf(click);
        runWhoisLookup(domainBox, context);
        return box.readText();
    }
    // Only the WHOIS step of that click.
    void query(const std::string& typed, std::uint64_t click = 1) {
        LookupContext context = contextOf(click);
        Text domain = typed;
        queryWhoisServer(domain, context);
    }

    MemoryOutputBox box{"earlier answer"};
    Endpoints endpoints;
    Bounds bounds;
    RunMemory memory;
    std::atomic<std::uint64_t> newestClick{0};
    LoopbackWhoisLine line{box, [this](std::string_view host) { return addressOf(host); }};

private:
    LookupContext contextOf(std::uint64_t click) {
        std::uint64_t newest = newestClick.load();
        while (newest < click && !newestClick.compare_exchange_weak(newest, click)) {
        }
        return LookupContext{.outputBox = box,
                             .whoisLine = line,
                             .endpoints = endpoints,
                             .memory = &memory,
                             .click = click,
                             .newestClick = &newestClick,
                             .bounds = bounds};
    }
    std::string nextAddress() { return "127.0.0." + std::to_string(2 + used_++); }
    Text addressOf(std::string_view host) const {
        const auto found = addresses_.find(std::string(host));
        return found != addresses_.end() ? Text(found->second) : Text();
    }

    int port_ = 0;
    int used_ = 0;
    std::vector<std::unique_ptr<TcpServer>> servers_;
    std::map<std::string, std::string> addresses_;
    std::unique_ptr<TcpServer> iana_;
};

}  // namespace tessaly::testing
