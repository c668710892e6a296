/*
 * Parses an RDAP bootstrap registry into RdapBootstrap and answers lookups from it. Parsing
 * appends each service's base URLs to services and maps each of its entries to that service's
 * index. Name lookups try the name and then each shorter suffix that starts at a label. Address
 * lookups scan every entry for the longest block that contains the address. Both filter the chosen
 * bases down to HTTPS at lookup time.
 */
#include "whois/rdap_bootstrap.h"

#include <nlohmann/json.hpp>

#include "text/ascii.h"
#include "whois/host_names.h"
#include "whois/rdap_json.h"

namespace tessaly {
namespace {

using rdap::Json;

// An address block "address/length" of a registry; nullopt for anything else.
struct AddressBlock {
    IpAddress address;
    int length = 0;
};
std::optional<AddressBlock> blockOf(std::string_view cidr) {
    const std::size_t slash = cidr.find('/');
    if (slash == std::string_view::npos || slash + 1 == cidr.size() || cidr.size() - slash > 4) {
        return std::nullopt;
    }
    const std::optional<IpAddress> address = parseIpAddress(cidr.substr(0, slash));
    if (!address) {
        return std::nullopt;
    }
    int length = 0;
    for (char c : cidr.substr(slash + 1)) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        length = length * 10 + (c - '0');
    }
    if (length > address->size * 8) {
        return std::nullopt;
    }
    return AddressBlock{*address, length};
}

bool holds(const AddressBlock& block, const IpAddress& address) {
    // Blocks of the other family never hold the address, so IPv4 and IPv6 entries can share one
    // map.
    if (block.address.size != address.size) {
        return false;
    }
    // For example, with length 20, bytes 0 and 1 are compared whole, and byte 2 is compared under
    // mask 0xF0 (rest 4).
    const int whole = block.length / 8;
    for (int i = 0; i < whole; ++i) {
        if (block.address.bytes[i] != address.bytes[i]) {
            return false;
        }
    }
    const int rest = block.length % 8;
    if (rest == 0) {
        return true;
    }
    const auto mask = static_cast<unsigned char>(0xFF << (8 - rest));
    return (block.address.bytes[whole] & mask) == (address.bytes[whole] & mask);
}

// Filtering happens here rather than while parsing, so services keeps every base that the registry
// lists.
std::vector<std::string> httpsOnly(const std::vector<std::string>& bases) {
    std::vector<std::string> https;
    for (const std::string& base : bases) {
        if (isHttpsUrl(base)) {
            https.push_back(base);
        }
    }
    return https;
}

// One service of the registry, a pair of arrays of strings: its bases and the entries it
// serves. False for anything else.
bool readService(const Json& service, RdapBootstrap& bootstrap) {
    if (!service.is_array() || service.size() < 2 || !service[0].is_array() ||
        !service[1].is_array()) {
        return false;
    }
    // The bases are appended first so that their index, services.size() - 1, is known when the
    // entries are mapped below.
    std::vector<std::string>& bases = bootstrap.services.emplace_back();
    for (const Json& base : service[1]) {
        if (!base.is_string()) {
            return false;
        }
        std::string url = base.get<std::string>();
        // A final slash is added so that a path can be appended directly; an empty string is kept
        // as it is.
        if (!url.empty() && url.back() != '/') {
            url += '/';
        }
        bases.push_back(std::move(url));
    }
    for (const Json& entry : service[0]) {
        if (!entry.is_string()) {
            return false;
        }
        // Lowered and stripped of a final dot, so that "COM." and "com" name the same entry.
        std::string name = asciiLowered(entry.get_ref<const std::string&>());
        if (!name.empty() && name.back() == '.') {
            name.pop_back();
        }
        // The first service of a name.
        bootstrap.serviceOf.emplace(std::move(name), bootstrap.services.size() - 1);
    }
    return true;
}

}  // namespace

// Any malformed service makes the whole registry nullopt, so a partially read registry is never
// returned.
std::optional<RdapBootstrap> parseRdapBootstrap(std::string_view json) {
    std::string why;
    const std::optional<Json> parsed = rdap::parseJson(json, why);
    if (!parsed || !parsed->is_object()) {
        return std::nullopt;
    }
    const Json* services = rdap::memberAt(*parsed, "services");
    if (services == nullptr || !services->is_array()) {
        return std::nullopt;
    }
    RdapBootstrap bootstrap;
    for (const Json& service : *services) {
        if (!readService(service, bootstrap)) {
            return std::nullopt;
        }
    }
    return bootstrap;
}

std::vector<std::string> rdapBasesFor(const RdapBootstrap& bootstrap, std::string_view name) {
    // For example, "a.example.co.uk" tries "a.example.co.uk", "example.co.uk", "co.uk" and "uk" in
    // turn; the first hit is therefore the longest entry. The std::less<> comparator lets the map
    // be searched with a string_view.
    for (std::string_view candidate = name; !candidate.empty();) {
        const auto found = bootstrap.serviceOf.find(candidate);
        if (found != bootstrap.serviceOf.end()) {
            return httpsOnly(bootstrap.services[found->second]);
        }
        const std::size_t dot = candidate.find('.');
        candidate = dot == std::string_view::npos ? std::string_view() : candidate.substr(dot + 1);
    }
    return {};
}

std::vector<std::string> rdapBasesForAddress(const RdapBootstrap& bootstrap,
                                             std::string_view address) {
    const std::optional<IpAddress> asked = parseIpAddress(address);
    if (!asked) {
        return {};
    }
    const std::vector<std::string>* best = nullptr;
    int bestLength = -1;
    // Every entry is tried, and domain-name entries fail blockOf and are skipped. Because the
    // comparison is strict, the first of two equally long blocks in map order wins. Starting
    // bestLength at -1 lets a /0 block match.
    for (const auto& [entry, service] : bootstrap.serviceOf) {
        const std::optional<AddressBlock> block = blockOf(entry);
        if (block && block->length > bestLength && holds(*block, *asked)) {
            best = &bootstrap.services[service];
            bestLength = block->length;
        }
    }
    return best != nullptr ? httpsOnly(*best) : std::vector<std::string>();
}

}  // namespace tessaly
