/*
 * Reads at most a given number of bytes from the start of a file, in binary mode.
 */
#include "base/file_head.h"

#include <fstream>

namespace tessaly {

std::string readFileHead(const std::string& path, std::size_t most) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        return std::string();
    }
    std::string text(most, '\0');
    file.read(text.data(), static_cast<std::streamsize>(most));
    // gcount gives the bytes actually read, so a shorter file's text ends where the file does.
    text.resize(static_cast<std::size_t>(file.gcount()));
    return text;
}

}  // namespace tessaly
