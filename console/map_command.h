// The "map" command: writes the picture of what a download would send (the
// station and every geographic rule) to an SVG file and names the shapes
// that lie far from the station.
#pragma once

#include "common/text.h"

struct program;

// "map file_name"
void map_command(program& prog, command_line& args);
