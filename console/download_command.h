// The "download" command: confirms with the operator where nothing was
// compiled, sends everything, and always ends the connection once the device
// was told.
#pragma once

#include "common/text.h"

struct program;

void download_command(program& prog, command_line& args);
