// The packet link: framing, CRC and the ACK/NAK exchange, one packet
// outstanding at a time.
#include <cstring>

#include "download/download.h"

namespace {

// Command packet layout: the name fills offsets 2 to 13, zero-padded, and the size text fills 14
// to 18. The last two bytes are left for the CRC.
constexpr int command_name_offset = 2;
constexpr size_t command_name_size = 12;
constexpr int command_size_offset = 14;
constexpr size_t command_size_digits = 5;

}  // namespace

uint16_t dwn_crc16(uint16_t reg, const uint8_t* bytes, size_t n)
{
    // Shifts the register up a byte and pulls the next data byte into its low end, then XORs in
    // the table entry for the byte shifted out.
    for (size_t i = 0; i < n; i++)
        reg = static_cast<uint16_t>(dwn_crc_table[reg >> 8] ^ (static_cast<uint16_t>(reg << 8) | bytes[i]));
    return reg;
}

void dwn_frame_pkt(uint8_t* pp, int len)
{
    const size_t n = static_cast<size_t>(len);
    // The length goes in first so that the CRC covers it; the two zero CRC
    // bytes are the augmentation that flushes the data through the register.
    pp[0] = static_cast<uint8_t>(n >> 8);
    pp[1] = static_cast<uint8_t>(n);
    pp[n - 2] = 0;
    pp[n - 1] = 0;
    // The register starts at all ones.
    const uint16_t crc = dwn_crc16(0xFFFF, pp, n);
    pp[n - 2] = static_cast<uint8_t>(crc >> 8);
    pp[n - 1] = static_cast<uint8_t>(crc);
}

bool dwn_command_pkt(uint8_t pkt[dwn_command_pkt_size], const char* name, bool with_size,
                     uint32_t size)
{
    // Zeroing first leaves unused name and size bytes as NULs, so "conf" is followed by eight zero
    // bytes.
    std::memset(pkt, 0, dwn_command_pkt_size);
    const size_t name_len = std::strlen(name);
    if (name_len > command_name_size)
        return false;
    std::memcpy(pkt + command_name_offset, name, name_len);
    if (with_size) {
        char digits[16];
        // Example: size 178 becomes "178", three digits; 100000 gives six digits and is rejected,
        // so 99999 is the largest size carried.
        const int n = std::snprintf(digits, sizeof digits, "%lu", static_cast<unsigned long>(size));
        if (n < 1 || static_cast<size_t>(n) > command_size_digits)
            return false;
        std::memcpy(pkt + command_size_offset, digits, static_cast<size_t>(n));
    }
    dwn_frame_pkt(pkt, dwn_command_pkt_size);
    return true;
}

namespace {

packet_result port_failure(packet_fault fault, const serial_port& port)
{
    packet_result r;
    r.fault = fault;
    r.port = port.last_error();
    return r;
}

}  // namespace

packet_result dwn_write_pkt(serial_port& port, const download_timing& timing, uint8_t* pp, int len)
{
    if (pp == nullptr)
        return packet_result{packet_fault::no_buffer};
    if (len < dwn_min_pkt)
        return packet_result{packet_fault::too_short};
    // The packet is framed in place, so the caller's buffer holds its payload at offsets 2 to len
    // - 3 and leaves room for the length and CRC bytes.
    dwn_frame_pkt(pp, len);
    // sends_left counts the first send. With dwn_sends at 5, four NAKs lead to a fifth send, and a
    // fifth NAK returns refused.
    for (int sends_left = dwn_sends;;) {
        const int written = port.write(pp, len);
        // A write that returns port_interrupted counts as lost; any other zero or negative count
        // is not_written.
        if (written <= 0)
            return port_failure(written == port_interrupted ? packet_fault::lost : packet_fault::not_written,
                                port);
        uint8_t reply = 0;
        const int got = port.read_answer(&reply, 1, timing.ack_ms);
        if (got < 0)
            return port_failure(packet_fault::lost, port);
        // Silence within ack_ms ends the exchange as no_reply; the packet is resent only on NAK.
        if (got != 1)
            return packet_result{packet_fault::no_reply};
        if (reply == dwn_ack)
            return {};
        if (reply != dwn_nak)
            return packet_result{packet_fault::bad_reply, reply};
        // The device asks for the same bytes again.
        if (--sends_left <= 0)
            return packet_result{packet_fault::refused};
    }
}

packet_result dwn_write_file(serial_port& port, const download_timing& timing, const uint8_t* bp, int len)
{
    if (bp == nullptr)
        return packet_result{packet_fault::no_buffer};
    if (len < 1)
        return packet_result{packet_fault::too_short};
    for (int sent = 0; sent < len;) {
        // Example: 130 bytes go as packets of 60, 60 and 10 data bytes, each with four framing
        // bytes added.
        const int n = len - sent < dwn_max_data ? len - sent : dwn_max_data;
        // Sized for the largest data packet: two length bytes, 60 data bytes and two CRC bytes.
        uint8_t pkt[dwn_max_data + 4];
        std::memcpy(pkt + 2, bp + sent, static_cast<size_t>(n));
        const packet_result r = dwn_write_pkt(port, timing, pkt, n + 4);
        if (!r.ok())
            return r;
        sent += n;
    }
    return {};
}
