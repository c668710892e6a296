// Polls a condition that another thread makes true, for the tests.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace tessaly::testing {

// Polls until done() holds; false once timeout has passed.
inline bool eventually(const std::function<bool()>& done,
                       std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    const auto until = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

}  // namespace tessaly::testing
