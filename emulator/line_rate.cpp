// The termios2 interface reads and sets any rate, 14400 and 56000 included,
// which the POSIX speed constants cannot. It lives apart because the kernel's
// termios structures clash with those of <termios.h>.
#include <asm/termbits.h>
#include <sys/ioctl.h>

#include <cstdint>

int32_t tty_rate(int fd, bool& eight_n_one);
int tty_set_raw(int fd, int32_t rate);

namespace {

struct rate_constant {
    int32_t rate;
    unsigned code;
};

const rate_constant rate_constants[] = {
    {110, B110},     {300, B300},     {600, B600},     {1200, B1200},   {2400, B2400},
    {4800, B4800},   {9600, B9600},   {19200, B19200}, {38400, B38400}, {57600, B57600},
    {115200, B115200},
};

}  // namespace

// A rate with a constant is read and set through the first termios
// interface, as the utility sets it; only the others need termios2. Both
// work on a Linux kernel, but not every system the emulator runs on has the
// second (qemu-user 7.2 answers ENOSYS), and the rates that matter most
// should not depend on it.
namespace {

int32_t rate_of(unsigned code)
{
    for (const rate_constant& r : rate_constants)
        if (r.code == code)
            return r.rate;
    return 0;
}

unsigned code_of(int32_t rate)
{
    for (const rate_constant& r : rate_constants)
        if (r.rate == rate)
            return r.code;
    return BOTHER;
}

template <typename kernel_termios>
void make_raw(kernel_termios& t, unsigned code)
{
    t.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON |
                                         IXOFF | IXANY);
    t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB | CRTSCTS | CBAUD | (CBAUD << IBSHIFT));
    t.c_cflag |= CS8 | CLOCAL | CREAD | code;
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
}

}  // namespace

int32_t tty_rate(int fd, bool& eight_n_one)
{
    struct termios t;
    if (ioctl(fd, TCGETS, &t) != 0)
        return 0;
    eight_n_one = (t.c_cflag & CSIZE) == CS8 && (t.c_cflag & PARENB) == 0;
    const unsigned code = t.c_cflag & CBAUD;
    if (code != BOTHER)
        return rate_of(code);
    struct termios2 t2;
    if (ioctl(fd, TCGETS2, &t2) != 0)
        return 0;
    return static_cast<int32_t>(t2.c_ospeed);
}

int tty_set_raw(int fd, int32_t rate)
{
    const unsigned code = code_of(rate);
    if (code != BOTHER) {
        struct termios t;
        if (ioctl(fd, TCGETS, &t) != 0)
            return -1;
        make_raw(t, code);
        return ioctl(fd, TCSETS, &t);
    }
    struct termios2 t;
    if (ioctl(fd, TCGETS2, &t) != 0)
        return -1;
    make_raw(t, code);
    t.c_ispeed = static_cast<speed_t>(rate);
    t.c_ospeed = static_cast<speed_t>(rate);
    return ioctl(fd, TCSETS2, &t);
}
