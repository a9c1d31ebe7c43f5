// Firmware replacement from an Intel HEX file through the device's loader.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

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
// not a hexadecimal digit.
int inhexverify(FILE* out, FILE* fp);

// Both the verification and the upload read the file with this one line
// reader and capacity, so they see the same lines with the same numbers and
// every record the verification accepts (267 characters at most) is sent
// whole. Reads up to capacity - 1 bytes ending with the first '\n' (NUL
// bytes included), removes a trailing "\n" or "\r\n", stores the length left
// in `length` and returns false at end of file.
constexpr size_t firmware_line_capacity = 512;
bool read_firmware_line(FILE* fp, char* line, size_t capacity, size_t& length);
