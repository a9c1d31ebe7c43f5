// Reading an operator's file byte by byte, whatever system wrote it, and
// never past the operator's interruption.
#pragma once

#include <cstdio>

class sha256;

// A file being read byte by byte, and what was read ahead of the caller to
// look at its first bytes. Value-initialise with the open stream.
struct file_bytes {
    FILE* f = nullptr;
    bool started = false;         // the start of the file has been looked at
    unsigned char ahead[4] = {};  // bytes read there, still to hand out
    int ahead_count = 0;
    int ahead_next = 0;
    int ahead_stop = 0;           // the end or failure met there, once they are out
    const char* encoding = nullptr;  // what wide_encoding tells
    bool after_cr = false;        // a CR ended a line: an LF right after belongs to it
    sha256* digest = nullptr;     // when set, takes every byte read from the file, as it is
};

constexpr int file_byte_end = -1;  // EOF
constexpr int file_byte_failed = -2;
constexpr int file_byte_interrupted = -3;

// The next byte (0 to 255) of the file, or file_byte_end at its end,
// file_byte_failed when it cannot be read, file_byte_interrupted once the
// operator has interrupted. Every wait for a byte ends at an interruption
// (see common/interrupt.h), so a file that never ends, or never ends a line,
// never holds the program. A UTF-8 byte order mark at the very start of the
// file is skipped: editors on Windows write one, and it is no part of the
// text.
int next_file_byte(file_bytes& file);

// next_file_byte with the line ends of every system folded into one '\n':
// LF, CR LF and a lone CR each end a line. After a CR the next byte is not
// waited for (a FIFO may hold it back); an LF that then comes is skipped.
int next_line_byte(file_bytes& file);

// "UTF-16" or "UTF-32" when the file begins with the byte order mark of
// either, in either byte order, else nullptr; reads only as far as a mark
// could go, and nothing is lost to next_file_byte. Every byte of such a file would be
// misread (half of them NUL), so the readers refuse it whole with the name.
const char* wide_encoding(file_bytes& file);
