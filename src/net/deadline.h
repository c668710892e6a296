// Deadlines as the socket waits of net/ take them: a point on the steady clock, and the
// milliseconds to it that poll waits.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>

namespace tessaly {

using SocketClock = std::chrono::steady_clock;

// The point span from now; a span too long for the clock gives no deadline at all.
inline SocketClock::time_point deadlineAfter(std::chrono::milliseconds span) {
    const SocketClock::time_point now = SocketClock::now();
    return span >= std::chrono::duration_cast<std::chrono::milliseconds>(
                       SocketClock::time_point::max() - now)
               ? SocketClock::time_point::max()
               : now + span;
}

// Milliseconds until the deadline as poll takes them: rounded up, so that a wait never spins
// short of it; 0 once it has passed; -1 (no limit) for no deadline.
inline int pollMilliseconds(SocketClock::time_point deadline) {
    if (deadline == SocketClock::time_point::max()) {
        return -1;
    }
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - SocketClock::now()).count();
    return static_cast<int>(std::clamp<std::int64_t>(left, 0, 24 * 3600 * 1000));
}

// What is left of the time until the deadline (rounded up), at least nothing; the longest
// span for no deadline.
inline std::chrono::milliseconds timeLeft(SocketClock::time_point deadline) {
    if (deadline == SocketClock::time_point::max()) {
        return std::chrono::milliseconds::max();
    }
    return std::chrono::milliseconds(pollMilliseconds(deadline));
}

}  // namespace tessaly
