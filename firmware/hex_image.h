// The firmware image: an Intel HEX file read and checked once, whole, before
// the device is touched, and kept in memory as the record lines to send.
// What is uploaded is what was checked: a file read twice could change in
// between (rewritten while the operator confirms) or give nothing the second
// time (a pipe the check already consumed).
#pragma once

#include <string>
#include <vector>

#include "common/operator_file.h"

// One record line of the file.
struct hex_image_record {
    std::string text;           // the line exactly as sent, without its line end
    unsigned long line_no = 0;  // its line number in the file, from 1
};

struct hex_image {
    std::vector<hex_image_record> records;  // in file order; the last is the end of file record
    std::string file_sha256;                // of every byte of the file as read, hexadecimal
};

// How the reading ended; console/ words each. Every fault comes with the
// line number it was found on (for a record, the record's line).
enum class hex_result {
    ok,
    cannot_open,       // `open` says why
    checksum,          // the sum of the record's bytes is `value`, not 0
    bad_type,          // type not 00 to 05 (`text` holds its two characters, NUL where missing)
    length_mismatch,   // the length field `value` disagrees with the line
    too_long,          // more than 128 data bytes (`value`)
    offset_boundary,   // data offset not a multiple of 4
    empty,             // no record at all
    bad_character,     // the byte `value` is not a hexadecimal digit
    no_end_record,     // the last record, `text`, is not the end of file record (the file seems cut short)
    early_end_record,  // an end of file record, `text`, before the last record
    type_length,       // record `text` carries `value` data bytes where its type needs `needed`
                       // (01: 0 bytes; 02 and 04: 2; 03 and 05: 4)
    overlap,           // data record `text` fills an address the record of line `earlier` filled
                       // (after the extended address records before each)
    wide_encoding,     // the file is `encoding` (it begins with the byte order mark)
    nul_byte,          // a line (of any kind, record or not), `text`, holds a NUL byte
    interrupted,       // the operator interrupted the reading
};

struct hex_diagnostic {
    hex_result result = hex_result::ok;
    unsigned long line_no = 0;
    unsigned value = 0;
    int needed = 0;
    unsigned long earlier = 0;
    std::string text;
    const char* encoding = nullptr;
    open_failure open;
};

// Opens the file `file_name` (see common/operator_file.h), reads it to its
// end once and checks every record line, then the order and sizes of the
// records. Lines are read in pieces of at most 511 bytes (LF, CR LF or a
// lone CR ends a line); only a line's first piece can be a record; a UTF-8
// byte order mark at the start is skipped, and every wait for the file ends
// when the operator interrupts. On ok `image` holds every record (1 or
// more); on any fault it is empty.
//
// checksum to bad_character, wide_encoding and nul_byte test each line on
// its own and run over the whole file first; no_end_record to overlap are
// looked for only in a file that passed them, so a line that fails one of
// the first tests is reported with that test's fault even where the order of
// the records is wrong too.
hex_diagnostic read_hex_image(const char* file_name, hex_image& image);
