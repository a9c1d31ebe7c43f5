// The command monitor: line commands ended by "\n", and its echo mode.
#pragma once

#include "emulator/time.h"

#include <cstdint>
#include <string>

struct device;

struct monitor_state {
    std::string line;       // the command line being received
    bool overlong = false;  // the line outgrew its buffer: ignored at its end
};

void monitor_byte(device& dev, uint8_t byte, emu_time at);
void echo_byte(device& dev, uint8_t byte);

// The rates "host <rate>" accepts: those of the utility's baud table.
bool monitor_rate_known(long rate);
