// How the console words a port's failure: one line (two for a rate of 0),
// the same for every command, whichever port implementation failed.
#pragma once

#include <cstdio>

#include "serial/port.h"

// Prints what `error` says; nothing for port_fault::none. An interruption
// prints interrupted_text, once per interruption (common/interrupt.h).
void print_port_error(FILE* out, const port_error& error);

// The line after an open that failed: "could not open COM port NAME", or,
// for an address written as a network one (which is no COM port),
// "could not open NAME".
void print_not_opened(FILE* out, const port_address& address);

// "Disconnected": the connection has ended, whether the operator ended it,
// a dialogue did (a download leaves the monitor) or the device was lost.
void print_disconnected(FILE* out);

// A write of a dialogue that failed: "wrote WHAT, got error on port NAME",
// after `lead` (a line end where dots or progress may have left a line
// open), and ": REASON" when `reason` is given. The caller has printed the
// port's own reason before it.
void print_not_written(FILE* out, const char* lead, const char* what, const char* port_name,
                       const char* reason = nullptr);

// The port's reason, then print_not_written's line; an interruption has
// said all there is to say with its reason.
void report_not_written(FILE* out, const port_error& error, const char* lead, const char* what,
                        const char* port_name);

// Whether the port itself failed under a command: the device, its adapter or
// the network connection is gone. Every command ends with the device status
// then, whatever step it was at.
bool port_gone(const port_error& error);
