// The output of a batch run written to a log (standard output not a
// terminal): bells mean nothing in a file, and a line that says when it was
// written tells a slow site from a stuck one. The filter sits between the
// console and the stream, so no message needs to know about it.
#pragma once

#include <cstdio>
#include <ctime>
#include <string>

struct log_filter_options {
    bool drop_bells = false;  // no BEL byte reaches the log
    bool timestamps = false;  // every line starts with its local time
};

// The state of one filtered stream: whether the next byte starts a line.
struct log_filter_state {
    log_filter_options options;
    bool at_line_start = true;
};

// What `text` becomes in the log, given the time to stamp lines that start
// in it ("2026-12-13T08:15:02+00:00 ").
std::string filter_log_text(log_filter_state& state, const char* text, size_t size, const std::string& stamp);

// The local time as the log stamps it: ISO 8601 with the offset from UTC,
// "2026-12-13T08:15:02+01:00".
std::string log_time_stamp(std::time_t when);

// A stream that writes through the filter to `target`, unbuffered. `target`
// itself where no such stream can be made: the output then keeps its bells
// and goes unstamped.
FILE* open_log_filter(FILE* target, log_filter_options options);

// Waits until everything written to `stream` so far has reached its target.
// Called before writing to another stream (standard error) that may go to
// the same file, so that a failure line never overtakes the output it
// follows. Nothing to wait for where the filter writes as it is given, or
// where `stream` is no filter.
void settle_log_filter(FILE* stream);

// Closes a stream from open_log_filter once everything written to it has
// reached its target; the target stays open.
void close_log_filter(FILE* stream);
