// Small text helpers shared by every subsystem: splitting the operator's
// command line into words, the one way numbers typed at the console are read,
// bounded copies and line reading.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

// Separator sets for next_word. A file name is taken with comma and tab
// only, so that it may hold spaces.
constexpr const char* word_separators = ", \t";
constexpr const char* file_name_separators = ",\t";

// The command line being interpreted. next_word hands out its words one at a
// time; each handler takes its own arguments from it.
struct command_line {
    char text[256] = {};  // at most 255 characters and the NUL
    size_t length = 0;    // of the line as loaded (words get NULs written in)
    size_t next = 0;      // where the search for the next word starts
};

// Loads `line` (already stripped of its newline) into `cl`, cut to 255
// characters, and resets the word position to the start.
void set_command_line(command_line& cl, const char* line);

// The next word of the command line, or nullptr when none is left.
// Separators at the search position are skipped; the word runs to the next
// separator (which is replaced by the end of the word and consumed) or to the
// end of the line. The returned text lives inside `cl`.
const char* next_word(command_line& cl, const char* separators);

// The leading decimal value of a word: leading blanks (space, tab) and one
// optional sign skipped, digits up to the first non-digit, 0 without digits.
// Values beyond the 32-bit range saturate at INT32_MIN / INT32_MAX, so an
// over-long number is refused by every range check instead of wrapping into
// a value that might pass one.
int32_t leading_decimal(const char* text);

// Copies at most `capacity - 1` characters of `src` into `dst` and always
// terminates it. Returns the number of characters copied.
size_t copy_bounded(char* dst, size_t capacity, const char* src);

// ASCII case-insensitive comparison of the first `n` characters.
bool equal_ignore_case(const char* a, const char* b, size_t n);

// Reads one line, at most `capacity - 1` characters including its newline
// (a longer line is left for the next call, as the console reads it in
// pieces). Returns false at end of input when nothing was read.
bool read_line(FILE* in, char* buf, size_t capacity);

// Reading a text file line by line the way both compilers do.
enum class file_read { piece, end, failed };

// Reads at most capacity - 1 characters, stopping after a newline; a longer
// line is left for the next call, so it is handled in pieces. A carriage
// return before a newline is dropped, as a text-mode read would, so files
// written with either line end compile alike and split into the same pieces.
// `length` counts the bytes stored (NUL bytes of the file included).
file_read read_file_line(FILE* f, char* buf, size_t capacity, size_t& length);

// Removes one trailing "\n" (and a "\r" before it) from `line`.
void strip_line_end(char* line);
