// The "download" command: confirms with the operator where nothing was
// compiled, sends everything, and always ends the connection once the device
// was told.
#pragma once

#include "common/text.h"

struct program;
struct command_outcome;

command_outcome download_command(program& prog, command_line& args);
