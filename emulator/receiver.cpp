/*
 * Receives a download as a series of packets. receiver_byte assembles each packet in
 * receiver_state, checking its length prefix and CRC. answer then sends the single reply byte,
 * which the command-line faults may replace or suppress. Only a whole packet answered with ACK is
 * taken in: accept_packet advances the packet number and reads the packet either as a command
 * announcing a file and its size, or as data for the file last announced. A damaged or unfinished
 * packet is answered (by default with NAK) only by receiver_tick, once the time from
 * receiver_next_timer has passed. The finish packet hands the files to the device outbox, and
 * finish_download later saves or decodes them.
 */
#include "emulator/receiver.h"

#include "emulator/decode.h"
#include "emulator/device.h"

#include <cerrno>
#include <cstring>

namespace {

const uint8_t ack = 0x06;
const uint8_t nak = 0x15;
// A command packet carries 12 bytes of name and 5 of size text. A payload of exactly this length
// is read as one only while no data is still owed.
const size_t command_payload = 17;
// The line must stay quiet this long before a damaged packet is answered,
// so that its remaining bytes are not taken for the start of the next one.
const emu_duration quiet_gap = std::chrono::milliseconds(50);

// Reads at most 12 bytes and stops early at a NUL, so a 12-character name needs no terminator.
std::string packet_name(const uint8_t* payload)
{
    std::string name;
    for (size_t i = 0; i < 12 && payload[i] != 0; i++)
        name += static_cast<char>(payload[i]);
    return name;
}

// The size text: decimal digits up to the first NUL; -1 when it is not one.
long packet_size(const uint8_t* payload)
{
    long size = 0;
    size_t i = 12;
    for (; i < command_payload && payload[i] != 0; i++) {
        if (payload[i] < '0' || payload[i] > '9')
            return -1;
        size = size * 10 + (payload[i] - '0');
    }
    // No digits at all, as with a NUL at byte 12, also gives -1. Five digits allow at most 99999;
    // for example "2048" followed by a NUL gives 2048.
    return i == 12 ? -1 : size;
}

// The reply the device gives to the packet now received (whole or damaged),
// after the faults of the command line: false when it must give none.
bool choose_reply(device& dev, bool good, uint8_t& reply)
{
    receiver_state& r = dev.receiver;
    const int n = r.number;
    // Counts every arrival of this number, damaged ones too. With a NAK fault of times 2, the
    // first two receptions are NAKed and the third gets the normal reply.
    int times = ++r.receptions[n];
    // No reply wins over a replaced reply, which wins over a NAK fault; within each list the first
    // matching entry is used.
    for (int p : dev.opt->no_reply)
        if (p == n) {
            device_log(dev, "receiver: packet %d: no reply (fault)", n);
            return false;
        }
    for (const packet_reply_fault& f : dev.opt->bad_replies)
        if (f.packet == n) {
            device_log(dev, "receiver: packet %d: reply 0x%02x (fault)", n, f.reply);
            reply = f.reply;
            return true;
        }
    for (const packet_nak_fault& f : dev.opt->naks)
        if (f.packet == n && times <= f.times) {
            device_log(dev, "receiver: packet %d: NAK %d of %d (fault)", n, times, f.times);
            reply = nak;
            return true;
        }
    reply = good ? ack : nak;
    return true;
}

void data_packet(device& dev, const uint8_t* payload, size_t len)
{
    receiver_state& r = dev.receiver;
    // Data goes to whichever file the last command packet announced. Before any announcement there
    // is nowhere to put it.
    std::vector<uint8_t>* file = r.file == download_file::conf ? &r.files.conf
                                 : r.file == download_file::rules ? &r.files.rules
                                                                  : nullptr;
    if (file == nullptr) {
        device_log(dev, "receiver: %zu data bytes with no file announced: ignored", len);
        return;
    }
    if (len > r.remaining)
        device_log(dev, "receiver: %zu data bytes, only %zu announced", len, r.remaining);
    file->insert(file->end(), payload, payload + len);
    // Surplus bytes are kept all the same, and remaining stops at zero instead of wrapping, so the
    // next 17-byte packet is again read as a command.
    r.remaining -= len < r.remaining ? len : r.remaining;
}

void command_packet(device& dev, const uint8_t* payload, emu_time at)
{
    receiver_state& r = dev.receiver;
    std::string name = packet_name(payload);
    long size = packet_size(payload);
    // The finish name is recognised whatever its size text says.
    if (name == "-cestfini-") {
        device_log(dev, "receiver: finish: conf %zu bytes, rules %zu bytes", r.files.conf.size(),
                   r.files.rules.size());
        dev.box.downloads.push_back(r.files);
        device_enter(dev, device_mode::monitor, at);
        return;
    }
    // An unknown or sizeless command has still used up its packet number, because accept_packet
    // advanced it first.
    if ((name != "conf" && name != "rules") || size < 0) {
        device_log(dev, "receiver: unknown command packet \"%s\": ignored", name.c_str());
        return;
    }
    // A new announcement drops whatever the previous file still owed. Announcing the same file
    // again clears it and starts it afresh.
    if (r.remaining > 0)
        device_log(dev, "receiver: %zu bytes of the previous file never came", r.remaining);
    bool conf = name == "conf";
    r.file = conf ? download_file::conf : download_file::rules;
    r.remaining = static_cast<size_t>(size);
    (conf ? r.files.conf : r.files.rules).clear();
    (conf ? r.files.conf_announced : r.files.rules_announced) = true;
    (conf ? r.files.conf_size : r.files.rules_size) = static_cast<size_t>(size);
    device_log(dev, "receiver: file \"%s\", %ld bytes", name.c_str(), size);
}

// A whole packet with a good CRC, answered: take it in.
void accept_packet(device& dev, emu_time at)
{
    receiver_state& r = dev.receiver;
    // The payload lies between the two length bytes and the two CRC bytes, so a packet of length
    // 21 carries 17.
    const uint8_t* payload = r.packet + 2;
    size_t len = r.length - 4;
    r.number++;
    if (r.remaining == 0 && len == command_payload)
        command_packet(dev, payload, at);
    else
        data_packet(dev, payload, len);
}

void answer(device& dev, bool good, emu_time at)
{
    receiver_state& r = dev.receiver;
    uint8_t reply = 0;
    bool replied = choose_reply(dev, good, reply);
    if (replied)
        device_send_byte(dev, reply);
    if (good)
        device_log(dev, "receiver: packet %d, %zu bytes, CRC good -> %s", r.number, r.length,
                   !replied ? "no reply" : reply == ack ? "ACK" : reply == nak ? "NAK" : "other reply");
    else
        device_log(dev, "receiver: packet %d damaged -> %s", r.number,
                   !replied ? "no reply" : reply == nak ? "NAK" : "other reply");
    // Whatever the reply, the receiver next waits for a length prefix. Only an ACK takes the
    // packet in, so after a NAK or a replaced reply the resent packet keeps the same number.
    r.phase = packet_phase::length_high;
    r.have = 0;
    if (good && replied && reply == ack)
        accept_packet(dev, at);
}

}  // namespace

