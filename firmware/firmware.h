// Firmware replacement from an Intel HEX file through the device's loader.
#pragma once

#include <cstdio>

#include "common/text.h"
#include "serial/link.h"
#include "serial/port.h"

// "firmware com_port file_name": refuses while connected, confirms with the
// operator, verifies the file whole, then uploads it record by record.
void firmware_command(FILE* out, FILE* in, command_line& args, device_link& link,
                      serial_port& port);
