// What both systems' halves of the interrupt handling share with the part
// that is the same everywhere (interrupt.cpp): the flags the handlers raise
// and how a wait in progress is woken. Only interrupt.cpp,
// interrupt_posix.cpp and interrupt_win32.cpp include it; CMake picks the
// system's half.
#pragma once

#include <csignal>

namespace interrupt_parts {

// Raised by the handlers, cleared by the prompt.
extern volatile std::sig_atomic_t pending;
// The signal that ends the program once the port is closed; 0 for the
// operator's Ctrl-C, which ends only the command.
extern volatile std::sig_atomic_t ending;

// Wakes a wait in progress: the self-pipe on POSIX; nothing on Windows,
// whose waits look at the flag as they go.
void wake_up();
// Empties what wake_up left.
void drain_wake();
// "stopped by SIGHUP" and the like, for a signal of this system other
// than SIGTERM; nullptr for one it does not name.
const char* signal_reason(int sig);

}  // namespace interrupt_parts
