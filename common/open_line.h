// Output lines left open on purpose: the firmware progress line rewritten in
// place with '\r', the dots of the echo test. A message printed while such a
// line is open must start on a line of its own, whoever prints it (the
// port's read or write failure, the interruption's line, the command's own
// error).
#pragma once

#include <cstdio>

// `out` now ends in the middle of a line that others may follow with a
// message.
void line_left_open(FILE* out);

// The line on `out` was ended (by a "\n" of the caller's own).
void line_ended(FILE* out);

// Ends the open line on `out`, if there is one, so that what is printed
// next starts at the beginning of a line. errno (and on Windows the
// thread's last error) are left as they were.
void end_open_line(FILE* out);
