// The configuration compiler and display.
#pragma once

#include <cstdio>

#include "config/station_config.h"
#include "rules/rules.h"

// Compiles the configuration file named `rfp` into st, in place. 0 on
// success, or -1 no name, -2 cannot open or read, -7 bad keyword, -8 argument
// after a comment or bad icon, -11 any other missing or invalid argument.
int conf_process(FILE* out, station_state& st, const char* rfp);

// Prints the configuration as the device would get it: st with the rule
// count and implicit action of `rules`.
void config_display(FILE* out, const station_state& st, const rules_state& rules);
