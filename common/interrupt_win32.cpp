// The interrupt handling on Windows: the console's control handler, which
// the system runs on a thread of its own, raises the flag; the waits look
// at it as they go, so there is nothing to wake.
#include "common/interrupt.h"

#include "common/interrupt_parts.h"

#include <csignal>

#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

using interrupt_parts::ending;
using interrupt_parts::pending;

namespace {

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

}  // namespace

namespace interrupt_parts {

void wake_up() {}
void drain_wake() {}
const char* signal_reason(int) { return nullptr; }

}  // namespace interrupt_parts

void install_interrupt_handlers() { SetConsoleCtrlHandler(on_console_event, TRUE); }

void release_interrupt_wake() {}

int interrupt_wake_fd() { return -1; }

bool wait_for_input(FILE*) { return pending == 0; }

bool interrupt_arrives(int ms)
{
    for (int waited = 0; pending == 0 && waited < ms; waited += 10)
        Sleep(10);
    return pending != 0;
}
