// What the utility prints before its first prompt, written out literally so
// that transcript tests compare whole outputs byte for byte.
#pragma once

#include <string>

#include "tests/support/process.h"

// The command summary with the given default rate bracketed.
std::string expected_summary(const std::string& rates_line = "4800 [9600] 19200 38400 57600 ");

// Banner, summary and the blank line that come before the first prompt.
std::string expected_startup();

// How the utility under test is run: `input` as its standard input, in
// `cwd`, with the tests' environment and `env` added.
process_options tarnwicket_options(const std::string& input, const std::string& cwd,
                                   const std::vector<std::string>& env);

// Runs tarnwicket with `input` as its standard input in `cwd`.
process_result run_tarnwicket(const std::string& input, const std::string& cwd = "",
                              const std::vector<std::string>& env = {});

// The command that starts the utility under test for a test that holds a
// dialogue with it (child_process): under the memcheck lane it runs in
// valgrind, and `log_path` names the log that check_tarnwicket_log checks
// once the utility has ended ("" outside that lane).
std::vector<std::string> tarnwicket_dialogue_command(std::string& log_path);
void check_tarnwicket_log(const std::string& log_path);
