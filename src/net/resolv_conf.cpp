#include "net/resolv_conf.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstddef>
#include <sstream>

#include "base/file_head.h"

namespace tessaly {
namespace {

// resolv.conf is a few lines; a larger file is read no further than this.
constexpr std::size_t resolvConfMost = 64 * 1024;

bool isNameserverAddress(const std::string& token) {
    in_addr v4{};
    in6_addr v6{};
    // An IPv6 address may carry its scope ("fe80::1%eth0").
    const std::string withoutScope = token.substr(0, token.find('%'));
    return inet_pton(AF_INET, token.c_str(), &v4) == 1 ||
           inet_pton(AF_INET6, withoutScope.c_str(), &v6) == 1;
}

}  // namespace

std::vector<std::string> parseResolvConf(std::string_view text) {
    constexpr std::size_t maxNameservers = 3;  // libc's MAXNS
    std::vector<std::string> servers;
    std::istringstream lines{std::string(text)};
    std::string line;
    while (std::getline(lines, line) && servers.size() < maxNameservers) {
        std::istringstream words(line);
        std::string keyword, address;
        if (!(words >> keyword) || keyword != "nameserver" || !(words >> address)) {
            continue;
        }
        if (isNameserverAddress(address)) {
            servers.push_back(address);
        }
    }
    if (servers.empty()) {
        servers.emplace_back("127.0.0.1");
    }
    return servers;
}

std::vector<std::string> systemResolvers(const std::string& path) {
    return parseResolvConf(readFileHead(path, resolvConfMost));
}

}  // namespace tessaly
