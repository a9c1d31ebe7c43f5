// The firmware loader's dialogue: the loader greeted, and a verified Intel
// HEX image uploaded record by record with resends.
#include "firmware/loader.h"

#include <cstdio>
#include <cstring>
#include <string>

const char loader_name[] = "TaRnWk";
const char loader_identifier[] = "TaRnWk1.0";

namespace {

constexpr uint8_t enq = 0x05;
constexpr uint8_t ack = 0x06;
constexpr uint8_t syn = 0x16;  // FIRMSYNC
constexpr uint8_t cr = 0x0D;
constexpr uint8_t buffer_full = 0x17;
constexpr uint8_t fatal = 0x18;

loader_result failure(loader_step step, const serial_port& port)
{
    loader_result r;
    r.failed = step;
    r.port = port.last_error();
    return r;
}

// One byte with a long wait (a reply: the port's round trip comes on top),
// then up to 19 more that follow it shortly after: the loader's answers may
// come with other text around them. The
// second read lands right after what the first one got, so the first + rest
// bytes searched are exactly the bytes that arrived, even when the first got
// none. False when the port could not be read.
bool read_reply(serial_port& port, loader_result& r, int first_ms, int rest_ms)
{
    std::memset(r.reply, 0, sizeof r.reply);
    r.first = port.read_answer(r.reply, 1, first_ms);
    if (r.first < 0)
        return false;
    r.rest = port.read(r.reply + r.first, loader_reply_size - 1, rest_ms);
    return r.rest >= 0;
}

bool holds(const uint8_t* buf, int count, uint8_t byte)
{
    return count > 0 && std::memchr(buf, byte, static_cast<size_t>(count)) != nullptr;
}

// The loader's reply to the record line just sent: one byte within the
// reply wait, or, when that runs out, the first byte of what still arrives
// before the line has been quiet for late_reply_quiet_ms. The loader answers
// each line once, so a late byte is this line's reply; the line is sent
// again only once the line is quiet, and anything that came after the late
// reply is discarded, so no reply is ever matched to a later line. 0x00 (the
// loader's own "timed out") when nothing came; negative when the port could
// not be read.
int read_record_reply(serial_port& port, const firmware_timing& timing)
{
    uint8_t reply = 0;
    const int got = port.read_answer(&reply, 1, timing.record_ms);
    if (got != 0)
        return got < 0 ? got : reply;
    const int late = port.read(&reply, 1, timing.late_reply_quiet_ms);
    if (late <= 0)
        return late < 0 ? late : 0;
    uint8_t scratch[loader_reply_size];
    const int rest = port.drain(scratch, sizeof scratch, timing.late_reply_quiet_ms, timing.drain_limit_ms);
    return rest < 0 ? rest : reply;
}

}  // namespace

uint32_t fw_upload_seconds(const hex_image& image)
{
    uint64_t characters = 0;
    for (const hex_image_record& record : image.records)
        characters += record.text.size() + 2;  // the CR out, the reply back
    const uint64_t bits = characters * 10;
    const uint64_t seconds = (bits + fw_loader_rate - 1) / fw_loader_rate;
    return seconds > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(seconds);
}

loader_result loader_sync(serial_port& port, const firmware_timing& timing)
{
    loader_result r;
    if (!read_reply(port, r, timing.prompt_ms, timing.prompt_rest_ms))
        return failure(loader_step::lost, port);
    if (!holds(r.reply, r.first + r.rest, enq)) {
        r.failed = loader_step::no_prompt;
        return r;
    }
    r.prompted = true;
    loader_step step = loader_step::none;
    if (port.write(&syn, 1) < 0)
        step = loader_step::sync_not_written;
    else if (!read_reply(port, r, timing.sync_ms, timing.sync_rest_ms))
        step = loader_step::lost;
    if (step != loader_step::none) {
        loader_result f = failure(step, port);
        f.prompted = true;
        return f;
    }
    if (!holds(r.reply, loader_reply_size, ack))
        r.failed = loader_step::no_sync_ack;
    return r;
}

loader_result loader_identify(serial_port& port, const firmware_timing& timing)
{
    loader_result r;
    if (port.write(loader_identifier, static_cast<int>(std::strlen(loader_identifier))) < 0)
        return failure(loader_step::id_not_written, port);
    if (!read_reply(port, r, timing.id_ms, timing.id_rest_ms))
        return failure(loader_step::lost, port);
    if (!holds(r.reply, loader_reply_size, ack))
        r.failed = loader_step::no_id_ack;
    return r;
}

loader_result upload_records(serial_port& port, const firmware_timing& timing, const hex_image& image,
                             upload_observer& observer)
{
    const unsigned long total = image.records.size();
    unsigned long acknowledged = 0;
    int errors = 0;
    std::string line;
    // The observer hears of an acknowledgement only once the next record is
    // on its way: at a terminal it redraws the progress line, and the loader
    // would otherwise wait for that drawing before it got its next record.
    // It is told before a failed write is returned, so what it shows comes
    // in the same order as if it had been told at once.
    bool ack_untold = false;
    for (const hex_image_record& record : image.records) {
        line = record.text;
        line += static_cast<char>(cr);
        for (;;) {
            const bool written = port.write(line.data(), static_cast<int>(line.size())) >= 0;
            const loader_result not_written =
                written ? loader_result{} : failure(loader_step::record_not_written, port);
            if (ack_untold) {
                ack_untold = false;
                observer.acknowledged(acknowledged, total);
            }
            if (!written)
                return not_written;
            const int reply = read_record_reply(port, timing);
            if (reply < 0)
                return failure(loader_step::lost, port);
            if (reply == ack) {
                ++acknowledged;
                ack_untold = true;
                break;
            }
            if (++errors >= loader_max_errors) {
                loader_result r;
                r.failed = loader_step::too_many_errors;
                return r;
            }
            observer.refused(static_cast<uint8_t>(reply), record.line_no);
            if (reply == buffer_full || reply == fatal) {
                loader_result r;
                r.failed = reply == buffer_full ? loader_step::loader_full : loader_step::loader_fatal;
                return r;
            }
        }
    }
    if (ack_untold)
        observer.acknowledged(acknowledged, total);
    return {};
}
