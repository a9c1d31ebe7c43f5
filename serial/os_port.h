// The machine's serial port: termios on POSIX systems (port_posix.cpp), the
// Win32 communications API on Windows (port_win32.cpp). The build compiles
// exactly one of the two.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "common/deadline.h"
#include "serial/port.h"

class os_port final : public serial_port {
public:
    os_port() = default;
    ~os_port() override { close(); }

    bool is_open() const override;
    int read_some(void* buf, int size, int timeout_ms) override;
    int write_all(const void* buf, int len) override;
    void purge() override;
    void close() override;

    // The device behind the address last opened, what it resolves to:
    // /dev/ttyS<n-1>, what TARNWICKET_COM<n> names, or the path itself on
    // POSIX systems; \\.\COMn on Windows.
    const char* device() const override { return device_.c_str(); }

protected:
    open_result open_named(int32_t rate) override;

private:
    int read_failed();
    int interrupted();  // reports the interruption once; port_interrupted

#ifdef _WIN32
    int read_slice(void* buf, int size, int timeout_ms, bool slice);

    void* handle_ = nullptr;  // HANDLE of the open port
#else
    int line_settings(int32_t rate);
    int wait_line_idle(deadline bound);
    void restore_settings();
    void release();

    int fd_ = -1;
    // When the bytes written so far will have left the line (steady clock,
    // nanoseconds): a pseudo-terminal has no line to drain, so writes and
    // closing wait for this as well, as on a real port.
    int64_t line_idle_ns_ = 0;
    // The settings the device had when it was opened, put back at close.
    struct saved_settings;
    saved_settings* saved_ = nullptr;
    // How messages name the port: "COMn (device)", or the path alone.
    std::string label_;
#endif
    // Strings rather than fixed fields: what TARNWICKET_COM<n> names may be
    // any path the system accepts, and a path cut short opens another device.
    std::string device_;
};
