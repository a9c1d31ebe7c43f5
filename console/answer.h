// The one reader of operator answers to a question a command has printed
// (download's confirmations, firmware's go-ahead and its Enter).
#pragma once

#include <cstddef>
#include <cstdio>

// Reads one line from `in` into `buf`, keeping at most capacity - 1
// characters without the line break and discarding the rest of a longer
// line, so that nothing the operator typed leaks into the next command.
// False at end of input before any character, or once the operator has
// interrupted (buf is then empty).
bool read_answer(FILE* in, char* buf, size_t capacity);
