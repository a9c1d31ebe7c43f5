#include "serial/port.h"

#include <chrono>

int32_t char_time_ms(int32_t rate)
{
    return rate > 0 ? 10000 / rate : 0;
}

int32_t write_char_time_ms(int32_t rate)
{
    return rate > 0 ? 20000 / rate : 0;
}

int64_t read_deadline_ms(int32_t rate, int size, int timeout_ms)
{
    return static_cast<int64_t>(timeout_ms) + 10 + static_cast<int64_t>(size) * char_time_ms(rate);
}

int64_t write_deadline_ms(int32_t rate, int len)
{
    return 10 + static_cast<int64_t>(len) * write_char_time_ms(rate);
}

void drain_port(serial_port& port, void* scratch, int size, int timeout_ms)
{
    const auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(drain_limit_ms);
    while (read_port(port, port.port_name, scratch, size, timeout_ms) > 0)
        if (std::chrono::steady_clock::now() >= limit)
            break;
}
