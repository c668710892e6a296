/*
 * Checks host-name syntax one label at a time, and converts numeric IPv4 and IPv6 addresses
 * between text and bytes with the C library's inet_pton and inet_ntop, trying IPv4 first.
 */
#include "whois/host_names.h"

#include <arpa/inet.h>

namespace tessaly {

bool isPlausibleHostName(std::string_view name) {
    // The final dot is dropped before the length check, so "example.com." is measured like
    // "example.com" against the 253-byte limit.
    if (!name.empty() && name.back() == '.') {
        name.remove_suffix(1);
    }
    if (name.empty() || name.size() > 253) {
        return false;
    }
    std::size_t labels = 0;
    bool lastLabelAllDigits = true;
    while (true) {
        const std::size_t dot = name.find('.');
        // With no dot left, substr(0, npos) takes the rest of the name as the last label.
        const std::string_view label = name.substr(0, dot);
        if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-') {
            return false;
        }
        lastLabelAllDigits = true;
        for (char c : label) {
            const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
            const bool digit = c >= '0' && c <= '9';
            if (!letter && !digit && c != '-') {
                return false;
            }
            lastLabelAllDigits = lastLabelAllDigits && digit;
        }
        ++labels;
        if (dot == std::string_view::npos) {
            break;
        }
        name.remove_prefix(dot + 1);
    }
    return labels >= 2 && !lastLabelAllDigits;
}

std::optional<IpAddress> parseIpAddress(std::string_view text) {
    // Text longer than the longest IPv6 spelling cannot be an address, so it is refused before
    // being copied.
    if (text.size() > INET6_ADDRSTRLEN) {
        return std::nullopt;
    }
    const std::string terminated(text);  // inet_pton reads up to a zero byte
    IpAddress address;
    if (inet_pton(AF_INET, terminated.c_str(), address.bytes.data()) == 1) {
        address.size = 4;
    } else if (inet_pton(AF_INET6, terminated.c_str(), address.bytes.data()) == 1) {
        address.size = 16;
    } else {
        return std::nullopt;
    }
    if (terminated.size() != std::char_traits<char>::length(terminated.c_str())) {
        return std::nullopt;  // a zero byte within: the address ended before the text
    }
    return address;
}

std::string ipAddressText(const IpAddress& address) {
    // The buffer starts zeroed and holds the longest IPv6 text with its terminator; any size other
    // than 4 is written as IPv6.
    char text[INET6_ADDRSTRLEN] = {};
    const int family = address.size == 4 ? AF_INET : AF_INET6;
    // An empty string stands for a failed conversion.
    if (inet_ntop(family, address.bytes.data(), text, sizeof text) == nullptr) {
        return std::string();
    }
    return text;
}

}  // namespace tessaly
