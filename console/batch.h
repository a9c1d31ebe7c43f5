// A batch run (-c commands or a script): each line run through the
// interpreter's command table as if typed at the prompt.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "console/program.h"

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
// blank ones, do nothing. The -c commands, and a script that is a regular
// file, are checked whole before anything runs: a line too long (before or
// after its ${NAME}s are replaced), one holding a NUL byte, a variable that
// cannot be replaced and a word beyond a command's arguments each fail the
// run with status 2 and nothing printed on standard output. A script read
// as it comes (standard input, a pipe, a FIFO) is read in blocks, and each
// line checked as it is reached. Returns 0 when every command succeeded, else the
// status of the first that failed (each failure also named on standard
// error); 130 (128 + the signal for an ending one) once interrupted. The
// port is closed on every way out.
//
// With `report`, each command run is added to it as it ends.
struct command_report {
    std::string line;     // as run, its ${NAME}s replaced ("" for a line too long)
    std::string command;  // the command table's word it ran, "" when none
    int status = status_ok;
    std::string reason;   // "" when it succeeded
    // connect: where it connected (rate 0 and no version when it did not)
    long rate = 0;
    std::string version;
    transfer_facts transfer;  // download and firmware
    diff_facts diff;          // station diff
};

struct batch_report {
    std::vector<command_report> commands;
};

int run_batch(program& prog, const batch_run& run, batch_report* report = nullptr);

// The result of a batch run as one JSON object (--json): the run's status
// and its commands, each with the keys of its kind; ends with a line end.
std::string report_json(const batch_report& report, int status);
