// What may stand for a host in a WHOIS lookup: the syntax of a host name that a server's
// answer may send Tessaly to, and IP addresses in numeric form (typed, or in a registry's
// blocks). One check of each, for every reader.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace tessaly {

// A name a connection may be pointed at: labels of ASCII letters, digits and hyphens (none at
// either end of a label), 1 to 63 bytes each, at least two of them, at most 253 bytes in all,
// and a last label that is not all digits. One final dot is allowed.
bool isPlausibleHostName(std::string_view name);

// An IPv4 or IPv6 address in its bytes.
struct IpAddress {
    std::array<unsigned char, 16> bytes{};
    int size = 0;  // 4 or 16
};

// The address that text spells in numeric form (dotted IPv4 without leading zeros, or IPv6),
// or nullopt.
std::optional<IpAddress> parseIpAddress(std::string_view text);

// The address's usual text: dotted IPv4, or IPv6 in lower case with the longest run of zeros
// shortened ("2001:db8::1").
std::string ipAddressText(const IpAddress& address);

}  // namespace tessaly
