/*
 * Opens the line the emulator talks on: either a pseudo-terminal whose slave path the host opens,
 * or a real serial device. Both are set raw at the given rate. The port records which kind it is,
 * because rates are handled differently. On a pty the rate is whatever the host set on the slave,
 * while on a device the emulator sets the hardware rate itself. apply_noise can drop or corrupt
 * single bytes.
 */
#include "emulator/line.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

int open_pty_line(line_port& port, int32_t rate, FILE* err)
{
    int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    // grantpt and unlockpt must both succeed before the slave can be opened by name.
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
        std::fprintf(err, "tarnwicket-emu: cannot open a pseudo-terminal: %s\n", std::strerror(errno));
        if (master >= 0)
            close(master);
        return -1;
    }
    const char* name = ptsname(master);
    int slave = name != nullptr ? open(name, O_RDWR | O_NOCTTY | O_CLOEXEC) : -1;
    if (slave < 0) {
        std::fprintf(err, "tarnwicket-emu: cannot open the pseudo-terminal slave: %s\n", std::strerror(errno));
        close(master);
        return -1;
    }
    // Raw from the start: with the default settings the slave would echo the
    // device's own output back to it and hold input until a newline.
    if (tty_set_raw(slave, rate) != 0) {
        std::fprintf(err, "tarnwicket-emu: cannot set up the pseudo-terminal: %s\n", std::strerror(errno));
        close(slave);
        close(master);
        return -1;
    }
    // Only the master is made non-blocking; the slave is kept open in the port until close_line.
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    port.fd = master;
    port.slave_fd = slave;
    port.path = name;
    port.is_pty = true;
    port.hw_rate = rate;
    return 0;
}

int open_device_line(line_port& port, const char* path, int32_t rate, FILE* err)
{
    int fd = open(path, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        std::fprintf(err, "tarnwicket-emu: cannot open %s: %s\n", path, std::strerror(errno));
        return -1;
    }
    if (tty_set_raw(fd, rate) != 0) {
        std::fprintf(err, "tarnwicket-emu: cannot set up %s: %s\n", path, std::strerror(errno));
        close(fd);
        return -1;
    }
    // Discards anything already waiting in either direction before use.
    tcflush(fd, TCIOFLUSH);
    port.fd = fd;
    port.path = path;
    port.is_pty = false;
    port.hw_rate = rate;
    return 0;
}

void close_line(line_port& port)
{
    if (port.slave_fd >= 0)
        close(port.slave_fd);
    if (port.fd >= 0)
        close(port.fd);
    port.fd = port.slave_fd = -1;
}

int32_t host_rate(const line_port& port)
{
    if (!port.is_pty)
        return port.hw_rate;
    // On a pty the master reports the slave's settings: what the host set.
    bool eight_n_one = true;
    int32_t rate = tty_rate(port.fd, eight_n_one);
    return eight_n_one ? rate : 0;
}

int set_line_rate(line_port& port, int32_t rate)
{
    // A pty has no hardware rate to change, and an unchanged rate needs no reconfiguring.
    if (port.is_pty || rate == port.hw_rate)
        return 0;
    // Bytes already handed to the driver leave at the rate they were sent at.
    tcdrain(port.fd);
    if (tty_set_raw(port.fd, rate) != 0)
        return -1;
    port.hw_rate = rate;
    return 0;
}

bool apply_noise(line_noise& noise, uint8_t& byte)
{
    // Drops 11 bits and scales by 2^-53, which gives a double in [0, 1) when rng yields 64 bits.
    auto chance = [&noise]() { return static_cast<double>(noise.rng() >> 11) * 0x1.0p-53; };
    if (noise.drop > 0.0 && chance() < noise.drop)
        return false;
    if (noise.bit_errors > 0.0 && chance() < noise.bit_errors)
        byte = static_cast<uint8_t>(byte ^ (1u << (noise.rng() % 8)));
    // A false return means the byte was dropped.
    return true;
}
