#include "common/interrupt.h"

#include "common/open_line.h"

#include <csignal>
#include <initializer_list>

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <fcntl.h>
#include <poll.h>
#include <stdio_ext.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <ctime>
#endif

const char interrupted_text[] = "\a\aError: interrupted by the operator\n";

namespace {

volatile std::sig_atomic_t pending = 0;
volatile std::sig_atomic_t ending = 0;
bool reported = false;

#ifndef _WIN32
// The self-pipe: the handler writes a byte, waits in poll see it. A signal
// that comes between a check of the flag and the poll that follows would
// otherwise sleep through the whole wait.
int wake_pipe[2] = {-1, -1};

void wake_up()
{
    if (wake_pipe[1] < 0)
        return;
    const int saved = errno;
    const char byte = 1;
    (void)!::write(wake_pipe[1], &byte, 1);
    errno = saved;
}

void drain_wake_pipe()
{
    if (wake_pipe[0] < 0)
        return;
    char scratch[64];
    while (::read(wake_pipe[0], scratch, sizeof scratch) > 0) {
    }
}

extern "C" void on_signal(int sig)
{
    if (sig != SIGINT)
        ending = sig;
    pending = 1;
    wake_up();
}
#else
void wake_up() {}
void drain_wake_pipe() {}

BOOL WINAPI on_console_event(DWORD event)
{
    switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
        pending = 1;
        return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
        // The system ends the process once this returns: give the program
        // a moment to stop the command and close the port first (it ends
        // the process itself as soon as it has).
        ending = SIGTERM;
        pending = 1;
        Sleep(2000);
        return TRUE;
    default:
        return FALSE;
    }
}
#endif

}  // namespace

void install_interrupt_handlers()
{
#ifdef _WIN32
    SetConsoleCtrlHandler(on_console_event, TRUE);
#else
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
#endif
}

void release_interrupt_wake()
{
#ifndef _WIN32
    // The handlers see -1 from here on and write nothing.
    const int fds[2] = {wake_pipe[0], wake_pipe[1]};
    wake_pipe[0] = wake_pipe[1] = -1;
    for (int fd : fds)
        if (fd >= 0)
            ::close(fd);
#endif
}

bool interrupt_requested() { return pending != 0; }

void request_interrupt(int sig)
{
    if (sig != 0)
        ending = sig;
    pending = 1;
    wake_up();
}

int ending_signal() { return ending; }

void clear_interrupt()
{
    pending = 0;
    reported = false;
    drain_wake_pipe();
}

void drain_interrupt_wake() { drain_wake_pipe(); }

const char* interruption_reason()
{
    switch (ending) {
    case 0:
        return "interrupted";
    case SIGTERM:
        return "stopped by SIGTERM";
#ifndef _WIN32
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
#endif
    default:
        return "stopped by a signal";
    }
}

const char* stop_reason()
{
    // interrupted_text without its BELs, "Error: " and line end.
    return ending == 0 ? "interrupted by the operator" : interruption_reason();
}

void report_interrupt(FILE* out)
{
    if (reported)
        return;
    reported = true;
    end_open_line(out);
    // A log read later must not blame the operator for a hang-up, a kill or
    // a time-out: those name their signal.
    if (ending == 0)
        std::fputs(interrupted_text, out);
    else
        std::fprintf(out, "\a\aError: %s\n", interruption_reason());
}

int interrupt_wake_fd()
{
#ifdef _WIN32
    return -1;
#else
    return wake_pipe[0];
#endif
}

#ifndef _WIN32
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
#endif

#ifndef _WIN32
namespace {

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
#endif

bool wait_for_input(FILE* in)
{
#ifndef _WIN32
    const int fd = fileno(in);
    if (!interrupt_requested() && fd >= 0 && !holds_buffered_input(in)) {
        pollfd p[2] = {{fd, POLLIN, 0}, {wake_pipe[0], POLLIN, 0}};
        const nfds_t n = wake_pipe[0] >= 0 ? 2 : 1;
        while (!interrupt_requested() && poll(p, n, -1) < 0 && errno == EINTR) {
        }
    }
#else
    (void)in;
#endif
    return pending == 0;
}

bool interrupt_arrives(int ms)
{
#ifdef _WIN32
    for (int waited = 0; pending == 0 && waited < ms; waited += 10)
        Sleep(10);
#else
    (void)ms;
#endif
    return pending != 0;
}
