// The serial line between host and device: a pseudo-terminal (or a real
// port), the rate the host set on its end, and what a line does to bytes when
// the two ends disagree on the rate or the line is noisy.
#pragma once

#include "emulator/time.h"

#include <cstdint>
#include <cstdio>
#include <random>
#include <string>

struct line_port {
    int fd = -1;        // the pty master, or the real device
    int slave_fd = -1;  // our own hold on the pty slave
    std::string path;   // what the host opens
    bool is_pty = true;
    int32_t hw_rate = 0;  // a real device: the rate it is set to
};

// Opens a pseudo-terminal pair, raw 8N1 at `rate` on the slave side, and
// keeps a slave descriptor so the host's close never hangs up the master.
int open_pty_line(line_port& port, int32_t rate, FILE* err);
// Opens a real serial device raw 8N1 at `rate`.
int open_device_line(line_port& port, const char* path, int32_t rate, FILE* err);
void close_line(line_port& port);

// The rate the host's end of the line runs at. On a pseudo-terminal that is
// what the host set on the slave (0 when it is not 8 data bits, no parity);
// a real device's line settles that physically, so it is the device's rate.
int32_t host_rate(const line_port& port);
// A real device follows the device's rate; a pseudo-terminal needs nothing.
int set_line_rate(line_port& port, int32_t rate);

// What a byte turns into when sender and receiver disagree on the rate:
// always a byte with its top bit set, never the byte sent, never NUL.
inline uint8_t garble(uint8_t byte)
{
    return static_cast<uint8_t>(0x80 | (~byte & 0x7F));
}

// Random bit errors and lost bytes on the device's receive side.
struct line_noise {
    double bit_errors = 0.0;
    double drop = 0.0;
    std::mt19937_64 rng;
    line_noise(double bit_error_p, double drop_p, uint64_t seed)
        : bit_errors(bit_error_p), drop(drop_p), rng(seed) {}
};
// False when the byte was lost; otherwise it may have one bit flipped.
bool apply_noise(line_noise& noise, uint8_t& byte);

// Low-level helpers of the termios2 interface (line_rate.cpp).
int32_t tty_rate(int fd, bool& eight_n_one);
int tty_set_raw(int fd, int32_t rate);
