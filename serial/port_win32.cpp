// The port on Windows: the Win32 communications API on a synchronous handle.
//
// Only CreateFileA, GetCommProperties, GetCommState, SetCommState,
// SetCommTimeouts, ReadFile, WriteFile, PurgeComm, CloseHandle, GetLastError
// and FormatMessageA touch the port; the driver discards NUL bytes (fNull) and
// enforces every time-out, so this file only sets them up and checks results.
#include "serial/os_port.h"

#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/interrupt.h"
#include "common/open_line.h"
#include "common/win32_text.h"
#include "serial/baud.h"

namespace {

// What the port layer asks of every line: the standing time-outs of the open
// port. Reads replace the read fields for each call; writes always run under
// the write fields set here.
COMMTIMEOUTS standing_timeouts(int32_t rate)
{
    COMMTIMEOUTS t{};
    t.ReadIntervalTimeout = 0;
    t.ReadTotalTimeoutMultiplier = static_cast<DWORD>(char_time_ms(rate));
    t.ReadTotalTimeoutConstant = 1;
    t.WriteTotalTimeoutMultiplier = static_cast<DWORD>(write_char_time_ms(rate));
    t.WriteTotalTimeoutConstant = 10;
    return t;
}

// A zeroed COMMPROP buffer. The driver may report a packet length shorter
// than the structure itself (Wine reports 1) while GetCommProperties always
// fills the whole structure, so the buffer is never smaller than COMMPROP;
// wPacketLength tells the driver the size we really have.
COMMPROP* new_commprop(WORD wanted)
{
    size_t size = wanted > sizeof(COMMPROP) ? wanted : sizeof(COMMPROP);
    auto* prop = static_cast<COMMPROP*>(std::calloc(1, size));
    if (prop != nullptr)
        prop->wPacketLength = static_cast<WORD>(size);
    return prop;
}

port_error setup_error(const char* step, const char* name)
{
    return {port_fault::setup_failed, name, system_error_text(), step};
}

port_error not_settable(const char* step, const char* name, const char* mask_name, unsigned mask,
                        int digits)
{
    char reason[64];
    std::snprintf(reason, sizeof reason, "%s 0x%0*x", mask_name, digits, mask);
    return {port_fault::not_settable, name, reason, step};
}

// Checks what the driver can do and sets rate and framing. Every failure
// fills `error` and returns its code (there is no code -8); the caller
// closes the port. `set_rate` is the rate the driver took.
int set_comm_prop(HANDLE handle, port_error& error, const char* name, int32_t rate, int32_t& set_rate)
{
    const baud_entry* baud = find_baud(rate);
    if (baud == nullptr) {
        error = {port_fault::invalid_rate, name};
        error.rate = rate;
        return -2;
    }

    // The structure as the first call is asked to fill (62 bytes of fields,
    // rounded up to the structure's size).
    COMMPROP* prop = new_commprop(62);
    if (prop == nullptr) {
        error = setup_error("could not malloc comm properties buffer", name);
        return -3;
    }
    if (!GetCommProperties(handle, prop)) {
        error = setup_error("could not get comm properties", name);
        std::free(prop);
        return -4;
    }

    // Ask again with room for the provider's whole packet.
    WORD packet = prop->wPacketLength;
    std::free(prop);
    prop = new_commprop(packet);
    if (prop == nullptr) {
        error = setup_error("could not malloc comm properties buffer", name);
        return -5;
    }
    prop->dwProvSpec1 = COMMPROP_INITIALIZED;
    BOOL got = GetCommProperties(handle, prop);
    if (!got) {
        error = setup_error("could not get comm properties", name);
        std::free(prop);
        return -6;
    }
    const unsigned settable_params = static_cast<unsigned>(prop->dwSettableParams);
    const unsigned settable_data = prop->wSettableData;
    const unsigned settable_stop_parity = prop->wSettableStopParity;
    const unsigned capabilities = static_cast<unsigned>(prop->dwProvCapabilities);
    std::free(prop);

    const unsigned needed_params = SP_PARITY | SP_BAUD | SP_DATABITS | SP_STOPBITS;
    if ((settable_params & needed_params) != needed_params) {
        error = not_settable("required comm properties", name, "Settable Params", settable_params, 8);
        return -7;
    }
    if ((settable_data & DATABITS_8) == 0) {
        error = not_settable("8 data bits comm properties", name, "Settable Data", settable_data, 4);
        return -9;
    }
    const unsigned needed_stop_parity = STOPBITS_10 | PARITY_NONE;
    if ((settable_stop_parity & needed_stop_parity) != needed_stop_parity) {
        error = not_settable("1 stop bit, no parity comm properties", name, "Settable Stop & Parity",
                             settable_stop_parity, 4);
        return -10;
    }
    const unsigned needed_capabilities = PCF_TOTALTIMEOUTS | PCF_INTTIMEOUTS;
    if ((capabilities & needed_capabilities) != needed_capabilities) {
        error = not_settable("timeouts comm properties", name, "Settable Prov Cap", capabilities, 8);
        return -11;
    }

    // Start from what the driver has and change only framing, rate and flow
    // control; every other field keeps its value.
    DCB dcb;
    std::memset(&dcb, 0, sizeof dcb);
    dcb.DCBlength = sizeof dcb;
    if (!GetCommState(handle, &dcb)) {
        error = setup_error("could not get the comm state", name);
        return -12;
    }
    dcb.BaudRate = baud->rate;
    dcb.ByteSize = 8;
    dcb.Parity = NOPARITY;
    dcb.StopBits = ONESTOPBIT;
    dcb.fParity = 0;
    dcb.fOutxCtsFlow = 0;
    dcb.fOutxDsrFlow = 0;
    dcb.fDtrControl = DTR_CONTROL_DISABLE;
    dcb.fOutX = 0;
    dcb.fInX = 0;
    dcb.fRtsControl = RTS_CONTROL_DISABLE;
    dcb.fNull = 1;  // NUL bytes from the line never reach a reader
    if (!SetCommState(handle, &dcb)) {
        error = setup_error("could not set the comm state", name);
        return -13;
    }
    set_rate = static_cast<int32_t>(dcb.BaudRate);
    return 0;
}

// Reads whose whole wait is longer than this are taken in slices of
// slice_ms, so that an interruption is seen within a slice.
constexpr int64_t long_read_ms = 200;
constexpr int64_t slice_ms = 100;

}  // namespace

