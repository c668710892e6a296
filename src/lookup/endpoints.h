// Where the tool's lookups go: the web services (each an origin, scheme and host, and the
// fixed path of its endpoint), the WHOIS port and IANA's WHOIS server, and where the native
// walk finds its resolver, root servers and trust anchor. The program always uses
// fixedEndpoints(); tests point them at loopback servers. A default Endpoints names no host
// at all. How long each may take is lookup/bounds.h.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>

#include "net/tcp_connect.h"
#include "text/text.h"

namespace tessaly {

struct WebService {
    std::string origin;     // "scheme://host", no slash at the end (tests add a port)
    std::string_view path;  // the endpoint's fixed path, from its first slash
    Text url() const { return origin + std::string(path); }
};

// The port every WHOIS server is asked on.
inline constexpr int standardWhoisPort = 43;

// A server spoken to over TCP: a host name (or dotted IPv4 address) and its port.
struct TcpService {
    std::string host;  // empty: there is no such server, and nothing is asked
    int port = standardWhoisPort;
};

// The page from which web WHOIS service B's query is made; its Referer names this path on
// service B's origin, followed by the domain.
inline constexpr std::string_view webWhoisServiceBPagePath = "/whois/domain/";

// Where the native trace (the last digtrace step, which walks the DNS from the root itself)
// finds the system's resolver, the root servers and the root's trust anchor, and the port it
// asks on. Left empty, the paths and the built-in hints give it no server at all, so it
// writes nothing: that is the default, and what the tests' endpoints start from.
struct WalkSources {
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
    std::string secondDownloadSite;  // a domain name alone
    std::string traceResolver;       // dotted IPv4 of a public recursive resolver
    int whoisPort = standardWhoisPort;
    WalkSources walk;
    // IANA's WHOIS server, asked which WHOIS server answers for a top-level domain that the
    // table lacks, or which regional registry holds an address.
    TcpService ianaWhois;

    // How the names of WHOIS servers become addresses; empty: the system's name lookup. Tests
    // map names to loopback addresses.
    HostResolver resolver;
};

const Endpoints& fixedEndpoints();

}  // namespace tessaly
