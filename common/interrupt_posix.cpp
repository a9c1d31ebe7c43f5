// The interrupt handling on POSIX systems: signal handlers that raise the
// flag and write a byte to a self-pipe, and the waits (poll) that watch it.
#include "common/interrupt.h"

#include "common/interrupt_parts.h"

#include <fcntl.h>
#include <poll.h>
#include <stdio_ext.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <ctime>
#include <initializer_list>

using interrupt_parts::ending;
using interrupt_parts::pending;

namespace {

// The self-pipe: the handler writes a byte, waits in poll see it. A signal
// that comes between a check of the flag and the poll that follows would
// otherwise sleep through the whole wait.
int wake_pipe[2] = {-1, -1};

extern "C" void on_signal(int sig)
{
    if (sig != SIGINT)
        ending = sig;
    pending = 1;
    interrupt_parts::wake_up();
}

// Whether `in` holds input already read from its descriptor, which poll
// cannot see. glibc's read pointers tell; elsewhere only no buffer yet, or
// the one byte of an unbuffered stream, is known to hold none.
bool holds_buffered_input(FILE* in)
{
#ifdef __GLIBC__
    return in->_IO_read_ptr < in->_IO_read_end;
#else
    return __fbufsize(in) > 1;
#endif
}

}  // namespace

namespace interrupt_parts {

void wake_up()
{
    if (wake_pipe[1] < 0)
        return;
    const int saved = errno;
    const char byte = 1;
    (void)!::write(wake_pipe[1], &byte, 1);
    errno = saved;
}

void drain_wake()
{
    if (wake_pipe[0] < 0)
        return;
    char scratch[64];
    while (::read(wake_pipe[0], scratch, sizeof scratch) > 0) {
    }
}

const char* signal_reason(int sig)
{
    switch (sig) {
    case SIGHUP:
        return "stopped by SIGHUP";
    case SIGQUIT:
        return "stopped by SIGQUIT";
    case SIGUSR1:
        return "stopped by SIGUSR1";
    case SIGUSR2:
        return "stopped by SIGUSR2";
    case SIGALRM:
        return "stopped by SIGALRM";
    default:
        return nullptr;
    }
}

}  // namespace interrupt_parts

void install_interrupt_handlers()
{
    if (wake_pipe[0] < 0 && pipe2(wake_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        wake_pipe[0] = wake_pipe[1] = -1;
    struct sigaction action {};
    action.sa_handler = on_signal;
    sigemptyset(&action.sa_mask);
    // Every wait that a signal must end is in poll, which a signal ends
    // whatever the flags, and watches the wake-up descriptor. Other calls
    // resume: a write to a terminal or a pipe that a Ctrl-C meets as it
    // starts would otherwise fail with EINTR, and stdio would drop the
    // text and mark standard output failed (status 74 for a good session).
    action.sa_flags = SA_RESTART;
    // Every signal whose default would end the program outright, leaving
    // the port in raw mode at whatever rate it was set to, ends it through
    // the same path as SIGTERM instead, once the port is closed.
    for (const int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM})
        sigaction(sig, &action, nullptr);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, nullptr);
    sigaction(SIGXFSZ, &ignore, nullptr);
}

void release_interrupt_wake()
{
    // The handlers see -1 from here on and write nothing.
    const int fds[2] = {wake_pipe[0], wake_pipe[1]};
    wake_pipe[0] = wake_pipe[1] = -1;
    for (int fd : fds)
        if (fd >= 0)
            ::close(fd);
}

int interrupt_wake_fd() { return wake_pipe[0]; }

int poll_interruptible(int fd, short events, int64_t wait_ns, short& revents)
{
    revents = 0;
    if (interrupt_requested()) {
        errno = EINTR;
        return -1;
    }
    pollfd p[2];
    nfds_t n = 0;
    if (fd >= 0)
        p[n++] = pollfd{fd, events, 0};
    const int wake = interrupt_wake_fd();
    if (wake >= 0)
        p[n++] = pollfd{wake, POLLIN, 0};
    const int64_t ns = wait_ns > 0 ? wait_ns : 0;
#ifdef __linux__
    const timespec t{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
    const int ready = ppoll(p, n, &t, nullptr);
#else
    const int64_t ms = (ns + 999999) / 1000000;
    const int ready = poll(p, n, ms > INT_MAX ? INT_MAX : static_cast<int>(ms));
#endif
    if (interrupt_requested()) {
        errno = EINTR;
        return -1;
    }
    if (ready < 0)
        return -1;
    if (fd >= 0 && p[0].revents != 0) {
        revents = p[0].revents;
        return 1;
    }
    if (wake >= 0 && p[n - 1].revents != 0) {
        // A wake-up left over from an interruption already dealt with. Only
        // the descriptor is emptied: the flag belongs to the prompt, and a
        // Ctrl-C that came since the check above must still stop the wait.
        drain_interrupt_wake();
        if (interrupt_requested()) {
            errno = EINTR;
            return -1;
        }
    }
    return 0;
}

bool wait_for_input(FILE* in)
{
    const int fd = fileno(in);
    if (!interrupt_requested() && fd >= 0 && !holds_buffered_input(in)) {
        pollfd p[2] = {{fd, POLLIN, 0}, {wake_pipe[0], POLLIN, 0}};
        const nfds_t n = wake_pipe[0] >= 0 ? 2 : 1;
        while (!interrupt_requested() && poll(p, n, -1) < 0 && errno == EINTR) {
        }
    }
    return pending == 0;
}

// The handlers run in the thread they interrupt: an interruption that
// ended a read is pending when the read returns.
bool interrupt_arrives(int) { return pending != 0; }
