// The command prompt: banner, command table, matching, dispatch, the repeat
// command and the command summary.
//
// Every command is one row of `command_table`: its word, its handler, whether
// it needs a connection to a device, what the summary shows of it, the words
// it takes and whether it is one of the first table's commands. Every
// handler has the same signature: it gets the program object and the command
// line positioned after the command word, takes its own arguments with
// next_word, prints its own messages and returns how it ended. To add a
// command, write its handler and add a row (as a later command, see
// command_entry::first_table); nothing else dispatches.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "common/prefix_match.h"
#include "common/text.h"
#include "console/program.h"

using command_handler = command_outcome (*)(program& prog, command_line& args);

// Whether a command runs only with a connection, or only without one. The
// handler is not called otherwise: the row's refusal is printed after
// "\a\aError: ", and the command fails as "not connected" (status_device) or
// "already connected" (status_usage).
enum class connection_need { none, connected, disconnected };

struct command_entry {
    const char* name;
    command_handler handler;
    connection_need needs;
    const char* refusal;   // when `needs` does not hold
    bool in_summary;       // listed by the command summary
    const char* arguments; // as the summary shows them
    const char* comment;   // as the summary shows it
    // The words the handler takes, one letter each, in order: 'w' a word
    // (separated by blanks and commas), 'f' a file name (commas and tabs
    // only, so it may hold blanks), 'p' a port, which may be quoted. A word
    // beyond them is refused before the handler runs: taken silently, it
    // would hide what the operator meant ("connect ${P} 9600" with P set to
    // "com1 19200" connecting at 19200 unseen).
    const char* takes;
    // One of the commands of the table as it first was. Their shortest words
    // are in operators' notes and scripts ("s" for serialtest): a command
    // added later never takes a word that one of these resolves, so its rows
    // are tried only when none of these matches.
    bool first_table;
};

constexpr int command_count = 20;
extern const command_entry command_table[command_count];

// The row a typed command word selects: the first table's rows are matched
// first (unique, ambiguous or none), the later rows only when none of them
// matches.
prefix_match<command_entry> find_command(const char* word);

// The first word of `args` (positioned after the command word) beyond those
// `row` takes, or nullptr when there is none. `args` is left as it was.
const char* unexpected_word(const command_entry& row, const command_line& args, command_line& scratch);

void print_command_summary(const program& prog);

// Runs the utility until exit (returns 0) or the end of input (returns 1),
// or until an interruption ends it (common/interrupt.h): 130 when the input
// is not a terminal, 128 + the signal for the ending ones (SIGTERM, SIGHUP, SIGQUIT,
// SIGUSR1, SIGUSR2, SIGALRM). The port is
// closed on every way out.
int run_console(program& prog);

// What the prompt and a batch run (batch.h) share: the prompt's text, the
// banner, one line run as if typed, and the session's end.
extern const char command_prompt[];
extern const char long_line_text[];

void print_banner(program& prog);

// Runs one line as typed at the prompt (not empty): "." first repeats the
// previous line, which is kept in `previous_line` (capacity bytes). Returns
// how the command ended.
command_outcome run_line(program& prog, char* line_buffer, char* previous_line);

// How the session ends, whichever way: the port is closed, which lets what
// was written leave the line and gives the device its settings back.
int end_session(program& prog, int status);

// The status the session ends with once an interruption reached the prompt,
// or -1 to go on with a fresh prompt: an operator at a terminal gets the
// prompt back; a script (input that is not a terminal) ends with status
// 130, and an ending signal (SIGTERM, SIGHUP, SIGQUIT, ...) ends the program
// whatever the input.
int status_after_interrupt(bool terminal);
