// A program run on a pseudo-terminal that is its controlling terminal, as
// an operator runs it: what the test writes is typed (so Ctrl-C, byte 0x03,
// reaches the program as SIGINT from the terminal, which also drops the
// line being typed), and what the program prints comes back with the
// terminal's echo and its "\r\n" line ends.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "tests/support/process.h"

class terminal_process {
public:
    // opt.stdin_text and opt.timeout_seconds are not used. The program keeps
    // its command history in a folder of its own (XDG_STATE_HOME, removed
    // with the object) unless opt.env names another.
    terminal_process(const std::vector<std::string>& argv, const process_options& opt = {});
    ~terminal_process();  // a program still running is killed and reaped
    terminal_process(const terminal_process&) = delete;
    terminal_process& operator=(const terminal_process&) = delete;

    pid_t pid() const { return pid_; }
    // Everything the terminal showed so far, with "\r\n" turned into "\n".
    const std::string& output() const { return seen_; }

    // Reads until `text` appears at or after `from`; the position after it,
    // or npos once `timeout_ms` passed or the program ended first.
    size_t wait_for(const std::string& text, size_t from = 0, int timeout_ms = 30000);
    // The output as a line editor leaves it to be read: its control
    // sequences (ESC [ ... letter: cursor moves, clearing), bells and
    // returns to the line start taken out, so that a line the editor only
    // added to reads as the text it shows. `from` is a position in shown().
    std::string shown() const;
    size_t wait_for_shown(const std::string& text, size_t from = 0, int timeout_ms = 30000);
    // One read of what the program printed, if any came within wait_ms
    // (at most 4 KB): room for the program's next writes, when the test
    // stands in for a terminal that stopped taking output.
    bool read_some(int wait_ms);
    bool type(const std::string& text);
    // Waits for the program to end (killed after `timeout_ms`); its exit
    // status, or 128 + the signal that ended it.
    int finish(int timeout_ms = 30000);

private:
    temp_dir state_;
    pid_t pid_ = -1;
    int master_ = -1;
    int status_ = -1;
    bool carriage_return_ = false;  // the last byte read was a "\r" not yet placed
    std::string seen_;
};
