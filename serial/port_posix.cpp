// The serial port on POSIX systems, through termios.
//
// It opens the device its address resolves to (port_address.h: COMn is
// /dev/ttyS<n-1> unless TARNWICKET_COM<n> names another device, a USB
// adapter or the emulator's pseudo-terminal; or the path the operator
// gave). The
// descriptor is non-blocking: every wait is a poll against a deadline on the
// monotonic clock, so no read or write can outlast its time-out. Every
// message about the line names the device tried, so that an operator with a
// mapped COM number sees which device refused.
#include "serial/os_port.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/time.h>
#include <termios.h>
#include <unistd.h>
#ifdef __linux__
#include <linux/serial.h>
#endif

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "common/deadline.h"
#include "common/interrupt.h"
#include "common/open_line.h"
#include "common/text.h"
#include "serial/baud.h"

namespace {


#ifdef __linux__
// Rates without a termios speed constant (14400, 56000) go through the
// kernel's second termios interface. Its structure is declared here under a
// name of our own: the kernel header that defines it clashes with
// <termios.h>.
struct kernel_termios2 {
    tcflag_t c_iflag;
    tcflag_t c_oflag;
    tcflag_t c_cflag;
    tcflag_t c_lflag;
    cc_t c_line;
    cc_t c_cc[19];
    speed_t c_ispeed;
    speed_t c_ospeed;
};
const unsigned long get_termios2 = _IOR('T', 0x2A, kernel_termios2);
const unsigned long set_termios2 = _IOW('T', 0x2B, kernel_termios2);
constexpr tcflag_t other_baud = 0010000;  // "the rate is in c_ispeed/c_ospeed"
constexpr int input_baud_shift = 16;       // where the input rate field sits in c_cflag
#endif

// The termios constant for `rate`, or B0 when it has none.
speed_t standard_speed(int32_t rate)
{
    switch (rate) {
    case 110: return B110;
    case 300: return B300;
    case 600: return B600;
    case 1200: return B1200;
    case 2400: return B2400;
    case 4800: return B4800;
    case 9600: return B9600;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 115200: return B115200;
    default: return B0;
    }
}

// The serial port's waits are the shared interruptible poll.
int wait_for(int fd, short events, int64_t wait_ns, short& revents)
{
    return poll_interruptible(fd, events, wait_ns, revents);
}

// Raw 8N1 without flow control, receiver on, modem status lines ignored,
// reads that never block in the driver (the poll deadline does the waiting).
void make_line_settings(termios& t, int32_t rate)
{
    t.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL |
                                         IXON | IXOFF | IXANY | INPCK);
    t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHOE | ECHOK | ECHONL | ICANON | ISIG | IEXTEN);
    t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB | CRTSCTS);
    t.c_cflag |= CS8 | CLOCAL | CREAD;
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    // A rate without a constant is set afterwards; B38400 holds its place.
    const speed_t speed = standard_speed(rate) != B0 ? standard_speed(rate) : B38400;
    cfsetispeed(&t, speed);
    cfsetospeed(&t, speed);
}

// Applies `t`, then the rate itself when it has no termios constant.
// 0, or -1 with errno set.
int apply_line_settings(int fd, const termios& t, int32_t rate)
{
    if (tcsetattr(fd, TCSANOW, &t) != 0)
        return -1;
    if (standard_speed(rate) != B0)
        return 0;
#ifdef __linux__
    kernel_termios2 t2{};
    if (ioctl(fd, get_termios2, &t2) != 0)
        return -1;
    t2.c_cflag &= ~static_cast<tcflag_t>(CBAUD | (CBAUD << input_baud_shift));
    t2.c_cflag |= other_baud;
    t2.c_ispeed = static_cast<speed_t>(rate);
    t2.c_ospeed = static_cast<speed_t>(rate);
    return ioctl(fd, set_termios2, &t2) == 0 ? 0 : -1;
#else
    errno = EINVAL;
    return -1;
#endif
}

// Whether the driver reports the rate asked for (a rate set through the
// second interface may come back rounded to what the hardware makes).
bool rate_confirmed(int fd, const termios& read_back, int32_t rate)
{
    if (standard_speed(rate) != B0)
        return cfgetospeed(&read_back) == standard_speed(rate);
#ifdef __linux__
    kernel_termios2 t2{};
    if (ioctl(fd, get_termios2, &t2) != 0)
        return false;
    const int64_t got = t2.c_ospeed;
    return got * 100 >= static_cast<int64_t>(rate) * 97 && got * 100 <= static_cast<int64_t>(rate) * 103;
#else
    (void)fd;
    return false;
#endif
}

