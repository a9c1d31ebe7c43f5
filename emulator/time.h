// The emulator's one clock: monotonic, so deadlines survive clock changes.
#pragma once

#include <chrono>
#include <cstdint>

using emu_clock = std::chrono::steady_clock;
using emu_time = emu_clock::time_point;
using emu_duration = std::chrono::microseconds;

// One character of 10 bits (start, 8 data, stop) at `rate` baud.
inline emu_duration char_time(int32_t rate)
{
    return emu_duration(rate > 0 ? 10000000 / rate : 0);
}
