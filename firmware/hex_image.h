// The firmware image: an Intel HEX file read and checked once, whole, before
// the device is touched, and kept in memory as the record lines to send.
// What is uploaded is what was checked: a file read twice could change in
// between (rewritten while the operator confirms) or give nothing the second
// time (a pipe the check already consumed).
#pragma once

#include <cstdio>
#include <string>
#include <vector>

// One record line of the file.
struct hex_image_record {
    std::string text;           // the line exactly as sent, without its line end
    unsigned long line_no = 0;  // its line number in the file, from 1
};

struct hex_image {
    std::vector<hex_image_record> records;  // in file order; the last is the end of file record
};

// Rewinds `fp`, reads it to its end once and checks every record line, then
// the order and sizes of the records. Lines are read in pieces of at most
// 511 bytes (LF, CR LF or a lone CR ends a line); only a line's first piece
// can be a record; a UTF-8 byte order mark at the start is skipped, and
// every wait for the file ends when the operator interrupts. The number of record lines (1 or more) with `image`
// holding them, or after its message on `out` (and with `image` empty):
//   -1 no file
//   -2 checksum
//   -3 type not 00 to 05
//   -4 length disagrees with the line
//   -5 more than 128 data bytes
//   -6 data offset not a multiple of 4
//   -7 no record at all
//   -8 a character that is not a hexadecimal digit
//   -9 the last record is not the end of file record (the file seems cut short)
//  -10 an end of file record before the last record
//  -11 a data length that does not fit the record's type (01: 0 bytes; 02
//      and 04: 2; 03 and 05: 4)
//  -12 a data record that fills an address an earlier data record filled
//      (after the extended address records before each)
//  -13 the file is UTF-16 or UTF-32 (it begins with the byte order mark)
//  -14 a line (of any kind, record or not) holds a NUL byte
//  -15 the operator interrupted the reading (interrupted_text said so)
// -1 to -8, -13 and -14 test each line on its own and run over the whole file first;
// -9 to -12 are looked for only in a file that passed them, so a line that
// fails one of the first tests is reported with that test's message even
// where the order of the records is wrong too.
int read_hex_image(FILE* out, FILE* fp, hex_image& image);
