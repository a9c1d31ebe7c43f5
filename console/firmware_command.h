// The "firmware" command: refuses while connected, confirms with the
// operator, verifies the file whole, then updates the device through its
// loader on the COM port given.
#pragma once

#include <cstdint>

#include "common/text.h"

struct program;

void firmware_command(program& prog, command_line& args);

// Reads and verifies the file once, resets the device on `port_name`
// ("COMn" or a device path) into its loader and sends every record line
// checked. A failure after the reset has reached the device ends with a
// warning that the device stays in its loader. 0 when every record was acknowledged; otherwise
// -1 no file name, -2 cannot open the file, -4 verification failed, -5 port
// not opened (at the monitor's rate, or again at the loader's), -6 the
// dialogue failed after its message, -7 the port failed under the dialogue
// (the device, its adapter or the connection is gone).
int firmware(program& prog, const char* port_name, const char* file_name);
