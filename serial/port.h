// The one serial port of the program. Two implementations share this header:
// port_posix.cpp (termios) and port_win32.cpp (Win32 communications API).
//
// Conventions every caller relies on:
//  - open_port returns 0 or a negative code and leaves the port closed on
//    every failure, after printing its own message on `port.out`;
//  - read_port returns the bytes that arrived within its time-out (0 to size);
//    a time-out is not an error, and any real failure ends the program
//    through fatal_exit;
//  - write_port returns the length written or a negative code, never 0.
#pragma once

#include <cstdint>
#include <cstdio>

struct serial_port {
    FILE* out = stdout;        // where this layer prints its own messages
    char port_name[32] = "";  // "COM" and the port number
#ifdef _WIN32
    void* handle = nullptr;    // HANDLE of the open port, nullptr when closed
#else
    int fd = -1;               // descriptor of the open port, -1 when closed
    // When the bytes written so far will have left the line (steady clock,
    // nanoseconds): a pseudo-terminal has no line to drain, so closing waits
    // for this instead, as a real port would.
    int64_t line_idle_ns = 0;
#endif
    int32_t rate = 0;          // the line rate the port is open at
};

bool port_is_open(const serial_port& port);

// Opens `name` ("COMn") at `rate` with 8 data bits, no parity, one stop bit
// and no flow control. 0, or -1 name missing, -2 cannot open, -3 line
// settings refused, -14 time-outs refused.
int open_port(serial_port& port, const char* name, int32_t rate);

// Reads up to `size` bytes, waiting at most timeout_ms + 10 + size *
// (10000 / rate) ms, and returns the count read. NUL bytes are dropped.
int read_port(serial_port& port, const char* name, void* buf, int size, int timeout_ms);

// Writes all `len` bytes within 10 + len * (20000 / rate) ms. Returns len, or
// -1 name missing or len 0, -2 buffer missing, -3 the write failed.
int write_port(serial_port& port, const char* name, const void* buf, int len);

// Discards whatever waits in the transmit and receive buffers.
void purge_port(serial_port& port);

// Drains pending output and releases the port. Harmless when closed.
void close_port(serial_port& port);

// The system's text for the last error, without its trailing line break.
const char* system_error_text();

// Time-out arithmetic shared by both implementations, in milliseconds.
int32_t char_time_ms(int32_t rate);       // 10000 / rate: one 10-bit character
int32_t write_char_time_ms(int32_t rate); // 20000 / rate
int64_t read_deadline_ms(int32_t rate, int size, int timeout_ms);
int64_t write_deadline_ms(int32_t rate, int len);
