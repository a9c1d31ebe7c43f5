#include <csignal>
#include <cstdio>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

#include "common/interrupt.h"
#include "console/interpreter.h"

namespace {

// The conventional status of an output error.
constexpr int output_failed_status = 74;

}  // namespace

int main()
{
#ifdef _WIN32
    // The C runtime's text mode would turn every "\n" into "\r\n" on the way
    // out and treat Ctrl-Z as the end of input on the way in. Binary mode
    // makes the program write and read the same bytes as on every other
    // platform, so transcripts and scripts that pipe through it see no
    // difference; the console itself still starts a new line on "\n", and
    // "\r\n" typed or piped in is handled by the line reader.
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
#endif
    // Prompts, progress dots and the rewriting progress line must appear at
    // once, and nothing may be lost if the program ends abnormally.
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    std::setvbuf(stderr, nullptr, _IONBF, 0);
#ifndef _WIN32
    // Nothing read ahead of the line in hand: the prompt then waits for
    // input in poll, where an interruption that comes just before the read
    // is seen too (wait_for_input).
    std::setvbuf(stdin, nullptr, _IONBF, 0);
#endif
    // Ctrl-C stops the operation in progress, not the program; SIGTERM and
    // SIGHUP end it once the port is closed; a closed output never stops it.
    install_interrupt_handlers();
    static program prog;  // large (port buffer, rule table): keep it off the stack
    int status = run_console(prog);
    // Output nobody could read (a full disk, a closed pipe) must not pass for
    // a session that went well: say so once, where it can still be seen.
    if (std::ferror(stdout)) {
        std::fputs("tarnwicket: error writing standard output\n", stderr);
        status = output_failed_status;
    }
#ifndef _WIN32
    // Ended by a signal, the program says so to its parent the usual way.
    const int ending = ending_signal();
    if (ending != 0) {
        std::signal(ending, SIG_DFL);
        std::raise(ending);
    }
#endif
    return status;
}
