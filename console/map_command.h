// The "map" command: writes the picture of what a download would send (the
// station and every geographic rule) to an SVG file, or a GeoJSON file for a
// name ending in .geojson, and names the shapes that lie far from the station.
#pragma once

#include <cstdio>
#include <string>

#include "common/text.h"
#include "config/station_config.h"
#include "rules/rules.h"

struct program;
struct command_outcome;

// "map file_name"
command_outcome map_command(program& prog, command_line& args);

// Names each geographic rule far from the station (the usual sign of a lost
// minus or a swapped pair), as "Warning: <rules_file>[N]: ...", the line
// named with its file, since a configure says it too; returns how many.
// Said by map, by the compile that brings station and rules together, and
// before a download.
int warn_far_rules(FILE* out, const station_state& station, const rules_state& rules, const std::string& rules_file);