uint16_t packet_crc(const uint8_t* bytes, size_t len)
{
    // Bit by bit, the data shifting in at the low end of the register.
    uint16_t reg = 0xFFFF;
    for (size_t i = 0; i < len; i++)
        for (int bit = 7; bit >= 0; bit--) {
            bool top = (reg & 0x8000) != 0;
            // Shifts the next data bit, most significant first, into the low end while the top bit
            // decides the polynomial XOR.
            reg = static_cast<uint16_t>((reg << 1) | ((bytes[i] >> bit) & 1));
            if (top)
                reg ^= 0x1021;
        }
    return reg;
}

void receiver_start(device& dev)
{
    dev.receiver = receiver_state{};
}

void receiver_byte(device& dev, uint8_t byte, emu_time at)
{
    receiver_state& r = dev.receiver;
    r.last_byte = at;
    switch (r.phase) {
    case packet_phase::length_high:
        // No packet starts with 0x03 (they are at most 64 bytes long): it is
        // the host interrupting, as every connect begins.
        if (byte == 0x03) {
            device_log(dev, "receiver: Ctrl-C, download abandoned");
            device_enter(dev, device_mode::monitor, at);
            return;
        }
        r.packet[0] = byte;
        r.have = 1;
        // The high length byte must be 0, since packets are at most 64 bytes. Anything else sends
        // the rest of the packet to discard until the line goes quiet.
        r.phase = byte == 0 ? packet_phase::length_low : packet_phase::discard;
        if (byte != 0)
            device_log(dev, "receiver: packet %d: length over 64, discarding", r.number);
        return;
    case packet_phase::length_low:
        r.packet[1] = byte;
        r.have = 2;
        r.length = byte;
        // Five is the smallest packet: two length bytes, one payload byte and two CRC bytes. The
        // upper bound keeps the body inside packet[].
        if (r.length < 5 || r.length > sizeof r.packet) {
            device_log(dev, "receiver: packet %d: bad length %zu, discarding", r.number, r.length);
            r.phase = packet_phase::discard;
        } else {
            r.phase = packet_phase::body;
        }
        return;
    case packet_phase::body:
        r.packet[r.have++] = byte;
        if (r.have < r.length)
            return;
        if (packet_crc(r.packet, r.length) == 0) {
            answer(dev, true, at);
        } else {
            device_log(dev, "receiver: packet %d: CRC error, discarding", r.number);
            // A failed CRC is not answered here; receiver_tick answers once the sender has
            // stopped.
            r.phase = packet_phase::discard;
        }
        return;
    // Discarded bytes are dropped, but last_byte has still moved, so each one delays the answer by
    // another quiet gap.
    case packet_phase::discard:
        return;
    }
}

