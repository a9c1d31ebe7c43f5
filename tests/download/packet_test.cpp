// Packet framing and CRC, checked against the worked packets and against a
// bit-by-bit direct-form CRC written independently of the table code.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "download/download.h"
#include "tests/support/download_reference.h"
#include "tests/support/loopback_port.h"

namespace {

using bytes = std::vector<uint8_t>;

bytes framed_data(const bytes& data)
{
    bytes pkt(data.size() + 4);
    std::copy(data.begin(), data.end(), pkt.begin() + 2);
    dwn_frame_pkt(pkt.data(), static_cast<int>(pkt.size()));
    return pkt;
}

bytes command(const char* name, bool with_size, uint32_t size)
{
    bytes pkt(dwn_command_pkt_size);
    EXPECT_TRUE(dwn_command_pkt(pkt.data(), name, with_size, size));
    return pkt;
}

TEST(download_crc, table_matches_bitwise_generation)
{
    EXPECT_EQ(dwn_crc_table[0], 0x0000);
    EXPECT_EQ(dwn_crc_table[1], 0x1021);
    EXPECT_EQ(dwn_crc_table[2], 0x2042);
    EXPECT_EQ(dwn_crc_table[255], 0x1EF0);
    for (unsigned i = 0; i < 256; i++) {
        const uint8_t b = static_cast<uint8_t>(i);
        EXPECT_EQ(dwn_crc_table[i], direct_crc(0, &b, 1)) << i;
    }
}

TEST(download_crc, augmented_register_equals_direct_form_check_value)
{
    const uint8_t digits[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    const uint8_t augmentation[2] = {0, 0};
    const uint16_t reg = dwn_crc16(0xFFFF, digits, sizeof digits);
    EXPECT_EQ(dwn_crc16(reg, augmentation, 2), 0xE5CC);
    EXPECT_EQ(direct_crc(0x1D0F, digits, sizeof digits), 0xE5CC);
}

// Every packet length the link uses, random payloads: the CRC stored is the
// direct-form CRC of everything before it, and a receiver running the
// register over the whole packet ends at 0.
TEST(download_crc, framed_packets_agree_with_direct_form_and_check_to_zero)
{
    std::mt19937 rng(7);
    for (int len = dwn_min_pkt; len <= dwn_max_data + 4; len++) {
        bytes pkt(static_cast<size_t>(len));
        for (uint8_t& b : pkt)
            b = static_cast<uint8_t>(rng());
        dwn_frame_pkt(pkt.data(), len);
        EXPECT_EQ(pkt[0], 0);
        EXPECT_EQ(pkt[1], len);
        const uint16_t crc = direct_crc(0x1D0F, pkt.data(), pkt.size() - 2);
        EXPECT_EQ(pkt[pkt.size() - 2], crc >> 8) << len;
        EXPECT_EQ(pkt[pkt.size() - 1], crc & 0xFF) << len;
        EXPECT_EQ(dwn_crc16(0xFFFF, pkt.data(), pkt.size()), 0) << len;
    }
}

TEST(download_framing, worked_packets)
{
    EXPECT_EQ(framed_data({0x61, 0x62, 0x63}), (bytes{0x00, 0x07, 0x61, 0x62, 0x63, 0x3D, 0x35}));
    EXPECT_EQ(framed_data({0x01}), (bytes{0x00, 0x05, 0x01, 0xFE, 0xD8}));
    EXPECT_EQ(command("conf", true, 178),
              (bytes{0x00, 0x15, 0x63, 0x6F, 0x6E, 0x66, 0x00, 0x00, 0x00, 0x00, 0x00,
                     0x00, 0x00, 0x00, 0x31, 0x37, 0x38, 0x00, 0x00, 0x4F, 0xED}));
    EXPECT_EQ(command("rules", true, 0),
              (bytes{0x00, 0x15, 0x72, 0x75, 0x6C, 0x65, 0x73, 0x00, 0x00, 0x00, 0x00,
                     0x00, 0x00, 0x00, 0x30, 0x00, 0x00, 0x00, 0x00, 0xE6, 0xAA}));
    EXPECT_EQ(command("-cestfini-", false, 0),
              (bytes{0x00, 0x15, 0x2D, 0x63, 0x65, 0x73, 0x74, 0x66, 0x69, 0x6E, 0x69,
                     0x2D, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x5D, 0xCF}));
}

TEST(download_framing, command_size_text_and_limits)
{
    const bytes rules1400 = command("rules", true, 1400);
    EXPECT_EQ(std::string(rules1400.begin() + 14, rules1400.begin() + 19), std::string("1400\0", 5));
    const bytes rules28 = command("rules", true, 28);
    EXPECT_EQ(std::string(rules28.begin() + 14, rules28.begin() + 19), std::string("28\0\0\0", 5));

    // Nothing is framed when the size text or the name would not fit.
    uint8_t pkt[dwn_command_pkt_size];
    EXPECT_TRUE(dwn_command_pkt(pkt, "rules", true, 99999));
    EXPECT_FALSE(dwn_command_pkt(pkt, "rules", true, 100000));
    EXPECT_TRUE(dwn_command_pkt(pkt, "twelve_chars", false, 0));
    EXPECT_FALSE(dwn_command_pkt(pkt, "thirteen_char", false, 0));
}

// Refused arguments are refused before the port is touched; the port here
// was never opened.
TEST(download_link, argument_checks)
{
    loopback_port port;
    const download_timing timing;
    uint8_t four[4] = {};
    const uint8_t data[1] = {1};
    EXPECT_EQ(dwn_write_pkt(port, timing, nullptr, 21).fault, packet_fault::no_buffer);
    EXPECT_EQ(dwn_write_pkt(port, timing, four, 4).fault, packet_fault::too_short);
    EXPECT_EQ(dwn_write_file(port, timing, nullptr, 10).fault, packet_fault::no_buffer);
    EXPECT_EQ(dwn_write_file(port, timing, data, 0).fault, packet_fault::too_short);
    EXPECT_EQ(dwn_write_file(port, timing, data, -5).fault, packet_fault::too_short);
    EXPECT_EQ(four[0], 0);  // a refused packet is not framed
    EXPECT_EQ(port.received, "");
}

}  // namespace
