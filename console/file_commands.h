// The commands that read and show the files: configure, dconfigure, rules,
// drules and angles. Like every command handler they take the program and
// the rest of the operator's command line; those that need no argument
// ignore it.
#pragma once

#include "common/text.h"
#include "console/program.h"

// "configure file_name": compiles a configuration file into prog.station.
command_outcome configure_command(program& prog, command_line& args);
// "dconfigure": the configuration as a download would send it.
command_outcome dconfigure_command(program& prog, command_line& args);
// "rules file_name": compiles a rules file into prog.rules.
command_outcome rules_command(program& prog, command_line& args);
// "drules": the rule table as a download would send it.
command_outcome drules_command(program& prog, command_line& args);
// "angles": the help on the notations for latitudes and longitudes.
command_outcome angles_command(program& prog, command_line& args);
