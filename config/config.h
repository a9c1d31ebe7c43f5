// The configuration compiler and display, and the console commands that use
// them.
#pragma once

#include <cstdio>

#include "common/text.h"
#include "config/station_config.h"

// Compiles the configuration file named `rfp` into st, in place. 0 on
// success, or -1 no name, -2 cannot open, -7 bad keyword, -8 argument after a
// comment or bad icon, -11 any other missing or invalid argument.
int conf_process(FILE* out, station_state& st, const char* rfp);

// Prints the live configuration.
void config_display(FILE* out, const station_state& st);

// "configure file_name" and "dconfigure".
void configure_command(FILE* out, command_line& args, station_state& st);
void dconfigure_command(FILE* out, const station_state& st);
