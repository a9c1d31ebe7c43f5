// What main does differently on each system before and after a session:
// the standard streams made ready, and the program's end told to its
// parent. One file per system (process_setup_posix.cpp,
// process_setup_win32.cpp), chosen in CMake.
#pragma once

// Before anything else is opened: the standard streams as every system
// sees them (POSIX: a closed descriptor 0, 1 or 2 opened on a harmless
// device; Windows: binary mode, no "\r\n" or Ctrl-Z translation).
void prepare_standard_streams();

// Before the prompt or a script is read: nothing read ahead of the line in
// hand, where the system's wait for input can see it.
void prepare_input_waits();

// Whether standard output is a terminal.
bool output_is_terminal();

// At the very end, the session closed in order: a program ended by signal
// `ending` (not 0) ends by it, as its parent expects. Returns only where
// the system has no such ending.
void end_by_signal(int ending);
