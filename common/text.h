// Small text helpers shared by every subsystem: splitting a line into words
// (the console's command line and the compilers' file lines alike), the one
// way integers are read, bounded copies and console line reading.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

// Separator sets for next_word. A file name is taken with comma and tab
// only, so that it may hold spaces.
constexpr const char* word_separators = ", \t";
constexpr const char* file_name_separators = ",\t";

// A line being split into words: the command line being interpreted, or a
// line of a file being compiled. next_word hands out its words one at a
// time; each handler takes its own arguments from it.
struct command_line {
    // One line reads as at most 255 characters, at the console and in files.
    static constexpr size_t capacity = 256;

    char text[capacity] = {};  // at most 255 characters and the NUL
    size_t length = 0;         // of the line as loaded (words get NULs written in)
    size_t next = 0;           // where the search for the next word starts
};

// Loads `line` (already stripped of its newline) into `cl`, cut to 255
// characters, and resets the word position to the start.
void set_command_line(command_line& cl, const char* line);

// The next word of the command line, or nullptr when none is left.
// Separators at the search position are skipped; the word runs to the next
// separator (which is replaced by the end of the word and consumed) or to the
// end of the line. The returned text lives inside `cl`.
const char* next_word(command_line& cl, const char* separators);

// next_word for a word that may be quoted: one that opens with a double
// quote runs to the next double quote, separators included, and comes
// without its quotes ("/dev/my port", a path with a comma). The closing
// quote must end the line or stand before a separator; otherwise, or with
// no closing quote, nullptr with `bad_quote` set. nullptr with it clear
// when no word is left.
const char* next_quotable_word(command_line& cl, const char* separators, bool& bad_quote);

// Where a word handed out by next_word begins in the line.
inline size_t word_position(const command_line& cl, const char* word)
{
    return static_cast<size_t>(word - cl.text);
}

// Integers as the operator and the files write them: leading blanks (space,
// tab) and one optional sign skipped, then digits up to the first character
// that is not one; no digits read as 0. Values beyond the 32-bit range
// saturate at INT32_MIN / INT32_MAX (the digits after that are still taken)
// and say so in `beyond`, so that a caller refuses the number as written
// instead of taking the bound for it or a wrapped value.
//
// `decimal` reads base 10 only, leading zeros included ("0009600" is 9600).
// `prefixed` reads "0x" followed by a hexadecimal digit as hexadecimal, any
// other leading 0 as octal (so "09" is 0, stopping at the 9), else decimal.
enum class number_form { decimal, prefixed };

struct integer_read {
    int32_t value;
    const char* end;      // the first character not taken; nullptr for no text
    bool digits = false;  // at least one digit was taken
    bool beyond = false;  // the number written lies beyond the 32-bit range: `value` is the bound
};

integer_read read_integer(const char* text, number_form form);

// The integer that `text` holds whole, for the compilers' number arguments:
// read as read_integer does, with at least one digit and nothing after the
// digits. False for anything else: a unit or a word glued to the number
// ("10m", "12abc"), a second number ("1,500" as one token, "1e1"), a digit
// not of its base ("08" where a leading 0 means octal), a fraction ("5.9"),
// or no digit at all ("abc", "-"). A value read silently from the front of
// such a text would be one the operator never wrote.
bool whole_integer(const char* text, number_form form, int32_t& value);

// read_integer(text, number_form::decimal).value, and 0 for no text.
int32_t leading_decimal(const char* text);

// Copies at most `capacity - 1` characters of `src` into `dst` and always
// terminates it. Returns the number of characters copied.
size_t copy_bounded(char* dst, size_t capacity, const char* src);

// ASCII case-insensitive comparison of the first `n` characters.
bool equal_ignore_case(const char* a, const char* b, size_t n);

// What read_line found.
enum class console_read {
    line,      // a whole line, in the buffer without its line end
    too_long,  // a line longer than the buffer holds, read to its end and dropped
    end,       // end of input (or `wait` said stop) before any character
};

// Reads one whole line: up to and including its "\n", or to the end of
// input. The buffer gets it without the "\n" and without a "\r" right
// before the end. A line of more than `capacity - 1` characters (its line
// end not counted) is still read to its end, so that nothing of it is left
// for the next read, but is refused as a whole: a cut line would run as
// something the operator never wrote. `wait`, when given, is called before
// each character and stops the read when it returns false (the prompt's
// wait for input, which an interruption ends).
console_read read_line(FILE* in, char* buf, size_t capacity, bool (*wait)(FILE*) = nullptr);

