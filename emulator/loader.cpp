/*
 * Plays the firmware loader byte by byte. loader_start arms a delayed ENQ prompt, which
 * loader_tick sends once loader_next_timer's deadline has passed. loader_byte then moves from
 * waiting for SYN, through spotting the identifier, to collecting record lines ended by CR. Each
 * line is numbered, checked by check_record_line and answered; the fault options can force, delay
 * or suppress that answer. A line is programmed only when both the check and the sent reply are an
 * ACK, and the end of file record appends the image to dev.box.images and restarts the monitor at
 * 9600.
 */
#include "emulator/hex.h"
#include "emulator/loader.h"

#include "emulator/device.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

const uint8_t enq = 0x05;
const uint8_t syn = 0x16;
// Matched against a sliding window of received bytes, so anything sent before it is ignored;
// sizeof counts the terminating NUL, which is never received, hence the length one below it.
const char identifier[] = "TaRnWk1.0";
const size_t identifier_len = sizeof identifier - 1;
const size_t line_buffer = 300;


// Makes a line fit for the log: its first 80 bytes, each byte outside printable ASCII as \xNN,
// then "..." when the line was longer.
std::string shown(const std::string& line)
{
    std::string out;
    for (unsigned char c : line.substr(0, 80)) {
        if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            out += hex;
        }
    }
    return line.size() > 80 ? out + "..." : out;
}

// The reply a --loader-reply fault forces on this send of the line, if any.
bool forced_reply(const device& dev, uint8_t& reply)
{
    const loader_state& l = dev.loader;
    // The first fault for this record whose list still has a byte for this send wins; sends count
    // from 1, so 3:15,06 answers send 2 of record 3 with 0x06 and lets send 3 take the real
    // verdict.
    for (const loader_reply_fault& f : dev.opt->loader_replies)
        if (f.record == l.record && static_cast<size_t>(l.sends) <= f.replies.size()) {
            reply = f.replies[static_cast<size_t>(l.sends) - 1];
            return true;
        }
    return false;
}

// How long a --loader-delay fault holds back the reply to this send of the
// line, in milliseconds (0: not at all).
int reply_delay_ms(const device& dev)
{
    const loader_state& l = dev.loader;
    // Chosen as in forced_reply: 2:500,0 delays the first send of record 2 by 500 ms and answers
    // its second and later sends at once.
    for (const loader_delay_fault& f : dev.opt->loader_delays)
        if (f.record == l.record && static_cast<size_t>(l.sends) <= f.delays.size())
            return f.delays[static_cast<size_t>(l.sends) - 1];
    return 0;
}

void program(device& dev, const hex_record& rec)
{
    loader_state& l = dev.loader;
    switch (rec.type) {
    case 0x00:
        l.image.push_back(programmed_record{l.base + rec.offset, rec.data});
        break;
    case 0x02:
        // Extended segment address: the 16-bit value times 16, so data 12 34 gives base 0x12340;
        // check_record_line has made sure both data bytes exist.
        l.base = static_cast<uint32_t>((rec.data[0] << 8 | rec.data[1]) << 4);
        break;
    case 0x04:
        // Extended linear address: the value becomes the upper 16 bits, so 00 01 gives base
        // 0x10000, and a data record at offset 0x0010 lands at 0x10010.
        l.base = static_cast<uint32_t>(rec.data[0] << 8 | rec.data[1]) << 16;
        break;
    default:
        break;  // start addresses mean nothing to a loader that only programs
    }
}

