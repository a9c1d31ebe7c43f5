#include "console/process_setup.h"

#include <fcntl.h>
#include <sys/resource.h>
#ifdef __linux__
#include <sys/prctl.h>
#endif
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>

// Opens whichever of descriptors 0, 1 and 2 the program was started without,
// before it opens anything of its own: the interrupt's wake-up pipe, a port
// or a file would otherwise take the free number, and be read as commands or
// written to as output. A closed input reads as empty (/dev/null); a closed
// output fails every write (/dev/full), so the session ends with the status
// of output nobody could read, as it does for a full disk.
void prepare_standard_streams()
{
    static const struct {
        int fd;
        const char* device;
        int flags;
    } standard[] = {{0, "/dev/null", O_RDONLY}, {1, "/dev/full", O_WRONLY}, {2, "/dev/null", O_WRONLY}};
    for (const auto& s : standard) {
        if (fcntl(s.fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        int opened = open(s.device, s.flags);
        if (opened < 0)
            opened = open("/dev/null", s.flags);
        if (opened >= 0 && opened != s.fd) {
            dup2(opened, s.fd);
            close(opened);
        }
    }
}

// Nothing read ahead of the line in hand: the prompt then waits for input
// in poll, where an interruption that comes just before the read is seen
// too (wait_for_input).
void prepare_input_waits() { std::setvbuf(stdin, nullptr, _IONBF, 0); }

bool output_is_terminal() { return isatty(STDOUT_FILENO) != 0; }

// The session has ended in order, so a signal whose default action also
// writes a core file (SIGQUIT) leaves none: there is nothing wrong to look
// into.
void end_by_signal(int ending)
{
    if (ending == 0)
        return;
    const rlimit no_core{0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
#ifdef __linux__
    prctl(PR_SET_DUMPABLE, 0);
#endif
    std::signal(ending, SIG_DFL);
    std::raise(ending);
}