bool os_port::is_open() const
{
    return handle_ != nullptr;
}

open_result os_port::open_named(int32_t rate)
{
    device_ = address_.target;
    // Exclusive (share mode 0), synchronous (no FILE_FLAG_OVERLAPPED).
    HANDLE h = CreateFileA(device_.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return fail({port_fault::cannot_open, name_, system_error_text()}, open_result::cannot_open);
    handle_ = h;

    port_error error;
    if (set_comm_prop(h, error, name_, rate, rate_) != 0) {
        close();
        return fail(error, open_result::cannot_set_up);
    }
    COMMTIMEOUTS timeouts = standing_timeouts(rate_);
    if (!SetCommTimeouts(h, &timeouts)) {
        fail(setup_error("could not set the comm timeouts", name_), 0);
        close();
        return open_result::cannot_set_up;
    }
    purge();
    return open_result::opened;
}

// A port that cannot be read: the adapter is gone, or the port was never
// opened. The thread's last error is the failure's.
int os_port::read_failed()
{
    return fail_read(system_error_text());
}

int os_port::read_some(void* buf, int size, int timeout_ms)
{
    if (!is_open()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return read_failed();
    }

    if (interrupt_requested())
        return interrupted();

    // The whole read ends timeout + 10 + size * (10000 / rate) ms after it
    // began, however the bytes trickle in.
    const int64_t total = read_deadline_ms(rate_, size, timeout_ms);
    if (total <= long_read_ms)
        return read_slice(buf, size, timeout_ms, false);

    // The console's control handler cannot end a ReadFile in progress, so a
    // long wait is taken in slices, each followed by a look at the flag.
    using steady = std::chrono::steady_clock;
    const steady::time_point deadline = steady::now() + std::chrono::milliseconds(total);
    auto* bytes = static_cast<unsigned char*>(buf);
    int count = 0;
    for (;;) {
        const auto left_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                                 deadline - steady::now() + std::chrono::microseconds(999))
                                 .count();
        if (left_ms <= 0)
            return count;
        const int slice = static_cast<int>(left_ms < slice_ms ? left_ms : slice_ms);
        const int n = read_slice(bytes + count, size - count, slice, true);
        if (n < 0)
            return n;
        count += n;
        if (count == size)
            return count;
        if (interrupt_requested())
            return interrupted();
    }
}

// One ReadFile of up to `size` bytes. As one whole read, it ends after
// timeout_ms + 10 + size * (10000 / rate) ms; as a slice of a longer one,
// after `timeout_ms` exactly.
int os_port::read_slice(void* buf, int size, int timeout_ms, bool slice)
{
    COMMTIMEOUTS timeouts = standing_timeouts(rate_);
    int64_t constant = slice ? timeout_ms : static_cast<int64_t>(timeout_ms) + 10;
    if (slice)
        timeouts.ReadTotalTimeoutMultiplier = 0;
    // Both total fields 0 would mean no time-out at all.
    const int64_t least = slice ? 1 : 0;
    if (constant < least)
        constant = least;
    if (constant > static_cast<int64_t>(MAXDWORD) - 1)
        constant = static_cast<int64_t>(MAXDWORD) - 1;
    timeouts.ReadTotalTimeoutConstant = static_cast<DWORD>(constant);
    if (!SetCommTimeouts(static_cast<HANDLE>(handle_), &timeouts))
        return fail(setup_error("could not set the comm timeouts", name_), port_failed);

    DWORD got = 0;
    if (!ReadFile(static_cast<HANDLE>(handle_), buf, static_cast<DWORD>(size), &got, nullptr))
        return read_failed();
    return static_cast<int>(got);
}

int os_port::interrupted()
{
    return fail_interrupted();
}

int os_port::write_all(const void* buf, int len)
{
    DWORD written = 0;
    BOOL ok = WriteFile(static_cast<HANDLE>(handle_), buf, static_cast<DWORD>(len), &written, nullptr);
    // When the standing write time-out runs out, the system reports success
    // with fewer bytes written. The bytes left behind are lost to the
    // device, so that is a failed write too, never a success.
    if (ok && written != static_cast<DWORD>(len))
        SetLastError(ERROR_TIMEOUT);
    if (!ok || written != static_cast<DWORD>(len)) {
        port_error e{port_fault::write_failed, name_, system_error_text()};
        e.done = static_cast<int>(written);
        e.len = len;
        return fail(e, port_failed);
    }
    return len;
}

void os_port::purge()
{
    if (handle_ != nullptr)
        PurgeComm(static_cast<HANDLE>(handle_), PURGE_RXCLEAR);
}

// A synchronous WriteFile returns only once the driver has passed the bytes
// on, so nothing is left to drain before the handle goes.
void os_port::close()
{
    if (handle_ != nullptr)
        CloseHandle(static_cast<HANDLE>(handle_));
    handle_ = nullptr;
}

const char* system_error_text()
{
    // Read first: the static's first-use guard may itself reset the code.
    const DWORD code = GetLastError();
    static std::string text;
    text = win32_error_text(code);
    return text.c_str();
}
