// The start of a small file the program reads (resolv.conf, root hints, the trust anchor): at
// most a given number of bytes, so that a file that is larger than it should be costs no more.
#pragma once

#include <cstddef>
#include <string>

namespace tessaly {

// The first most bytes of the file at path (all of a shorter one); the empty text when it
// cannot be read.
std::string readFileHead(const std::string& path, std::size_t most);

}  // namespace tessaly
