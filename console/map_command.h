// The "map" command: writes the picture of what a download would send (the
// station and every geographic rule) to an SVG file and names the shapes
// that lie far from the station.
#pragma once

#include "common/text.h"

struct program;
struct command_outcome;

// "map file_name"
command_outcome map_command(program& prog, command_line& args);
