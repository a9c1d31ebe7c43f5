// The progress line of a firmware upload, rewritten in place after every
// record the loader acknowledged.
#pragma once

#include <cstdint>
#include <cstdio>

// Rewrites the progress line: elapsed seconds since `start_time` (seconds of
// the wall clock), time to complete, percentage and a bar of up to 59 '='.
void firmware_progress(FILE* out, int64_t start_time, unsigned long acknowledged, unsigned long total);
