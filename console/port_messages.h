// How the console words a port's failure: one line (two for a rate of 0),
// the same for every command, whichever port implementation failed.
#pragma once

#include <cstdio>

#include "serial/port.h"

// Prints what `error` says; nothing for port_fault::none. An interruption
// prints interrupted_text, once per interruption (common/interrupt.h).
void print_port_error(FILE* out, const port_error& error);