// Whether the settings read back are the ones the line needs: a driver may
// accept a request and keep something else.
bool line_as_set(int fd, const termios& back, int32_t rate)
{
    return rate_confirmed(fd, back, rate) && (back.c_cflag & CSIZE) == CS8 &&
           (back.c_cflag & (CSTOPB | PARENB | CRTSCTS)) == 0 && back.c_cc[VMIN] == 0 &&
           back.c_cc[VTIME] == 0;
}

// Asks a USB adapter not to hold small replies back for its latency timer.
// Drivers without the setting refuse; that costs only time.
void request_low_latency(int fd)
{
#ifdef __linux__
    serial_struct info{};
    if (ioctl(fd, TIOCGSERIAL, &info) != 0 || (info.flags & ASYNC_LOW_LATENCY) != 0)
        return;
    info.flags |= ASYNC_LOW_LATENCY;
    (void)ioctl(fd, TIOCSSERIAL, &info);
#else
    (void)fd;
#endif
}

// The drain's own timer only ends the wait. A SIGALRM sent by another
// process in that moment is passed on as the request to end the program
// that it is everywhere else.
extern "C" void drain_alarm(int, siginfo_t* info, void*)
{
    if (info != nullptr && info->si_code == SI_USER)
        request_interrupt(SIGALRM);
}

// Waits until the output queued in the driver has left the line, but no
// longer than the queued bytes (and a hardware FIFO) take at twice their
// character time, plus 10 ms. A line that cannot drain in that time (a
// vanished adapter, a stuck driver) has its output dropped, so that closing
// never hangs.
void bounded_drain(int fd, int32_t rate)
{
    int queued = 0;
    if (ioctl(fd, TIOCOUTQ, &queued) != 0 || queued < 0)
        queued = 0;
    constexpr int64_t fifo_bytes = 64;
    const int64_t per_byte_us = rate > 0 ? 20LL * 1000000 / rate : 20000;
    const int64_t bound_us = 10000 + (queued + fifo_bytes) * per_byte_us;

    // tcdrain can only be bounded by a signal. The timer repeats, so that
    // an expiry that comes before tcdrain starts waiting still ends it.
    struct sigaction alarm_action {};
    struct sigaction previous_action {};
    alarm_action.sa_sigaction = drain_alarm;
    sigemptyset(&alarm_action.sa_mask);
    alarm_action.sa_flags = SA_SIGINFO;  // no SA_RESTART: the signal must end the wait
    sigaction(SIGALRM, &alarm_action, &previous_action);
    itimerval timer{};
    timer.it_value.tv_sec = static_cast<time_t>(bound_us / 1000000);
    timer.it_value.tv_usec = static_cast<suseconds_t>(bound_us % 1000000);
    timer.it_interval.tv_usec = 10000;
    itimerval previous_timer{};
    setitimer(ITIMER_REAL, &timer, &previous_timer);
    const int drained = tcdrain(fd);
    const itimerval off{};
    setitimer(ITIMER_REAL, &off, nullptr);
    sigaction(SIGALRM, &previous_action, nullptr);
    if (previous_timer.it_value.tv_sec != 0 || previous_timer.it_value.tv_usec != 0)
        setitimer(ITIMER_REAL, &previous_timer, nullptr);
    if (drained != 0)
        tcflush(fd, TCOFLUSH);
}

}  // namespace

// Everything the device's settings were at open: the termios fields and,
// on Linux, the second interface's view, which alone holds a rate without a
// constant.
struct os_port::saved_settings {
    termios t{};
#ifdef __linux__
    kernel_termios2 t2{};
    bool have_t2 = false;
#endif
};

bool os_port::is_open() const { return fd_ >= 0; }

void os_port::restore_settings()
{
    if (saved_ == nullptr)
        return;
#ifdef __linux__
    if (saved_->have_t2 && ioctl(fd_, set_termios2, &saved_->t2) == 0)
        return;
#endif
    tcsetattr(fd_, TCSANOW, &saved_->t);
}

void os_port::release()
{
    ::close(fd_);
    fd_ = -1;
    line_idle_ns_ = 0;
    delete saved_;
    saved_ = nullptr;
}

