// The system's resolvers as resolv.conf names them, read as libc reads the file.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tessaly {

// The nameserver addresses of a resolv.conf text, as libc reads them: the address after each
// "nameserver" (at most three, in order); 127.0.0.1 when there is none.
std::vector<std::string> parseResolvConf(std::string_view text);
// The same for the file at path; a file that cannot be read counts as one without lines.
std::vector<std::string> systemResolvers(const std::string& path);

}  // namespace tessaly
