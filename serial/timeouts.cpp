/*
 * Timing limits for a serial port are derived from its line rate, and the port is drained until it
 * falls quiet or a time limit passes.
 */
#include <chrono>

#include "common/text.h"
#include "serial/port.h"

int32_t char_time_ms(int32_t rate)
{
    // Integer division: 9600 gives 1 ms per character and 1200 gives 8. A rate of zero or less
    // gives 0, so deadlines fall back to their fixed parts.
    return rate > 0 ? 10000 / rate : 0;
}

int32_t write_char_time_ms(int32_t rate)
{
    return rate > 0 ? 20000 / rate : 0;
}

int64_t read_deadline_ms(int32_t rate, int size, int timeout_ms)
{
    // For example, rate 9600, size 100 and timeout 500 give 500 + 10 + 100 × 1 = 610 ms.
    return static_cast<int64_t>(timeout_ms) + 10 + static_cast<int64_t>(size) * char_time_ms(rate);
}

int64_t write_deadline_ms(int32_t rate, int len)
{
    return 10 + static_cast<int64_t>(len) * write_char_time_ms(rate);
}

int serial_port::drain(void* scratch, int size, int timeout_ms, int64_t limit_ms)
{
    const auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
    for (;;) {
        const int n = read(scratch, size, timeout_ms);
        // A read error is returned as is; a quiet read ends the drain with 0.
        if (n <= 0)
            return n < 0 ? n : 0;
        // The limit bounds a line that keeps sending, which would otherwise never return a quiet
        // read.
        if (std::chrono::steady_clock::now() >= limit)
            return 0;
    }
}

void serial_port::set_name(const char* name)
{
    copy_bounded(name_, sizeof name_, name);
}
