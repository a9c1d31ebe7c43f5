// The command prompt: banner, command table, matching, dispatch, the repeat
// command and the command summary.
#pragma once

#include <cstdint>

#include "console/program.h"

struct command_entry {
    int32_t in_summary;    // listed by the command summary
    int32_t code;          // selects the action
    const char* name;
    const char* arguments;
    const char* comment;
};

constexpr int command_count = 17;
extern const command_entry command_table[command_count];

constexpr int valid_baud_count = 5;
extern const int32_t valid_baud_rates[valid_baud_count];
bool is_valid_baud_rate(int32_t rate);

void print_command_summary(const program& prog);

// Runs the utility until exit (returns 0) or the end of input (returns 1).
int run_console(program& prog);
