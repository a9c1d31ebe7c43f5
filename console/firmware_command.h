// The "firmware" command: confirms with the operator, verifies the file
// whole, then has the device session update the device through its loader
// on the COM port given. The command table refuses it while connected.
#pragma once

#include "common/text.h"
#include "serial/port_address.h"

struct program;
struct command_outcome;

command_outcome firmware_command(program& prog, command_line& args);

// How an update ended.
enum class firmware_outcome {
    updated,          // every record was acknowledged
    unchanged,        // --if-changed: the station's last update was this image; nothing sent
    file_unreadable,  // the file could not be opened
    file_invalid,     // the file failed verification
    port_not_opened,  // at the monitor's rate, or again at the loader's
    dialogue_failed,  // the dialogue failed after its message
    port_gone,        // the port failed under the dialogue: the device, its adapter or the connection is gone
    interrupted,      // a signal or the operator stopped it: the run's reason, not the device's
};

// Reads and verifies the file once, then has the session reset the device on
// `port` ("COMn", a device path or a network address) into its loader
// and send every record line checked; words each step. A failure after the
// reset has reached the device ends with a warning of where it was left.
firmware_outcome firmware(program& prog, const port_address& port, const char* file_name);
