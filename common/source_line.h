// Reading a compiler's input file one line at a time: the configuration and
// the rules compilers read their files the same way, so that a file reads
// alike whichever of them gets it.
//
// LF, CR LF and a lone CR each end a line, so a file compiles alike whatever
// system wrote it (files are opened in binary mode, see common/operator_file.h,
// and the line ends are folded here). A line holds at most 255 characters. A
// longer comment line (one whose first word begins with a comment character)
// is kept to its first 255 characters, which is all a comment needs; any
// other longer line is refused whole: compiled in pieces, its tail would be
// taken as a line of its own. A line holding a NUL byte is refused too: the
// compilers read text up to its first NUL, so the rest of the line would be
// dropped without a word ("call ab1<NUL>cde" would store AB1).
//
// Every wait for the file ends when the operator interrupts, and a refused
// line is refused as soon as its first 256 bytes are in: a file that never
// ends a line (a FIFO, /dev/zero) holds the program no longer than that.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "common/interrupt.h"
#include "common/file_bytes.h"
#include "common/text.h"

// The characters that begin a comment in both files.
constexpr const char* comment_characters = "#/;";

// One line of the file and where the compile stands in it.
struct source_line {
    static constexpr size_t no_comment = SIZE_MAX;

    command_line words;                         // split by next_word as the line is compiled
    char as_read[command_line::capacity] = {};  // the line before splitting, for messages
    size_t as_read_length = 0;                  // its bytes, NUL bytes included
    int32_t number = 0;                         // 1 for the first; held at INT32_MAX, never wraps
    size_t comment_start = no_comment;          // where the first comment character is
    bool too_long = false;                      // over 255 characters and no comment line
    bool has_nul = false;                       // a NUL byte anywhere in it

    // The reading itself: the file, and where the last line left it.
    file_bytes file;
    bool skip_rest = false;  // the last line was given up on before its end
};

// True for a word (handed out by next_word from line.words) that begins after
// the line's first comment character. A word that begins on it is not after
// it: some arguments may themselves start with a comment character.
inline bool after_comment(const source_line& line, const char* word)
{
    return line.comment_start != source_line::no_comment && word_position(line.words, word) > line.comment_start;
}

inline bool is_comment_character(char ch)
{
    for (const char* c = comment_characters; *c != '\0'; c++)
        if (*c == ch)
            return true;
    return false;
}

enum class source_read { line, end, failed, wide };

// Loads the next line of `in` into `line` (its newline removed) and counts
// it. `failed` when the file cannot be read, or the operator interrupted:
// stopping there as if at its end would report a file that was never read
// (a folder, a failing disk) as compiled. `wide`, before the first line,
// when the file is UTF-16 or UTF-32 (its name in line.file.encoding). A
// line marked too_long or has_nul may have been read only to its 256th
// byte; the next call skips the rest of it.
source_read read_source_line(FILE* in, source_line& line);

// The results of compile_source_lines when the file could not be read (or
// was not read to its end because the operator interrupted: either way the
// compile failed), when a line other than a comment is longer than 255
// characters, when a line holds a NUL byte, and when the file is UTF-16 or
// UTF-32.
constexpr int source_cannot_read = -2;
constexpr int source_line_too_long = -72;
constexpr int source_nul_byte = -73;
constexpr int source_wide_encoding = -74;

// Why compile_source_lines stopped before compile_line had its say; console/
// words it.
enum class source_fault {
    none,
    unreadable,     // "Error: cannot read <name>"
    interrupted,    // interrupted_text: a file that never ends (a pipe, a
                    // device) would otherwise hold the program for good
    wide_encoding,  // "Error: <name>: file is UTF-16: save it as ASCII or UTF-8" (or UTF-32)
    nul_byte,       // "Error: line <n>: NUL byte in the line: <line>"
    too_long,       // "Error: line <n>: line longer than 255 characters"
};

struct source_failure {
    source_fault fault = source_fault::none;
    int32_t line = 0;                // the line's number
    std::string text;                // the line as read, NUL bytes included (nul_byte)
    const char* encoding = nullptr;  // "UTF-16" or "UTF-32" (wide_encoding)
};

// Hands every line of `in` to `compile_line` (called with the source_line)
// in file order. Returns 0 at the end of the file, the first negative value
// compile_line returns, or after filling `failure`: source_cannot_read
// (unreadable, interrupted), source_line_too_long, source_nul_byte or
// source_wide_encoding.
template <typename F>
int compile_source_lines(FILE* in, source_line& line, source_failure& failure, F compile_line)
{
    for (;;) {
        if (interrupt_requested()) {
            failure.fault = source_fault::interrupted;
            return source_cannot_read;
        }
        switch (read_source_line(in, line)) {
        case source_read::end:
            if (interrupt_requested())
                continue;  // a read cut short, not the end of the file
            return 0;
        case source_read::failed:
            if (interrupt_requested())
                continue;
            failure.fault = source_fault::unreadable;
            return source_cannot_read;
        case source_read::wide:
            failure.fault = source_fault::wide_encoding;
            failure.encoding = line.file.encoding;
            return source_wide_encoding;
        case source_read::line:
            break;
        }
        if (line.has_nul) {
            failure = source_failure{source_fault::nul_byte, line.number, std::string(line.as_read, line.as_read_length),
                                     nullptr};
            return source_nul_byte;
        }
        if (line.too_long) {
            failure = source_failure{source_fault::too_long, line.number, {}, nullptr};
            return source_line_too_long;
        }
        const int result = compile_line(line);
        if (result < 0)
            return result;
    }
}
