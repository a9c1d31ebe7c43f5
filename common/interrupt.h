// Stopping a long operation from outside: Ctrl-C (SIGINT, or the console's
// control handler on Windows) asks the operation in progress to stop;
// SIGTERM, SIGHUP (a closed console window on Windows), SIGQUIT, SIGUSR1,
// SIGUSR2 and SIGALRM ask the same and then end the program once the port
// is closed, with the status 128 + the signal's number.
//
// The handlers only raise a flag. Everything that waits checks it: the
// serial port's reads, writes and drains return port_interrupted, the
// compilers' file loop fails the compile, and the prompt discards the line
// being typed. The flag stays raised until the prompt clears it, so that
// whatever a stopping command still tries on the port stops at once too.
#pragma once

#include <cstdint>
#include <cstdio>

// The one line printed for the operator's interruption (Ctrl-C), wherever
// it stopped something.
extern const char interrupted_text[];

// The status of a program ended by an interruption while reading commands
// from something other than a terminal: 128 + SIGINT, as a shell reports it.
constexpr int interrupted_status = 130;

// Catches SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2 and SIGALRM;
// the waits they must end are in poll (poll_interruptible, wait_for_input),
// and any other system call in progress resumes. Ignores SIGPIPE, so that a
// closed output never stops a device dialogue half way, and SIGXFSZ, so that
// a write past a file-size limit fails with EFBIG like any failed write
// instead of ending the program. On Windows, the
// console control handler does the same. Called once, by main.
void install_interrupt_handlers();

// Closes the wake-up descriptors once nothing waits any more (main, at the
// end), so the program leaves no descriptor of its own open.
void release_interrupt_wake();

// Whether an interruption is pending.
bool interrupt_requested();

// What the handlers do: raises the flag; `ending` is the signal that will
// end the program once the command has stopped (0 for Ctrl-C).
void request_interrupt(int ending = 0);

// The ending signal (any of the handled ones but SIGINT) when one has
// arrived, 0 otherwise; never cleared.
int ending_signal();

// Lowers the flag and empties the wake-up descriptor: only the prompt, once
// the interruption has been dealt with.
void clear_interrupt();

// Empties the wake-up descriptor and leaves the flag as it is: for a wait
// that found the descriptor readable with no interruption pending (a
// leftover byte). Lowering the flag there would lose a Ctrl-C that came
// between the wait's check of the flag and this call.
void drain_interrupt_wake();

// What stopped the command, for a failure line: "interrupted" for Ctrl-C,
// "stopped by SIGTERM" (the signal's name) for an ending signal.
const char* interruption_reason();

// The same as a record kept of the command says it, in the words the
// operator read: "interrupted by the operator" for Ctrl-C (interrupted_text's
// words), interruption_reason() for an ending signal.
const char* stop_reason();

// Prints interrupted_text on `out` (for an ending signal, "Error: " and
// interruption_reason()) unless it was printed already for this
// interruption, so that the layers a stop passes through say it only once.
void report_interrupt(FILE* out);

// A descriptor that becomes readable while an interruption is pending, for
// waits in poll; -1 where there is none (Windows, or no handler installed).
int interrupt_wake_fd();

#ifndef _WIN32
// One wait in poll that the operator's interrupt ends: until `fd` is ready
// for `events` (fd -1: only for the time to pass), at most `wait_ns`. 1
// ready (the events in `revents`), 0 the wait ran out, -1 with errno:
// EINTR once the operator interrupted, or for another signal (the caller
// waits again). Every wait of the serial and network ports goes through it.
int poll_interruptible(int fd, short events, int64_t wait_ns, short& revents);
#endif

// Waits until `in` has input to read (or its end, or an error), unless the
// operator interrupts first: false once an interruption is pending. A
// signal that came just before a blocking read began would not end that
// read, so the prompt waits here, where the wake-up descriptor is watched
// too. A stream holding buffered input returns at once (main makes
// standard input unbuffered, so that nothing read stays hidden there).
bool wait_for_input(FILE* in);

// Whether an interruption is pending, allowing `ms` for it to arrive: on
// Windows the console's handler runs on a thread of its own and may come
// just after the read it ended has returned.
bool interrupt_arrives(int ms);
