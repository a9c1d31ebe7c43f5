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

// The exit statuses of a batch run, one per kind of failure.
enum batch_status : int {
    status_ok = 0,
    status_usage = 2,      // a bad option or script, a command word or argument not taken
    status_compile = 3,    // a configuration or rules file did not compile
    status_device = 4,     // the device could not be reached, or was lost
    status_transfer = 5,   // a transfer or test failed, or a question was answered no
    status_map = 6,        // a map could not be written
    status_interrupted = 130,
};

// Who answers the questions commands ask: the operator (interactive), or,
// in a batch run, the options: yes where --yes may answer, no otherwise.
enum class answer_source { operator_input, batch_no, batch_yes };

struct program {
    FILE* in = stdin;
    FILE* out = stdout;
    station_state station;
    rules_state rules;
    os_port port;                  // the machine's serial port
    device_session device{port};   // every command talks through it
    bool exit_requested = false;  // set by the exit commands
    program_timing timing;
    answer_source answers = answer_source::operator_input;
    // --strict: a warning fails the command that gives it, as a faulty line
    // would, so nothing is downloaded from a file with a slip in it.
    bool strict = false;
    // How the command in hand ended: status_ok, or the status a batch run
    // stops with and the reason it gives on standard error. The handlers
    // set it where they word a failure.
    int command_status = status_ok;
    const char* command_failure = "";
};

// Marks the command in hand as failed; the first reason given stands.
inline void command_failed(program& prog, int status, const char* why)
{
    if (prog.command_status != status_ok)
        return;
    prog.command_status = status;
    prog.command_failure = why;
}
