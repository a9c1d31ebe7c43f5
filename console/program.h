// Everything the utility holds while it runs: one instance of each record
// and of the port, owned here and handed by reference to the handlers.
#pragma once

#include <cstdio>

#include "common/version.h"
#include "config/station_config.h"
#include "console/connection.h"
#include "download/download.h"
#include "firmware/firmware.h"
#include "rules/rules.h"
#include "serial/link.h"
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
    os_port port;                          // the machine's serial port
    serial_port* attached_port = nullptr;  // used instead of `port` when set (a test device)
    device_link link;
    bool exit_requested = false;  // set by the exit commands
    program_timing timing;

    // The port every command talks through.
    serial_port& line() { return attached_port != nullptr ? *attached_port : port; }
};
