// The commands that open, re-rate and close the connection to a device, and
// the serial echo test that runs over it.
#pragma once

#include <cstdint>

#include "common/text.h"
#include "console/program.h"

// 0 connected; 1 already connected; 2 port not opened; 3 interrupt/version
// not written or no product name; 4 version missing or too old; 7 newline
// not written (reopen); 8 no prompt after a rate change (reopen).
int connect_device(program& prog, int32_t rate, int reopen);

// Whether `text` occurs among the `n` bytes received at `data` (bytes past
// them, left from an earlier exchange, never count).
bool reply_contains(const uint8_t* data, int n, const char* text);

// Closes the port and clears the connection; the operator connects again.
void end_connection(program& prog);

void connect_command(program& prog, command_line& args);
void disconnect_command(program& prog);
void baud_command(program& prog, command_line& args);
void serialtest_command(program& prog, command_line& args);

// The echo test itself: `iterations` rounds of the 63 characters '@' to '~'.
void serial_test(program& prog, const char* iterations);
