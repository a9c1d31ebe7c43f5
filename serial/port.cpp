// What every port implementation shares: the argument checks of read and
// write, draining, the port's name and the time-out arithmetic.
#include <chrono>
#include <utility>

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
    if (buf == nullptr)
        return fail({port_fault::no_buffer, name_, "", "read_port"}, port_no_buffer);
    // A negative size would reach the system as a huge count: refused as 0 is.
    if (size <= 0) {
        port_error e{port_fault::bad_length, name_, "", "read_port"};
        e.len = size;
        return fail(e, port_bad_length);
    }
    return read_some(buf, size, timeout_ms);
}

int serial_port::write(const void* buf, int len)
{
    if (buf == nullptr)
        return fail({port_fault::no_buffer, name_, "", "write_port"}, port_no_buffer);
    if (len <= 0) {
        port_error e{port_fault::bad_length, name_, "", "write_port"};
        e.len = len;
        return fail(e, port_bad_length);
    }
    // An operator's interrupt stops what a command still tries to send.
    if (interrupt_requested())
        return fail_interrupted();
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

int serial_port::fail(port_error error, int code)
{
    error_ = std::move(error);
    return code;
}

int serial_port::fail_read(const std::string& reason)
{
    return fail({port_fault::read_failed, name_, reason}, port_failed);
}

int serial_port::fail_interrupted()
{
    return fail({port_fault::interrupted, name_}, port_interrupted);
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
