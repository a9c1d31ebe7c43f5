// Firmware replacement from an Intel HEX file through the device's loader.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "common/text.h"
#include "serial/link.h"
#include "serial/port.h"

// "firmware com_port file_name": refuses while connected, confirms with the
// operator, verifies the file whole, then uploads it record by record.
void firmware_command(FILE* out, FILE* in, command_line& args, device_link& link,
                      serial_port& port);

// Verifies the file, resets the device on COM<com_port> into its loader and
// sends every record line. 0 when every record was acknowledged; otherwise
// -1 no file name, -2 cannot open the file, -4 verification failed, -5 port
// not opened, -6 no loader prompt, -7 interrupt/reset/sync not written,
// -8 no sync acknowledgement, -9 identifier not written, -10 identifier not
// acknowledged, -11 record not written, -12 ten failed replies, -13 loader
// fatal, -14 loader buffer full. `in` is where the operator's Enter comes from.
int firmware(FILE* out, FILE* in, device_link& link, serial_port& port, int32_t com_port,
             const char* file_name);

// Rewrites the progress line: elapsed seconds since `start_time` (seconds of
// the wall clock), time to complete, percentage and a bar of up to 59 '='.
void firmware_progress(FILE* out, int64_t start_time, unsigned long acknowledged,
                       unsigned long total);

// The value of the `width`-character hexadecimal field at `text`: blanks, a
// sign and a "0x" prefix are skipped; the first other non-digit ends it.
int32_t hex_field(const char* text, int width);

// The 8-bit sum of the two-character fields of `text` (a record after ':').
uint8_t hex_line_sum(const char* text);

// Reads the whole file and checks every record line. The number of record
// lines (1 or more), or after its message: -1 no file, -2 checksum, -3 type,
// -4 length disagrees with the line, -5 more than 128 data bytes, -6 data
// offset not a multiple of 4, -7 no record at all, -8 a character that is
// not a hexadecimal digit, -9 to -11 as read_hex_image (below) tells; it is
// read_hex_image keeping nothing.
int inhexverify(FILE* out, FILE* fp);

// Both the verification and the upload read the file with this one line
// reader and capacity, so they see the same lines with the same numbers and
// every record the verification accepts (267 characters at most) is sent
// whole. Reads up to capacity - 1 bytes ending with the first '\n' (NUL
// bytes included), removes a trailing "\n" or "\r\n", stores the length left
// in `length` and returns false at end of file.
//
// A longer line comes in pieces, each counted as a line. Only a line's first
// piece can be a record: the rest of an over-long line is never taken for
// one, even where it happens to start with ':' (a record line that long has
// already failed verification on its first piece).
constexpr size_t firmware_line_capacity = 512;
struct firmware_line_reader {
    FILE* fp;
    bool mid_line = false;  // the last piece ended before its line did
};
struct firmware_line {
    size_t length = 0;
    bool continued = false;  // this piece is the rest of a longer line
};
bool read_firmware_line(firmware_line_reader& reader, char* line, size_t capacity, firmware_line& got);

// Whether a piece read is a record line to verify and send.
inline bool is_record_line(const char* line, const firmware_line& got)
{
    return !got.continued && line[0] == ':';
}

// ---------------------------------------------------------------------------
// The verified image: the file is read and checked once, and what is uploaded
// is what was checked, kept in memory. A file read twice could change in
// between (rewritten while the operator confirms) or give nothing the second
// time (a pipe the check already consumed).

// One record line of the file.
struct hex_image_record {
    std::string text;           // the line exactly as sent, without its line end
    unsigned long line_no = 0;  // its line number in the file, from 1
};

struct hex_image {
    std::vector<hex_image_record> records;  // in file order; the last is the end of file record
};

// Rewinds `fp`, reads it to its end once and checks every record line, then
// the order and sizes of the records. The number of record lines (1 or
// more) with `image` holding them, or after its message (and with `image`
// empty):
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
// -1 to -8 test each line on its own and run over the whole file first;
// -9 to -11 are looked for only in a file that passed them, so a line that
// fails one of the first tests is reported with that test's message even
// where the order of the records is wrong too.
int read_hex_image(FILE* out, FILE* fp, hex_image& image);
// ---------------------------------------------------------------------------