void record_line(device& dev, const std::string& line, bool overflow, emu_time at)
{
    loader_state& l = dev.loader;
    // A line equal to the previous one is a resend: it keeps its record number and counts another
    // send. A different line, or any overflowed one, starts a new record at send 1.
    if (l.record > 0 && line == l.last_line && !overflow) {
        l.sends++;
    } else {
        l.record++;
        l.sends = 1;
        l.last_line = line;
    }
    hex_record rec;
    const uint8_t verdict = check_record_line(line, overflow, rec);
    uint8_t reply = verdict;
    const bool forced = forced_reply(dev, reply);
    // A silenced line sends nothing and is never programmed, but it has already moved the record
    // and send counters.
    if (!forced && dev.opt->loader_silent) {
        device_log(dev, "loader: record %d send %d \"%s\" -> no reply (would be 0x%02x)", l.record, l.sends,
                   shown(line).c_str(), verdict);
        return;
    }
    // A late reply is held back from the moment the line's CR arrived, the
    // way a loader still busy programming answers late. The line itself is
    // taken and programmed now: holding its answer back never programs it a
    // second time.
    const int delay_ms = reply_delay_ms(dev);
    if (delay_ms > 0)
        device_send_byte_late(dev, reply, at + std::chrono::milliseconds(delay_ms));
    else
        device_send_byte(dev, reply);
    char late[40] = "";
    if (delay_ms > 0)
        std::snprintf(late, sizeof late, " %d ms late (fault)", delay_ms);
    device_log(dev, "loader: record %d send %d \"%s\" -> 0x%02x%s%s", l.record, l.sends, shown(line).c_str(),
               reply, forced ? " (fault)" : "", late);
    // Only a valid line that the loader acknowledged is programmed.
    if (reply != loader_ack || verdict != loader_ack)
        return;
    if (rec.type != 0x01) {
        program(dev, rec);
        return;
    }
    device_log(dev, "loader: end of file, %zu data records programmed", l.image.size());
    dev.box.images.push_back(l.image);
    // The loader has run at 19200; the restarted monitor answers at 9600.
    dev.rate = 9600;
    device_enter(dev, device_mode::monitor, at);
}

}  // namespace

// Checks run in a fixed order and the first failure decides the reply: overflow, the ':', the
// digit count, the hex digits, the length field, the checksum, then the type. ":00000001FF" has 10
// digits; its bytes 00 00 00 01 FF sum to 0x100, which is 0 as a byte; its count 0 plus 5 matches;
// so it is accepted as the end of file record.
uint8_t check_record_line(const std::string& line, bool overflow, hex_record& rec)
{
    if (overflow)
        return loader_overflow;
    if (line.empty() || line[0] != ':')
        return loader_no_start;
    size_t digits = line.size() - 1;
    // Five bytes at least (count, two offset bytes, type, checksum); an even digit count also
    // keeps line[i + 1] below in range.
    if (digits % 2 != 0 || digits < 10)
        return loader_invalid;
    std::vector<uint8_t> bytes;
    for (size_t i = 1; i < line.size(); i += 2) {
        int hi = hex_digit(line[i]), lo = hex_digit(line[i + 1]);
        if (hi < 0 || lo < 0)
            return loader_invalid;
        bytes.push_back(static_cast<uint8_t>(hi * 16 + lo));
    }
    uint8_t sum = 0;
    for (uint8_t b : bytes)
        sum = static_cast<uint8_t>(sum + b);
    size_t count = bytes[0];
    if (bytes.size() != count + 5)
        return loader_invalid;
    if (sum != 0)
        return loader_bad_checksum;
    rec.type = bytes[3];
    rec.offset = static_cast<uint16_t>(bytes[1] << 8 | bytes[2]);
    rec.data.assign(bytes.begin() + 4, bytes.begin() + 4 + static_cast<std::ptrdiff_t>(count));
    bool address_record = rec.type == 0x02 || rec.type == 0x04;
    // Types above 05 are refused; address records must carry exactly two data bytes, the end of
    // file record none.
    if (rec.type > 0x05 || (address_record && count != 2) || (rec.type == 0x01 && count != 0))
        return loader_invalid;
    return loader_ack;
}

void loader_start(device& dev, emu_time now)
{
    // A fresh state on every reset: the phase goes back to SYN and the image, counters and base
    // start empty.
    dev.loader = loader_state{};
    dev.loader.prompt_pending = !dev.opt->no_enq;
    dev.loader.prompt_at = now + std::chrono::milliseconds(dev.opt->greet_after_ms);
}