// Sets rate and framing and reads them back. 0, or -3 after the message;
// the caller releases the descriptor.
int os_port::line_settings(int32_t rate)
{
    termios t{};
    if (tcgetattr(fd_, &t) != 0)
        return fail({port_fault::not_serial_line, label_, system_error_text()}, -3);
    saved_ = new saved_settings;
    saved_->t = t;
#ifdef __linux__
    saved_->have_t2 = ioctl(fd_, get_termios2, &saved_->t2) == 0;
#endif
    make_line_settings(t, rate);
    // DTR and RTS low, as the device expects of a host without flow
    // control; a pseudo-terminal has no modem lines and says so.
    int modem_lines = TIOCM_DTR | TIOCM_RTS;
    termios back{};
    if (apply_line_settings(fd_, t, rate) != 0 ||
        (ioctl(fd_, TIOCMBIC, &modem_lines) != 0 && errno != ENOTTY && errno != EINVAL) ||
        tcgetattr(fd_, &back) != 0) {
        port_error e{port_fault::cannot_set_line, label_, system_error_text()};
        e.rate = rate;
        return fail(e, -3);
    }
    if (!line_as_set(fd_, back, rate)) {
        port_error e{port_fault::cannot_set_line, label_, "the driver kept other settings"};
        e.rate = rate;
        return fail(e, -3);
    }
    request_low_latency(fd_);
    return 0;
}

open_result os_port::open_named(int32_t rate)
{
    device_ = address_.target;
    // Messages name the COM port and the device it stands for; a port the
    // operator gave by its path is named once.
    label_ = address_.kind == address_kind::com ? std::string(name_) + " (" + device_ + ")" : device_;
    if (find_baud(rate) == nullptr) {
        port_error e{port_fault::invalid_rate, label_};
        e.rate = rate;
        return fail(e, open_result::cannot_set_up);
    }

    fd_ = ::open(device_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0)
        return fail({port_fault::cannot_open, label_, system_error_text()}, open_result::cannot_open);
    // The port is ours alone: a second user (this program included) is
    // refused, as on Windows. flock rather than TIOCEXCL, which root ignores.
    if (flock(fd_, LOCK_EX | LOCK_NB) != 0) {
        const bool busy = errno == EWOULDBLOCK;
        fail({port_fault::cannot_open, label_, busy ? "in use by another program" : system_error_text()}, 0);
        release();
        return open_result::cannot_open;
    }
    if (line_settings(rate) != 0) {
        restore_settings();
        release();
        return open_result::cannot_set_up;
    }
    rate_ = rate;
    line_idle_ns_ = now_ns();
    purge();
    return open_result::opened;
}

// A port that cannot be read: the device or its adapter is gone, or the
// port was never opened. errno is the failure's.
int os_port::read_failed()
{
    return fail_read(system_error_text());
}

int os_port::interrupted()
{
    return fail_interrupted();
}

int os_port::read_some(void* buf, int size, int timeout_ms)
{
    if (!is_open()) {
        errno = EBADF;
        return read_failed();
    }

    const deadline until = deadline::in_ms(read_deadline_ms(rate_, size, timeout_ms));
    auto* bytes = static_cast<unsigned char*>(buf);
    int count = 0;
    for (;;) {
        const int64_t wait = until.left_ns();
        short revents = 0;
        const int ready = wait_for(fd_, POLLIN, wait, revents);
        if (ready < 0) {
            if (interrupt_requested())
                return interrupted();
            if (errno == EINTR)
                continue;
            return read_failed();
        }
        if (ready == 0) {
            if (wait == 0)
                return count;
            continue;
        }
        const ssize_t n = ::read(fd_, bytes + count, static_cast<size_t>(size - count));
        if (n > 0) {
            // NUL bytes are line noise to this protocol and never count.
            unsigned char* end = std::remove(bytes + count, bytes + count + n, 0);
            count = static_cast<int>(end - bytes);
            if (count == size || until.passed())
                return count;
            continue;
        }
        // Readable but nothing to read: the other end is gone.
        if (n == 0) {
            errno = EIO;
        } else if (errno == EINTR) {
            continue;
        } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
            if ((revents & (POLLHUP | POLLERR | POLLNVAL)) == 0)
                continue;
            errno = EIO;
        }
        return read_failed();
    }
}

