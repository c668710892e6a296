// Where the tool's web lookups, the update check and the WHOIS queries go. Each web service
// is an origin (scheme and host) and the fixed path of its endpoint. The program always uses
// fixedEndpoints(); tests point the origins at loopback servers. A default Endpoints names
// no host at all.
#pragma once

#include <array>
#include <chrono>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>

#include "lookup/ports.h"
#include "net/http_shared.h"
#include "net/tcp_connect.h"
#include "text/text.h"

namespace tessaly {

struct WebService {
    std::string origin;     // "scheme://host", no slash at the end (tests add a port)
    std::string_view path;  // the endpoint's fixed path, from its first slash
    Text url() const { return origin + std::string(path); }
};

// A server spoken to over TCP: a host name (or dotted IPv4 address) and its port.
struct TcpService {
    std::string host;  // empty: there is no such server, and nothing is asked
    int port = WhoisBounds::standardPort;
};

// The page from which web WHOIS service B's query is made; its Referer names this path on
// service B's origin, followed by the domain.
inline constexpr std::string_view webWhoisServiceBPagePath = "/whois/domain/";

// Where the native trace (the last digtrace step, which walks the DNS from the root itself)
// finds the system's resolver and the root servers, the port it asks on, and the bounds of
// one walk. Left empty, the paths and the built-in hints give it no server at all, so it
// writes nothing: that is the default, and what the tests' endpoints start from.
struct NativeTraceSettings {
    std::string resolvConfPath;         // the resolver's nameserver lines; empty: no resolver
    std::string rootHintsPath;          // used when the resolver names no root server
    std::string_view builtInRootHints;  // zone-file text, used when the file gives none
    // The root's trust anchor (DS or DNSKEY records in zone-file text), from which the walk
    // checks the DNSSEC chain of trust: the file, else the built-in text. Neither: the walk
    // checks nothing and writes no DNSSEC line.
    std::string trustAnchorPath;
    std::string_view builtInTrustAnchor;
    int dnsPort = 53;  // every server, the resolver's too, is asked on it
    // An IPv6 address (a root server's) to which a UDP socket is connected, sending nothing,
    // to learn whether the machine has an IPv6 route; empty: IPv4 addresses only.
    std::string ipv6RouteProbe;
    // A signed walk asks each zone's DNSKEY set too (and a DS set where a referral lacks
    // it), and servers named outside their zone are looked up instead of taken from glue: the
    // bounds of one walk are 40 queries and 30 s.
    std::chrono::milliseconds queryTimeout{2'000};  // one server, then the next of the set
    std::chrono::milliseconds walkTimeout{30'000};  // the whole walk
    int maxQueries = 40;                            // the whole walk, the resolver's included
    int serversPerZone = 3;
    int gluelessDepth = 2;  // nested walks for the address of a server without glue
};

// Every web service the tool asks, and nothing else: webServices() hands them all out, so a
// test can point them at one origin, and a service added here without being added there does
// not compile.
struct WebServices {
    WebService traceServiceA{{}, "/Tools/dig_trace/"};         // HTTPS
    WebService traceServiceB{{}, "/"};                         // the query is appended
    WebService traceServiceC{{}, "/services/dig.php"};         //
    WebService traceServiceD{{}, "/lookup-dg.aspx"};           //
    WebService webWhoisServiceA{{}, "/baidu/whois/"};          //
    WebService webWhoisServiceB{{}, "/whois/api_whois_full"};  // the query is appended
    WebService versionEndpoint{{}, "/soft/renew/ravlet.php"};  // the maker's site
    WebService downloadPage{{}, "/soft/"};                     // the maker's site
    WebService rdapBootstrap{{}, "/rdap/dns.json"};            // IANA's RDAP registries:
    WebService rdapIpv4Bootstrap{{}, "/rdap/ipv4.json"};       // domain names, IPv4 and
    WebService rdapIpv6Bootstrap{{}, "/rdap/ipv6.json"};       // IPv6 addresses

    std::array<WebService*, 11> webServices() {
        std::array<WebService*, 11> all{&traceServiceA,     &traceServiceB,    &traceServiceC,
                                        &traceServiceD,     &webWhoisServiceA, &webWhoisServiceB,
                                        &versionEndpoint,   &downloadPage,     &rdapBootstrap,
                                        &rdapIpv4Bootstrap, &rdapIpv6Bootstrap};
        return all;
    }
};
static_assert(sizeof(WebServices) ==
                  std::tuple_size_v<decltype(std::declval<WebServices&>().webServices())> *
                      sizeof(WebService),
              "every web service must be in webServices()");

struct Endpoints : WebServices {
    std::string secondDownloadSite;            // a domain name alone
    std::string traceResolver;                 // dotted IPv4 of a public recursive resolver
    std::string traceServiceDViewState;        // 80 base64 characters
    std::string traceServiceDEventValidation;  // 56 base64 characters
    RequestPolicy requestPolicy;
    NativeTraceSettings nativeTrace;

    // The WHOIS port and the bounds of every WHOIS exchange: the WHOIS line's and the
    // follow-ups' own.
    WhoisBounds whois;
    // IANA's WHOIS server, asked which WHOIS server answers for a top-level domain that the
    // table lacks, or which regional registry holds an address.
    TcpService ianaWhois;

    // How the names of WHOIS servers become addresses; empty: the system's name lookup. Tests
    // map names to loopback addresses.
    HostResolver resolver;
};

const Endpoints& fixedEndpoints();

}  // namespace tessaly
