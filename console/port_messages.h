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

// Whether the port itself failed under a command: the device, its adapter or
// the network connection is gone. Every command ends with the device status
// then, whatever step it was at.
bool port_gone(const port_error& error);
