// Diagnostics the console and the port layer lean on: a hex dump of bytes a
// device sent when they were not what was expected, and the fatal exit taken
// when the port can no longer be read.
#pragma once

#include <cstdio>

void hexdump(FILE* stream, int flags, const char* name, const void* data, int length,
             int header_every);

// Writes `message` unchanged and "Return code %d, system error code %d\n" to
// standard error. With a non-zero code it pauses 5 seconds and aborts.
void fatal_exit(int code, const char* message);
