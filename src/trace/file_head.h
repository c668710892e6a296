// The start of a small file the walk reads (root hints, the trust anchor), at most most bytes;
// the empty text when it cannot be read.
#pragma once

#include <cstddef>
#include <fstream>
#include <string>

namespace tessaly {

inline std::string readFileHead(const std::string& path, std::size_t most) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        return std::string();
    }
    std::string text(most, '\0');
    file.read(text.data(), static_cast<std::streamsize>(most));
    text.resize(static_cast<std::size_t>(file.gcount()));
    return text;
}

}  // namespace tessaly