// Waits until the bytes written so far have left the line: the driver's
// queue is empty and, since neither a pseudo-terminal (which has no line)
// nor a UART's FIFO shows in that queue, their time on the line at the
// port's rate has passed. A line that does not drain by `bound` (a stuck
// adapter) is given up on quietly: the bytes stay queued and the reply wait
// that follows tells the caller what became of them.
int os_port::wait_line_idle(deadline bound)
{
    const int64_t per_byte_ns = rate_ > 0 ? 10000000000LL / rate_ : 0;
    for (;;) {
        int64_t wait_ns = line_idle_ns_ - now_ns();
        if (wait_ns <= 0) {
            int queued = 0;
            if (ioctl(fd_, TIOCOUTQ, &queued) != 0 || queued <= 0)
                return 0;
            wait_ns = std::max<int64_t>(queued * per_byte_ns, 1000000);
        }
        const int64_t left = bound.left_ns();
        if (left == 0)
            return interrupt_requested() ? interrupted() : 0;
        short revents = 0;
        if (wait_for(-1, 0, std::min(wait_ns, left), revents) < 0 && interrupt_requested())
            return interrupted();
    }
}

int os_port::write_all(const void* buf, int len)
{

    const int64_t start = now_ns();
    const deadline until = deadline::in_ms(write_deadline_ms(rate_, len));
    const auto* bytes = static_cast<const unsigned char*>(buf);
    int written = 0;
    int error = is_open() ? 0 : EBADF;
    while (written < len && error == 0) {
        const ssize_t n = ::write(fd_, bytes + written, static_cast<size_t>(len - written));
        if (n > 0) {
            written += static_cast<int>(n);
            continue;
        }
        if (n < 0 && errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) {
            error = errno;
            break;
        }
        // The driver's buffer is full: wait for room until the deadline.
        const int64_t wait = until.left_ns();
        if (wait == 0) {
            error = ETIMEDOUT;
            break;
        }
        short revents = 0;
        const int ready = wait_for(fd_, POLLOUT, wait, revents);
        if (ready < 0 && interrupt_requested())
            return interrupted();
        if (ready < 0 && errno != EINTR)
            error = errno;
        else if (ready > 0 && (revents & POLLOUT) == 0)
            error = EIO;
    }
    if (written < len) {
        // Part of a command is no command: a short write is a failure.
        errno = error;
        port_error e{port_fault::write_failed, name_, system_error_text()};
        e.done = written;
        e.len = len;
        return fail(e, port_failed);
    }
    const int64_t line_ns = rate_ > 0 ? static_cast<int64_t>(len) * 10000000000LL / rate_ : 0;
    line_idle_ns_ = std::max(line_idle_ns_, now_ns()) + line_ns;
    // The write deadline allows no time at all per character from 38400
    // up, so the wait for the line is bounded by twice the bytes' line time
    // as well, whichever ends later.
    const deadline drained_by{std::max(until.at_ns, start + 10000000 + 2 * line_ns)};
    const int idle = wait_line_idle(drained_by);
    return idle < 0 ? idle : len;
}

void os_port::purge()
{
    if (!is_open())
        return;
    // Input only: on a pseudo-terminal, bytes written that its other end has
    // not taken yet still sit in its buffers, and flushing the output would
    // drop them (a "host" or "reset" command just before the reopen).
    tcflush(fd_, TCIFLUSH);
    line_idle_ns_ = now_ns();
}

// Everything written leaves the line at the rate it was written for before
// the port goes: the driver's queue is drained, and on a pseudo-terminal
// (which has no line) the time those bytes take on a real line has passed.
// Then the device gets back the settings it had before this program, so
// that whatever uses it next finds it as it was.
void os_port::close()
{
    if (!is_open())
        return;
    // Once the operator has interrupted, the line time still owed is not
    // waited out: the bytes have reached the driver and go their way.
    short revents = 0;
    for (int64_t wait_ns; (wait_ns = line_idle_ns_ - now_ns()) > 0 && !interrupt_requested();)
        wait_for(-1, 0, wait_ns, revents);
    bounded_drain(fd_, rate_);
    restore_settings();
    release();
}

const char* system_error_text()
{
    static char text[1024];
    const int error = errno;
    copy_bounded(text, sizeof text, std::strerror(error));
    errno = error;
    return text;
}
