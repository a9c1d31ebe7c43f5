// Download of the compiled configuration and rules to a connected device over
// the framed, CRC-checked, acknowledged packet link.
#pragma once

#include <cstdio>

#include "config/station_config.h"
#include "rules/rules.h"
#include "serial/link.h"
#include "serial/port.h"

// "download": confirms with the operator where nothing was compiled, sends
// everything, and always ends the connection once the device was told.
void download_command(FILE* out, FILE* in, device_link& link, serial_port& port,
                      const station_state& st, const rules_state& rules);
