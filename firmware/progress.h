// The progress line of a firmware upload: at a terminal rewritten in place
// after every record the loader acknowledged; in a log a whole line every
// tenth of the image.
#pragma once

#include <cstdint>
#include <cstdio>

// Rewrites the progress line: elapsed seconds since `start_time` (seconds of
// the wall clock), time to complete, percentage and a bar of up to 59 '='.
void firmware_progress(FILE* out, int64_t start_time, unsigned long acknowledged, unsigned long total);

// The same figures as a line of its own ("  3s TTC  27s  10.0% =====\n").
void firmware_progress_line(FILE* out, int64_t start_time, unsigned long acknowledged, unsigned long total);

// Which tenth of the image `acknowledged` records complete (0..10): a log
// gets a line each time this grows.
unsigned progress_tenth(unsigned long acknowledged, unsigned long total);
