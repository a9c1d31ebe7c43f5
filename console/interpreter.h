// The command prompt: banner, command table, matching, dispatch, the repeat
// command and the command summary.
//
// Every command is one row of `command_table`: its word, what the summary
// shows of it, and its handler. Every handler has the same signature: it gets
// the program object and the command line positioned after the command word,
// takes its own arguments with next_word and prints its own messages. To add
// a command, write its handler and add a row; nothing else dispatches.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "common/text.h"
#include "console/program.h"

using command_handler = void (*)(program& prog, command_line& args);

struct command_entry {
    const char* name;
    command_handler handler;
    bool in_summary;       // listed by the command summary
    const char* arguments; // as the summary shows them
    const char* comment;   // as the summary shows it
};

constexpr int command_count = 19;
extern const command_entry command_table[command_count];

void print_command_summary(const program& prog);

// Runs the utility until exit (returns 0) or the end of input (returns 1),
// or until an interruption ends it (common/interrupt.h): 130 when the input
// is not a terminal, 128 + the signal for the ending ones (SIGTERM, SIGHUP, SIGQUIT,
// SIGUSR1, SIGUSR2, SIGALRM). The port is
// closed on every way out.
int run_console(program& prog);

// A batch run: the -c lines, or a script read as it comes.
struct batch_run {
    std::vector<std::string> commands;  // each one console line
    FILE* script = nullptr;             // used when commands is empty
    std::string script_name;            // as the operator gave it, for messages
    bool keep_going = false;            // run every command, not stop at the first failure
};

// Runs the commands of `run` as if typed at the prompt, each shown after
// "Command> " with its control characters escaped (shown_text). A script's
// lines end with LF, CR or CR LF; a UTF-8 byte order mark before its first
// line is skipped. Script lines whose first non-blank character is "#", and
// blank ones, do nothing. Returns 0 when every command succeeded, else the
// status of the first that failed (each failure also named on standard
// error); 130 (128 + the signal for an ending one) once interrupted. The
// port is closed on every way out.
int run_batch(program& prog, const batch_run& run);
