#include "lookup/endpoints.h"

#include "lookup/root_hints.h"
#include "lookup/root_trust_anchor.h"

namespace tessaly {
namespace {

// Every host the tool talks to, in one place.
constexpr std::string_view traceServiceAOrigin = "https://tools.ipip.net";  // JSON dig trace
constexpr std::string_view traceServiceBOrigin =
    "http://www.digwebinterface.com";                                         // dig web interface
constexpr std::string_view traceServiceCOrigin = "http://www.kloth.net";      // dig page
constexpr std::string_view traceServiceDOrigin = "http://www.simpledns.com";  // delegation trace
constexpr std::string_view webWhoisServiceAOrigin = "http://whois.chinaz.com";
// Web WHOIS service B is the registrar's own web WHOIS API: the registrar whose port-43
// server is registrarWhoisHost answers its full-WHOIS query here, called from its domain
// page, so its request names that server as web_server.
constexpr std::string_view webWhoisServiceBOrigin = "http://whois.www.net.cn";
constexpr std::string_view makerSiteOrigin = "http://www.orvane.com";
constexpr std::string_view secondDownloadSite = "www.onlinedown.net";
// IANA's WHOIS server names the WHOIS server of every top-level domain, and its bootstrap
// registry (RFC 9224) the RDAP services of the top-level domains.
constexpr std::string_view ianaWhoisHost = "whois.iana.org";
constexpr std::string_view ianaDataOrigin = "https://data.iana.org";

// The public recursive resolver that trace service B is asked to use.
constexpr std::string_view traceResolverAddress = "8.8.8.8";

// The native trace: the system's resolver, the root hints of Debian's dns-root-data when it is
// installed, and the program's own copy of them for when it is not (root_hints.zone).
constexpr std::string_view resolvConfPath = "/etc/resolv.conf";
constexpr std::string_view rootHintsPath = "/usr/share/dns/root.hints";
// The root's trust anchor from the same package, else the program's own copy
// (root_trust_anchor.zone).
constexpr std::string_view trustAnchorPath = "/usr/share/dns/root.key";
// a.root-servers.net's IPv6 address: a route to it means the machine can reach the root over
// IPv6.
constexpr std::string_view ipv6RouteProbe = "2001:503:ba3e::2:30";

Endpoints makeFixedEndpoints() {
    Endpoints e;
    e.traceServiceA.origin = traceServiceAOrigin;
    e.traceServiceB.origin = traceServiceBOrigin;
    e.traceServiceC.origin = traceServiceCOrigin;
    e.traceServiceD.origin = traceServiceDOrigin;
    e.webWhoisServiceA.origin = webWhoisServiceAOrigin;
    e.webWhoisServiceB.origin = webWhoisServiceBOrigin;
    e.versionEndpoint.origin = makerSiteOrigin;
    e.downloadPage.origin = makerSiteOrigin;
    e.rdapBootstrap.origin = ianaDataOrigin;
    e.rdapIpv4Bootstrap.origin = ianaDataOrigin;
    e.rdapIpv6Bootstrap.origin = ianaDataOrigin;
    e.secondDownloadSite = secondDownloadSite;
    e.traceResolver = traceResolverAddress;
    e.ianaWhois.host = ianaWhoisHost;
    e.walk.resolvConfPath = resolvConfPath;
    e.walk.rootHintsPath = rootHintsPath;
    e.walk.builtInRootHints = builtInRootHintsText;
    e.walk.trustAnchorPath = trustAnchorPath;
    e.walk.builtInTrustAnchor = builtInTrustAnchorText;
    e.walk.ipv6RouteProbe = ipv6RouteProbe;
    return e;
}

}  // namespace

const Endpoints& fixedEndpoints() {
    static const Endpoints endpoints = makeFixedEndpoints();
    return endpoints;
}

}  // namespace tessaly
