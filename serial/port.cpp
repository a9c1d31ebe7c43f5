// What every port implementation shares: the argument checks of read and
// write, draining, the port's name and the time-out arithmetic.
#include <chrono>

#include "common/interrupt.h"
#include "common/text.h"
#include "serial/port.h"

int32_t char_time_ms(int32_t rate)
{
    return rate > 0 ? 10000 / rate : 0;
}

// Rounded up, so the allowance never falls to nothing: at 38400 and above a
// truncated 20000 / rate would give 0 ms a byte, and a 64-byte packet on a
// real UART would fail against a flat 10 ms.
int32_t write_char_time_ms(int32_t rate)
{
    return rate > 0 ? (20000 + rate - 1) / rate : 0;
}

int64_t read_deadline_ms(int32_t rate, int size, int timeout_ms)
{
    return static_cast<int64_t>(timeout_ms) + 10 + static_cast<int64_t>(size) * char_time_ms(rate);
}

int64_t write_deadline_ms(int32_t rate, int len)
{
    return 10 + static_cast<int64_t>(len) * write_char_time_ms(rate);
}

int serial_port::read(void* buf, int size, int timeout_ms)
{
    if (buf == nullptr) {
        std::fprintf(out, "read_port: Error: invalid param buf ptr\n");
        return port_no_buffer;
    }
    // A negative size would reach the system as a huge count: refused as 0 is.
    if (size <= 0) {
        std::fprintf(out, "read_port: Error: invalid param size: %d\n", size);
        return port_bad_length;
    }
    return read_some(buf, size, timeout_ms);
}

int serial_port::write(const void* buf, int len)
{
    if (buf == nullptr) {
        std::fprintf(out, "write_port: Error: invalid param buf ptr\n");
        return port_no_buffer;
    }
    if (len <= 0) {
        std::fprintf(out, "write_port: Error: invalid param len: %d\n", len);
        return port_bad_length;
    }
    // An operator's interrupt stops what a command still tries to send.
    if (interrupt_requested()) {
        report_interrupt(out);
        return port_interrupted;
    }
    return write_all(buf, len);
}

int serial_port::drain(void* scratch, int size, int timeout_ms, int64_t limit_ms)
{
    const auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
    for (;;) {
        const int n = read(scratch, size, timeout_ms);
        if (n <= 0)
            return n < 0 ? n : 0;
        if (std::chrono::steady_clock::now() >= limit)
            return 0;
    }
}

void serial_port::set_name(const char* name)
{
    copy_bounded(name_, sizeof name_, name);
}

bool is_device_path(const char* word)
{
#ifdef _WIN32
    (void)word;
    return false;
#else
    return word != nullptr && word[0] == '/';
#endif
}
