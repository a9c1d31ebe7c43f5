// What every port implementation shares: the start of open, the interrupt
// check of write, draining, the port's name and the time-out arithmetic.
#include <cassert>
#include <chrono>
#include <cstdlib>
#include <cstring>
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

open_result serial_port::open(const port_address& address, int32_t rate)
{
    const char* name = address.written.c_str();
    if (is_open() && std::strcmp(name, name_) == 0)
        return reopen(rate);
    close();  // one port at a time; never leak the old one
    // The name is kept whole or not at all: reopening (at the loader's rate)
    // by a name cut short would open another device.
    if (std::strlen(name) >= port_name_capacity) {
        port_error e{port_fault::name_too_long, shown_name(name)};
        e.len = static_cast<int>(port_name_capacity - 1);
        return fail(e, open_result::bad_name);
    }
    set_name(name);
    address_ = address;
    return open_named(rate);
}

open_result serial_port::reopen(int32_t rate)
{
    close();
    return open_named(rate);
}

// Every caller reads into a buffer of its own of at least one byte; a
// negative size would reach the system as a huge count.
int serial_port::read(void* buf, int size, int timeout_ms)
{
    assert(buf != nullptr && size > 0);
    return read_some(buf, size, timeout_ms);
}

int serial_port::read_answer(void* buf, int size, int timeout_ms, trip t)
{
    assert(buf != nullptr && size > 0);
    return read_answer_some(buf, size, timeout_ms, t);
}

int64_t serial_port::answer_deadline_ms(int size, int timeout_ms) const
{
    return read_deadline_ms(rate_, size, timeout_ms) + round_trip_ms();
}

int serial_port::write(const void* buf, int len)
{
    assert(buf != nullptr && len > 0);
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

open_result serial_port::fail(port_error error, open_result code)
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
