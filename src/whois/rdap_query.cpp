/*
 * Looks up registration data over RDAP for a domain or a numeric address. Each entry point picks
 * one bootstrap registry (domain names, IPv4 or IPv6). bootstrapOfTheRun fetches and parses that
 * registry once and keeps it in the lookup context's run memory, behind a lock of its own. The
 * registry gives a list of base URLs, which firstAnswer asks in order, skipping each reply that is
 * no RDAP. When an answer links to a registrar, that registrar is asked too and its domain text is
 * appended, and the UTF-8 result becomes the box's text.
 */
#include "whois/rdap_query.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>

#include "base/log.h"
#include "net/request.h"
#include "text/codepage.h"
#include "whois/rdap_answer.h"
#include "whois/rdap_bootstrap.h"

namespace tessaly {
namespace {

// Sent as Accept for answers; the bootstrap fetch asks for plain application/json instead.
constexpr std::string_view rdapMediaType = "application/rdap+json";

// One bootstrap registry of this run, once fetched; one kind of memory for each registry.
template <int Registry>
struct BootstrapMemory {
    std::mutex fetching;  // held while it is fetched, so that workers at once fetch it once
    std::shared_ptr<const RdapBootstrap> bootstrap;  // under fetching
};
// Used as the template argument, so each registry gets a distinct memory type and mutex, and a
// domain lookup never waits on an address registry's fetch.
enum Registry { domainNames, ipv4Addresses, ipv6Addresses };

// The request object's bounds, with the smaller body cap of RDAP.
RequestPolicy rdapPolicy(const RequestPolicy& policy) {
    RequestPolicy rdap = policy;
    // Only lowers the cap: a caller allowing 16 MiB gets 1 MiB here, while a caller allowing 64 KB
    // keeps 64 KB.
    rdap.maxBodyBytes = std::min(rdap.maxBodyBytes, rdapBodyLimit);
    rdap.httpsOnly = true;  // registration data from the registry asked, never downgraded
    return rdap;
}

template <int Registry>
std::shared_ptr<const RdapBootstrap> bootstrapOfTheRun(const WebService& service,
                                                       LookupContext& context) {
    // Used only when context carries no memory; the registry is then fetched for this lookup alone
    // and dropped on return.
    RunMemory forThisLookup;
    BootstrapMemory<Registry>& memory =
        (context.memory != nullptr ? *context.memory : forThisLookup)
            .template of<BootstrapMemory<Registry>>();
    // Held across the whole network fetch, so workers that arrive at once wait here and then find
    // bootstrap set instead of each fetching it.
    std::lock_guard lock(memory.fetching);
    if (memory.bootstrap) {
        return memory.bootstrap;
    }
    if (service.origin.empty()) {
        logLine(LogTopic::whois, "rdap: no bootstrap registry to ask");
        return nullptr;
    }
    const Text url = service.url();
    RequestObject request(rdapPolicy(context.bounds.request));
    request.open("GET", url);
    request.setRequestHeader("Accept", "application/json");
    request.send();
    // A transport failure or any status but 200 leaves bootstrap empty, so the next call tries the
    // fetch again.
    if (!request.failure().empty() || request.status() != 200) {
        logLine(LogTopic::whois, "rdap: bootstrap ", url, " failed (status ", request.status(),
                "): ", request.failure());
        return nullptr;
    }
    std::optional<RdapBootstrap> parsed = parseRdapBootstrap(request.responseBody());
    if (!parsed) {
        logLine(LogTopic::whois, "rdap: bootstrap ", url, ": ", request.responseBody().size(),
                " bytes that are no bootstrap registry");
        return nullptr;
    }
    logLine(LogTopic::whois, "rdap: bootstrap ", url, ": ", parsed->serviceOf.size(),
            " entries with RDAP services, kept for the run");
    // Stored only after a successful parse; callers keep their shared copy even while other
    // threads read the same one.
    memory.bootstrap = std::make_shared<const RdapBootstrap>(std::move(*parsed));
    return memory.bootstrap;
}

// Returns readRdapAnswer's verdict; when the request itself failed, only why is set on a default
// answer, and the log shows it as nothing to show.
RdapAnswer ask(const std::string& url, const RequestPolicy& policy, std::string_view asked,
               std::string_view shownName, bool asAddress) {
    logLine(LogTopic::whois, "rdap: asking ", url);
    RequestObject request(rdapPolicy(policy));
    request.open("GET", url);
    request.setRequestHeader("Accept", rdapMediaType);
    request.send();
    RdapAnswer answer;
    if (!request.failure().empty()) {
        answer.why = "the request failed: " + request.failure();
    } else {
        answer = readRdapAnswer(request.responseBody(), request.status(), url, asked, shownName,
                                asAddress);
    }
    logLine(LogTopic::whois, "rdap: ", url, ": status ", request.status(), ", ",
            answer.kind == RdapAnswerKind::domain      ? "the domain's registration"
            : answer.kind == RdapAnswerKind::ipNetwork ? "the address block's registration"
            : answer.kind == RdapAnswerKind::notFound  ? "no such object"
                                                       : "nothing to show, " + answer.why);
    return answer;
}

// Asks each base in turn for path + asked, until one answers with RDAP.
std::optional<Text> firstAnswer(const std::vector<std::string>& bases, std::string_view path,
                                std::string_view asked, std::string_view shownName, bool asAddress,
                                LookupContext& context, BoxClaim& claim) {
    for (const std::string& base : bases) {
        if (!claim.stillHolds()) {
            return std::nullopt;
        }
        // Plain concatenation: path and asked follow the base with no separator or escaping added.
        const std::string url = base + std::string(path) + std::string(asked);
        const RdapAnswer answer = ask(url, context.bounds.request, asked, shownName, asAddress);
        // Only notRdap moves on to the next base; notFound and every other kind end the search
        // with this base's text.
        if (answer.kind == RdapAnswerKind::notRdap) {
            continue;  // the next base, if any
        }
        std::string text = answer.text;
        // The registrar's reply is appended only when it is a domain answer; otherwise the
        // registry's text stands alone.
        if (!answer.registrarUrl.empty() && claim.stillHolds()) {
            const RdapAnswer registrar =
                ask(answer.registrarUrl, context.bounds.request, asked, shownName, asAddress);
            if (registrar.kind == RdapAnswerKind::domain) {
                text += "\r\n" + registrar.text;
            }
        }
        return utf8ToBoxText(text);
    }
    logLine(LogTopic::whois, "rdap: nothing for ", asked, ": no base answered");
    return std::nullopt;
}

}  // namespace

std::optional<Text> rdapDomainRegistration(const NameForms& domain, LookupContext& context,
                                           BoxClaim& claim) {
    // Only the A-label form is sent; a name with none is never asked over RDAP.
    const std::optional<std::string>& name = domain.aLabels;
    if (!name) {
        logLine(LogTopic::whois, "rdap: \"", domain.utf8, "\" is no DNS name; not asked");
        return std::nullopt;
    }
    const std::shared_ptr<const RdapBootstrap> bootstrap =
        bootstrapOfTheRun<domainNames>(context.endpoints.rdapBootstrap, context);
    if (!bootstrap) {
        logLine(LogTopic::whois, "rdap: nothing for ", *name, ": no bootstrap registry");
        return std::nullopt;
    }
    const std::vector<std::string> bases = rdapBasesFor(*bootstrap, *name);
    if (bases.empty()) {
        logLine(LogTopic::whois, "rdap: nothing for ", *name, ": no RDAP service over HTTPS");
        return std::nullopt;
    }
    // The A-label is asked, the UTF-8 form is shown, and false marks a domain rather than an
    // address.
    return firstAnswer(bases, "domain/", *name, domain.utf8, false, context, claim);
}

std::optional<Text> rdapAddressRegistration(std::string_view address, LookupContext& context,
                                            BoxClaim& claim) {
    // Any colon marks IPv6; everything else goes to the IPv4 registry.
    const bool v6 = address.find(':') != std::string_view::npos;
    const std::shared_ptr<const RdapBootstrap> bootstrap =
        v6 ? bootstrapOfTheRun<ipv6Addresses>(context.endpoints.rdapIpv6Bootstrap, context)
           : bootstrapOfTheRun<ipv4Addresses>(context.endpoints.rdapIpv4Bootstrap, context);
    if (!bootstrap) {
        logLine(LogTopic::whois, "rdap: nothing for ", address, ": no bootstrap registry");
        return std::nullopt;
    }
    const std::vector<std::string> bases = rdapBasesForAddress(*bootstrap, address);
    if (bases.empty()) {
        logLine(LogTopic::whois, "rdap: nothing for ", address, ": no RDAP service over HTTPS");
        return std::nullopt;
    }
    // The numeric address serves both as the path and as the shown name.
    return firstAnswer(bases, "ip/", address, address, true, context, claim);
}

}  // namespace tessaly
