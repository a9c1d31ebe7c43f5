// Time for waits: the monotonic clock in nanoseconds, which a change of the
// wall clock cannot move, and a deadline on it.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>

inline int64_t now_ns()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// A moment on that clock: how much of a wait is left, whether it has passed.
struct deadline {
    int64_t at_ns = 0;

    static deadline in_ns(int64_t ns) { return {now_ns() + std::max<int64_t>(ns, 0)}; }
    static deadline in_ms(int64_t ms) { return in_ns(ms * 1000000); }
    // 0 once it has passed.
    int64_t left_ns() const { return std::max<int64_t>(at_ns - now_ns(), 0); }
    bool passed() const { return now_ns() >= at_ns; }
};