void loader_tick(device& dev, emu_time now)
{
    loader_state& l = dev.loader;
    if (!l.prompt_pending || now < l.prompt_at)
        return;
    // Cleared before sending, so the prompt goes out once, at the first tick at or after its
    // deadline.
    l.prompt_pending = false;
    if (dev.opt->enq_buried) {
        static const uint8_t buried[] = {'L', 'D', 'R', ' ', '1', '.', '3', enq, ' ', 'r', 'e', 'a', 'd', 'y', '\r'};
        device_send(dev, buried, sizeof buried);
        device_log(dev, "loader: ENQ sent inside other text");
    } else {
        device_send_byte(dev, enq);
        device_log(dev, "loader: ENQ sent");
    }
}

bool loader_next_timer(const device& dev, emu_time& when)
{
    if (!dev.loader.prompt_pending)
        return false;
    when = dev.loader.prompt_at;
    return true;
}

void loader_byte(device& dev, uint8_t byte, emu_time at)
{
    loader_state& l = dev.loader;
    switch (l.phase) {
    case loader_phase::sync:
        if (byte != syn)
            return;
        // A SYN that beats the prompt cancels it; any other byte is ignored while waiting for SYN.
        l.prompt_pending = false;
        device_log(dev, "loader: SYN%s", dev.opt->no_sync_ack ? ", not acknowledged (fault)" : " -> ACK");
        if (!dev.opt->no_sync_ack)
            device_send_byte(dev, loader_ack);
        l.phase = loader_phase::identifier;
        return;
    case loader_phase::identifier:
        l.window += static_cast<char>(byte);
        if (l.window.size() > identifier_len)
            l.window.erase(0, l.window.size() - identifier_len);
        if (l.window != identifier)
            return;
        device_log(dev, "loader: identifier%s", dev.opt->no_id_ack ? ", not acknowledged (fault)" : " -> ACK");
        if (!dev.opt->no_id_ack)
            device_send_byte(dev, loader_ack);
        l.phase = loader_phase::records;
        return;
    case loader_phase::records:
        if (byte == '\n' && l.line.empty())
            return;  // a line feed left over from a CR LF line end
        if (byte != '\r') {
            // Bytes past the buffer are dropped, but the line still ends at its CR and is then
            // answered loader_overflow.
            if (l.line.size() < line_buffer)
                l.line += static_cast<char>(byte);
            else
                l.overflow = true;
            return;
        }
        {
            // Copied and cleared before it is handled, so the next line starts empty whatever mode
            // record_line leaves the device in.
            std::string line = l.line;
            bool overflow = l.overflow;
            l.line.clear();
            l.overflow = false;
            record_line(dev, line, overflow, at);
        }
        return;
    }
}

void finish_upload(const emu_options& opt, const std::vector<programmed_record>& image,
                   const std::function<void(const std::string&)>& log)
{
    if (opt.save_image.empty())
        return;
    FILE* f = std::fopen(opt.save_image.c_str(), "w");
    if (f == nullptr) {
        std::fprintf(stderr, "tarnwicket-emu: cannot save %s: %s\n", opt.save_image.c_str(), std::strerror(errno));
        log("loader: cannot save " + opt.save_image);
        return;
    }
    // One line per programmed data record: address 0x10000 with bytes 01 02 is written as
    // "00010000 0102".
    for (const programmed_record& rec : image) {
        std::fprintf(f, "%08X ", static_cast<unsigned>(rec.address));
        for (uint8_t b : rec.data)
            std::fprintf(f, "%02X", b);
        std::fprintf(f, "\n");
    }
    // stdio may report a write error only at fclose, so its result picks the logged message.
    bool ok = std::fclose(f) == 0;
    log(ok ? "loader: image saved in " + opt.save_image : "loader: cannot save " + opt.save_image);
}
