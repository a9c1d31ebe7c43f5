// Download of the compiled configuration and rules to a connected device over
// the framed, CRC-checked, acknowledged packet link, through any serial_port
// (the operator's side of the command is console/download_command.cpp). It
// sends the bytes it is given (common/payload.h) and knows nothing of what
// they mean. Nothing here prints: every routine returns what happened.
//
// Every packet starts with its total length (16 bits, most significant byte
// first) and ends with a CRC-16 of the whole packet, also most significant
// byte first. The device answers each packet with one byte: ACK accepts it,
// NAK asks for the same bytes again.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>

#include "common/payload.h"
#include "serial/port.h"

constexpr uint8_t dwn_ack = 0x06;
constexpr uint8_t dwn_nak = 0x15;
constexpr int dwn_min_pkt = 5;            // length field, one payload byte, CRC
constexpr int dwn_max_data = 60;          // data bytes in one data packet
constexpr int dwn_command_pkt_size = 21;  // length, 12-byte name, 5-byte size, CRC
constexpr int dwn_sends = 5;              // a NAKed packet goes at most this often

// The waits of the transfer, in milliseconds; real values by default.
struct download_timing {
    int ack_ms = 5000;     // the device's ACK or NAK to each packet (a network port adds its round trip)
    int discard_ms = 10;   // what the monitor said after the download command
};

// How one packet failed.
enum class packet_fault {
    none,
    no_buffer,    // no packet or data given
    too_short,    // a packet under 5 bytes, or data under 1
    not_written,  // the port refused the packet: see `port`
    no_reply,     // no ACK or NAK within the wait
    bad_reply,    // a byte other than ACK or NAK: `reply`
    refused,      // NAK to the fifth send
    lost,         // the port could not be read, or the operator interrupted: see `port`
};

struct packet_result {
    packet_result() = default;
    explicit packet_result(packet_fault f, uint8_t byte = 0) : fault(f), reply(byte) {}

    packet_fault fault = packet_fault::none;
    uint8_t reply = 0;
    port_error port;
    bool ok() const { return fault == packet_fault::none; }
};

// The parts of the transfer, in order.
enum class download_stage { conf_command = 1, conf_data, rules_command, rules_data, finish };

struct download_result {
    bool ok = true;
    download_stage failed = download_stage::conf_command;  // where it stopped, when not ok
    packet_result packet;                                  // how
    bool lost() const { return !ok && packet.fault == packet_fault::lost; }
};

namespace dwn_detail {
constexpr std::array<uint16_t, 256> make_crc_table()
{
    std::array<uint16_t, 256> table{};
    for (unsigned i = 0; i < 256; i++) {
        unsigned reg = i << 8;
        for (int bit = 0; bit < 8; bit++)
            reg = (reg & 0x8000) ? ((reg << 1) ^ 0x1021) : (reg << 1);
        table[i] = static_cast<uint16_t>(reg);
    }
    return table;
}
}  // namespace dwn_detail

// Most-significant-bit-first table of the polynomial 0x1021.
inline constexpr std::array<uint16_t, 256> dwn_crc_table = dwn_detail::make_crc_table();

// Runs the register over `n` bytes; each byte enters at the low end of the
// register (the augmented form), it is not mixed into the table index.
uint16_t dwn_crc16(uint16_t reg, const uint8_t* bytes, size_t n);

// Writes the length field and the CRC into a packet of `len` bytes (at least
// 5) whose payload, offsets 2 to len - 3, is already in place.
void dwn_frame_pkt(uint8_t* pp, int len);

// Builds the framed 21-byte command packet announcing `name` ("conf",
// "rules", "-cestfini-") with `size` as decimal text; no size text when
// `with_size` is false. Returns false, leaving nothing framed, when the name
// or the size text would not fit its field.
bool dwn_command_pkt(uint8_t pkt[dwn_command_pkt_size], const char* name, bool with_size,
                     uint32_t size);

// Frames `pp` and sends it until the device ACKs it, at most five times,
// resending only on NAK.
packet_result dwn_write_pkt(serial_port& port, const download_timing& timing, uint8_t* pp, int len);

// Sends `len` bytes as data packets of at most 60 data bytes; the first
// packet that fails ends it.
packet_result dwn_write_file(serial_port& port, const download_timing& timing, const uint8_t* bp, int len);

// The whole transfer once the device is in its download receiver (device/
// session.h, start_download): the payload's configuration, its rules (no
// data packet when there are none), finish. `stage_done` is told of each of
// conf_data and rules_data as it succeeds.
download_result dwn_transfer(serial_port& port, const download_timing& timing, const download_payload& payload,
                             const std::function<void(download_stage)>& stage_done);
