// The fixtures under tests/data, read whole, for the tests and benchmarks that take them as
// they are.
#pragma once

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

namespace tessaly::testing {

// The bytes of tests/data/<path>; throws (a test then fails, a benchmark stops) when the
// file cannot be read.
inline std::string testData(const std::string& path) {
    std::ifstream file(TESSALY_TEST_DATA "/" + path, std::ios::binary);
    std::ostringstream bytes;
    bytes << file.rdbuf();
    if (!file) {
        throw std::runtime_error("cannot read tests/data/" + path);
    }
    return bytes.str();
}

}  // namespace tessaly::testing
