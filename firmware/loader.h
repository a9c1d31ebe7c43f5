// The firmware loader's dialogue over a port the device session has opened
// at the loader's rate (device/session.h, reset_into_loader): the loader's
// prompt and the sync character, the identifier, then every record of a
// checked image (firmware/hex_image.h), each with a CR until the loader
// accepts it. Nothing here prints: each stage returns a loader_result, and
// what happens during the upload goes to an upload_observer.
#pragma once

#include <cstdint>

#include "firmware/hex_image.h"
#include "serial/port.h"

constexpr int32_t fw_loader_rate = 19200;  // the loader's fixed rate

// What the loader is greeted with, and the name its acknowledgement is
// known by.
extern const char loader_name[];        // "TaRnWk"
extern const char loader_identifier[];  // the name and the loader version

// Refused records, resends included, that end a whole upload.
constexpr int loader_max_errors = 10;

// The waits of the dialogue, in milliseconds; real values by default. The
// loader's answers may come with other text around them, so most replies are
// one byte with a long wait, then the rest shortly after. A network port
// adds its round trip to each long wait (serial_port::read_answer), not to
// the rest nor to the discard after the reset, so that the switch to the
// loader's rate is made before its greeting. The monitor's waits before the
// reset are the device session's (reset_timing).
struct firmware_timing {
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
    int64_t drain_limit_ms = 2000;  // late replies from a loader that never stops talking
};

enum class loader_step {
    none,
    lost,                // the port could not be read: see `port`
    no_prompt,           // no ENQ: the reply is in `reply`
    sync_not_written,    // see `port`
    no_sync_ack,         // the reply is in `reply`
    id_not_written,      // see `port`
    no_id_ack,           // the reply is in `reply`
    record_not_written,  // see `port`
    too_many_errors,     // loader_max_errors refusals
    loader_full,         // the loader gave up: its buffer is full (the observer was told)
    loader_fatal,        // the loader gave up: a fatal error (the observer was told)
};

// How many bytes of a reply are looked at.
constexpr int loader_reply_size = 20;

struct loader_result {
    loader_step failed = loader_step::none;
    port_error port;
    bool prompted = false;  // the loader's prompt came: the device runs its loader
    // The reply that was not the one expected, as two reads brought it: one
    // byte with the long wait, then what followed shortly after.
    int first = 0;
    int rest = 0;
    uint8_t reply[loader_reply_size] = {};
    bool ok() const { return failed == loader_step::none; }
};

// Told of every reply to a record line while the upload runs.
class upload_observer {
public:
    virtual ~upload_observer() = default;
    // The loader accepted a record: `count` of `total` so far. Told once the
    // next record has been written (or its write failed), so that whatever
    // the observer does meanwhile does not hold the loader up; the last
    // record's when the upload ends.
    virtual void acknowledged(unsigned long count, unsigned long total) = 0;
    // The loader answered `reply` (0x00: nothing came) to the record on
    // `line_no` of the file; it is sent again unless the reply ends the
    // upload (0x17 buffer full, 0x18 fatal).
    virtual void refused(uint8_t reply, unsigned long line_no) = 0;
};

// The whole seconds (rounded up) an upload of `image` keeps the line busy at
// the loader's rate: every record line with its CR sent and its one-byte
// reply received, 10 bits a character. The progress line's time to
// complete settles at this pace on a loader that answers at once.
uint32_t fw_upload_seconds(const hex_image& image);

// The loader's prompt, then the sync character and its ACK.
loader_result loader_sync(serial_port& port, const firmware_timing& timing);

// The identifier and its ACK.
loader_result loader_identify(serial_port& port, const firmware_timing& timing);

// Sends every record of `image` in order, each until the loader accepts it.
// ok only when the loader acknowledged every record, in order.
loader_result upload_records(serial_port& port, const firmware_timing& timing, const hex_image& image,
                             upload_observer& observer);
