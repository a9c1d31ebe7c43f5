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

int32_t tty_rate(int fd, bool& eight_n_one)
{
    struct termios2 t;
    if (ioctl(fd, TCGETS2, &t) != 0)
        return 0;
    eight_n_one = (t.c_cflag & CSIZE) == CS8 && (t.c_cflag & PARENB) == 0;
    return static_cast<int32_t>(t.c_ospeed);
}

int tty_set_raw(int fd, int32_t rate)
{
    struct termios2 t;
    if (ioctl(fd, TCGETS2, &t) != 0)
        return -1;
    t.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON |
                                         IXOFF | IXANY);
    t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB | CRTSCTS | CBAUD);
    t.c_cflag |= CS8 | CLOCAL | CREAD;
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    unsigned code = BOTHER;
    for (const rate_constant& r : rate_constants)
        if (r.rate == rate)
            code = r.code;
    t.c_cflag |= code;
    t.c_ispeed = static_cast<speed_t>(rate);
    t.c_ospeed = static_cast<speed_t>(rate);
    return ioctl(fd, TCSETS2, &t);
}
