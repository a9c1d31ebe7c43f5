// The console run in-process with a loopback port as its line: the same
// output as the real program prints to a terminal, byte for byte, with the
// device's side scripted and the protocol waits shortened.
#pragma once

#include <memory>
#include <string>

#include "console/program.h"
#include "tests/support/loopback_port.h"

// Waits short enough that a case never notices them; the loopback itself
// never waits, only the drain limit (a device that never stops) counts time.
program_timing short_timing();

struct console_result {
    std::string out;
    int status = -1;  // what run_console returned: 0 exit, 1 end of input
};

// Runs the console on `input` with `port` as its line. `timing` defaults to
// short_timing(); `prog` may be given to run several sessions in one
// program, made by loopback_program on the same `port`.
console_result run_console_on(loopback_port& port, const std::string& input);
console_result run_console_on(program& prog, loopback_port& port, const std::string& input);

// A fresh program with the loopback attached and the short waits.
std::unique_ptr<program> loopback_program(loopback_port& port);
