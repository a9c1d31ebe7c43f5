// The ports command: the serial ports found, for the operator to choose the
// one to connect to.
#pragma once

#include "common/text.h"

struct program;
struct command_outcome;

command_outcome ports_command(program& prog, command_line& args);
