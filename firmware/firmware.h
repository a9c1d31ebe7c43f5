// Firmware replacement from an Intel HEX file through the device's loader:
// verification of the file and the upload dialogue.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "common/operator_file.h"
#include "serial/port.h"

// The loader dialogue, stage by stage, over any serial_port; the console
// command (console/firmware_command.cpp) opens the port at the monitor's
// rate, asks the operator between the first two stages, and closes the port
// after the last. Every stage prints its own messages and returns 0 or:
constexpr int fw_reopen_failed = -5;  // the port is closed already
constexpr int fw_no_prompt = -6;
constexpr int fw_not_written = -7;     // interrupt, reset or sync character
constexpr int fw_no_sync_ack = -8;
constexpr int fw_id_not_written = -9;
constexpr int fw_no_id_ack = -10;
constexpr int fw_record_not_written = -11;
constexpr int fw_too_many_errors = -12;
constexpr int fw_loader_fatal = -13;
constexpr int fw_loader_full = -14;
constexpr int fw_port_lost = -15;     // the port could not be read; it said why

constexpr int32_t fw_monitor_rate = 9600;  // the command monitor before the reset
constexpr int32_t fw_loader_rate = 19200;  // the loader's fixed rate

// The waits of the dialogue, in milliseconds; real values by default. The
// loader's answers may come with other text around them, so most replies are
// one byte with a long wait, then the rest shortly after.
struct firmware_timing {
    int drain_read_ms = 100;        // each read of what the monitor still sends
    int64_t drain_limit_ms = 2000;  // a monitor (or loader) that never stops talking
    int monitor_words_ms = 50;      // what the monitor says after "reset"
    int prompt_ms = 20000;          // the loader's ENQ after the reset
    int prompt_rest_ms = 100;
    int sync_ms = 20000;            // ACK to the sync character
    int sync_rest_ms = 30;
    int id_ms = 5000;               // ACK to the identifier
    int id_rest_ms = 200;
    int record_ms = 100;            // the reply to each record line
    // After a record's reply wait has run out, what still arrives is read
    // until the line has been quiet this long, and only then is the line sent
    // again: a reply that comes late belongs to the line already sent, and
    // taken as the reply to the resend it would shift every later reply onto
    // the wrong record. Late replies come from a loader still programming a
    // page and from a port whose write returns before the bytes have left
    // the line: the longest record (268 characters with its CR) needs 140 ms
    // at 19200, beyond the 100 ms wait. 250 ms covers that with room for the
    // loader, and costs a line that truly got no reply only this much more.
    int late_reply_quiet_ms = 250;
};

// Interrupts whatever the monitor is doing and empties the line.
// `monitor_answered` tells whether the monitor's prompt came back: only then
// is it known that a reset will reach the device, rather than arrive as noise
// at a rate the device is no longer at.
int fw_interrupt_monitor(FILE* out, serial_port& port, const firmware_timing& timing, bool& monitor_answered);

// Sends the reset and reopens the port, by the whole name it was opened
// with, at the loader's rate.
int fw_reset_into_loader(FILE* out, serial_port& port, const firmware_timing& timing);

// Loader prompt, sync character and identifier, each answered by the loader.
// `loader_answered` is set once the loader's prompt has come: the device is
// in its loader from then on, whatever fails after.
int fw_greet_loader(FILE* out, serial_port& port, const firmware_timing& timing, bool& loader_answered);

struct hex_image;

// Sends every record of `image` (read_hex_image, below) in order, each with a
// CR until the loader accepts it, with a progress line; messages name the
// records' line numbers in the file. 0 only when the loader acknowledged
// every record, in order.
int fw_upload_records(FILE* out, serial_port& port, const firmware_timing& timing, const hex_image& image);

// The whole seconds (rounded up) an upload of `image` keeps the line busy at
// the loader's rate: every record line with its CR sent and its one-byte
// reply received, 10 bits a character. The progress line's time to
// complete settles at this pace on a loader that answers at once.
uint32_t fw_upload_seconds(const hex_image& image);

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
// not a hexadecimal digit, -9 to -12 as read_hex_image (below) tells; it is
// read_hex_image keeping nothing.
int inhexverify(FILE* out, FILE* fp);

// The line reader of the verification, with room for every record it
// accepts (267 characters at most) whole. Reads up to capacity - 1 bytes
// (NUL bytes included) up to the line's end: LF, CR LF or a lone CR, which
// is not stored. Stores the length in `length` and returns false at end of
// file, when the file cannot be read, and once the operator interrupts
// (`stopped` tells which): every wait for the file ends at an interruption,
// so a file that never ends (a FIFO, a device) never holds the program. The
// file is opened in binary mode (common/operator_file.h), so the line ends
// of every system arrive here as written; a UTF-8 byte order mark at its
// start is skipped.
//
// A longer line comes in pieces, each counted as a line. Only a line's first
// piece can be a record: the rest of an over-long line is never taken for
// one, even where it happens to start with ':' (a record line that long has
// already failed verification on its first piece).
constexpr size_t firmware_line_capacity = 512;
struct firmware_line_reader {
    explicit firmware_line_reader(FILE* fp) { file.f = fp; }
    file_bytes file;
    bool mid_line = false;  // the last piece ended before its line did
    bool skip_lf = false;   // the last piece ended at a CR: an LF right after belongs to it
    int stopped = 0;        // file_byte_end, file_byte_failed or file_byte_interrupted once it stopped
};
struct firmware_line {
    size_t length = 0;
    bool continued = false;  // this piece is the rest of a longer line
    bool has_nul = false;    // the piece holds a NUL byte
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
// ---------------------------------------------------------------------------
