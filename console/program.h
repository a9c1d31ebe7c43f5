// Everything the utility holds while it runs: one instance of each record,
// of the port and of the device session that owns it, held here and handed
// by reference to the handlers.
#pragma once

#include <cstdio>

#include "common/version.h"
#include "config/station_config.h"
#include "device/session.h"
#include "download/download.h"
#include "firmware/loader.h"
#include "rules/rules.h"
#include "serial/os_port.h"

// The protocol waits of every procedure, real values by default.
struct program_timing {
    connect_timing connect;
    serialtest_timing serialtest;
    download_timing download;
    firmware_timing firmware;
};

struct program {
    FILE* in = stdin;
    FILE* out = stdout;
    station_state station;
    rules_state rules;
    os_port port;                  // the machine's serial port
    device_session device{port};   // every command talks through it
    bool exit_requested = false;  // set by the exit commands
    program_timing timing;
};
