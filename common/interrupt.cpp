// The interrupt flags and their wording, the same on every system; the
// handlers and the waits that watch them are in interrupt_posix.cpp and
// interrupt_win32.cpp.
#include "common/interrupt.h"

#include "common/interrupt_parts.h"
#include "common/open_line.h"

#include <csignal>

const char interrupted_text[] = "\a\aError: interrupted by the operator\n";

namespace interrupt_parts {

volatile std::sig_atomic_t pending = 0;
volatile std::sig_atomic_t ending = 0;

}  // namespace interrupt_parts

using interrupt_parts::ending;
using interrupt_parts::pending;

namespace {

bool reported = false;

}  // namespace

bool interrupt_requested() { return pending != 0; }

void request_interrupt(int sig)
{
    if (sig != 0)
        ending = sig;
    pending = 1;
    interrupt_parts::wake_up();
}

int ending_signal() { return ending; }

void clear_interrupt()
{
    pending = 0;
    reported = false;
    interrupt_parts::drain_wake();
}

void drain_interrupt_wake() { interrupt_parts::drain_wake(); }

const char* interruption_reason()
{
    if (ending == 0)
        return "interrupted";
    if (ending == SIGTERM)
        return "stopped by SIGTERM";
    const char* named = interrupt_parts::signal_reason(ending);
    return named != nullptr ? named : "stopped by a signal";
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
