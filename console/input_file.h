// The console's input as a file of the system: whether it is a terminal,
// whether it can be read again, and its bytes read as they come. One file
// per system (input_file_posix.cpp, input_file_win32.cpp), chosen in CMake.
#pragma once

#include <cstddef>
#include <cstdio>

// Whether `in` is a terminal.
bool is_terminal(FILE* in);

// Whether `in` is a regular file, which can be read twice.
bool is_regular_file(FILE* in);

// Back to the start of `in`, a regular file; false when it cannot go.
bool rewind_input(FILE* in);

// Reads what `in`'s descriptor holds now, at most `size` bytes, past any
// buffer of the stream: the count, 0 at its end, below 0 on a failure or
// once the operator has interrupted a read that a signal ended.
long read_input(FILE* in, char* buf, size_t size);