// A damaged or unfinished packet is answered once the line has gone quiet.
void receiver_tick(device& dev, emu_time now)
{
    receiver_state& r = dev.receiver;
    if (r.phase == packet_phase::length_high || now < r.last_byte + quiet_gap)
        return;
    // Discard has already logged its reason.
    if (r.phase != packet_phase::discard)
        device_log(dev, "receiver: packet %d: only %zu bytes came", r.number, r.have);
    answer(dev, false, now);
}

bool receiver_next_timer(const device& dev, emu_time& when)
{
    const receiver_state& r = dev.receiver;
    // Between packets nothing is pending, so there is no timer.
    if (r.phase == packet_phase::length_high)
        return false;
    when = r.last_byte + quiet_gap;
    return true;
}

namespace {

bool write_file(const std::string& path, const std::vector<uint8_t>& bytes, std::string& error)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    // An empty file skips fwrite. fclose runs even after a failed write, and either failure
    // counts.
    bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    ok = std::fclose(f) == 0 && ok;
    if (!ok)
        error = path + ": write failed";
    return ok;
}

}  // namespace

void finish_download(const emu_options& opt, const download_files& files, FILE* out,
                     const std::function<void(const std::string&)>& log)
{
    if (!opt.save_dir.empty()) {
        std::string error;
        // rules.bin is not attempted when conf.bin fails, and error then names the file that
        // failed.
        bool ok = write_file(opt.save_dir + "/conf.bin", files.conf, error) &&
                  write_file(opt.save_dir + "/rules.bin", files.rules, error);
        log(ok ? "receiver: saved conf.bin and rules.bin in " + opt.save_dir : "receiver: cannot save " + error);
        if (!ok)
            std::fprintf(stderr, "tarnwicket-emu: cannot save %s\n", error.c_str());
    }
    if (opt.decode) {
        decode_download(out, files);
        std::fflush(out);
    }
}
