// Everything the utility holds while it runs: one instance of each record
// and of the port, owned here and handed by reference to the handlers.
#pragma once

#include <cstdio>

#include "common/version.h"
#include "config/station_config.h"
#include "rules/rules.h"
#include "serial/link.h"
#include "serial/port.h"


struct program {
    FILE* in = stdin;
    FILE* out = stdout;
    station_state station;
    rules_state rules;
    serial_port port;
    device_link link;
    bool exit_requested = false;  // set by the exit commands
};
