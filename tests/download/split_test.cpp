// dwn_write_file over a real port to the emulated device: how a buffer is cut
// into data packets, seen in the bytes the device received, and what the
// device assembled from them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "common/text.h"
#include "download/download.h"
#include "tests/support/emulator.h"
#include "tests/support/process.h"

namespace {

// Size of the rules part sent, and the expected lengths of its data packets.
struct split_case {
    int size;
    std::vector<size_t> packet_lengths;  // of the data packets, in order
};

class download_split : public testing::TestWithParam<split_case> {};

// Sends "download\n", a rules command packet announcing the size, the data, then the finish packet
// to the emulator over a real port. It then checks the received stream and what the emulator
// saved.
TEST_P(download_split, packets_carry_at_most_sixty_bytes)
{
    const split_case& c = GetParam();
    temp_dir dir;
    emulator_process emu({"--save-dir", dir.path(), "--received", dir.file("received.bin")});
    // Makes "COM1" open the emulator's pseudo-terminal.
    ASSERT_EQ(setenv("TARNWICKET_COM1", emu.port_path().c_str(), 1), 0);

    char* text = nullptr;
    size_t text_size = 0;
    // Collects whatever the port and packet functions print; it must stay empty. The buffer is
    // only read after fclose.
    FILE* out = open_memstream(&text, &text_size);
    ASSERT_NE(out, nullptr);
    serial_port port;
    port.out = out;
    copy_bounded(port.port_name, sizeof port.port_name, "COM1");
    ASSERT_EQ(open_port(port, port.port_name, 9600), 0);

    std::vector<uint8_t> data(static_cast<size_t>(c.size));
    for (size_t i = 0; i < data.size(); i++)
        data[i] = static_cast<uint8_t>(i * 7 + 1);
    // These 9 bytes precede the packets, so the walk below starts at offset 9.
    ASSERT_EQ(write_port(port, port.port_name, "download\n", 9), 9);
    uint8_t pkt[dwn_command_pkt_size];
    ASSERT_TRUE(dwn_command_pkt(pkt, "rules", true, static_cast<uint32_t>(c.size)));
    // A packet write returns the packet's size on success.
    EXPECT_EQ(dwn_write_pkt(out, port, pkt, dwn_command_pkt_size), dwn_command_pkt_size);
    EXPECT_EQ(dwn_write_file(out, port, data.data(), c.size), c.size);
    ASSERT_TRUE(dwn_command_pkt(pkt, "-cestfini-", false, 0));
    EXPECT_EQ(dwn_write_pkt(out, port, pkt, dwn_command_pkt_size), dwn_command_pkt_size);
    close_port(port);
    std::fclose(out);
    EXPECT_EQ(std::string(text, text_size), "");
    std::free(text);
    // Stopped before its files are read; a nonzero exit fails with the emulator's output.
    EXPECT_EQ(emu.stop(), 0) << emu.output();

    // Walk the received stream by its length fields: "download\n", the
    // command packet, the data packets, the finish packet.
    const std::string rx = read_file_bytes(dir.file("received.bin"));
    ASSERT_EQ(rx.compare(0, 9, "download\n"), 0);
    std::vector<size_t> lengths;
    std::string payloads;
    size_t at = 9;
    while (at + 2 <= rx.size()) {
        // Big-endian length that counts its own 2 bytes and the 2 CRC bytes, so the payload is n -
        // 4. Requiring n ≥ 5 keeps at least one payload byte and the walk moving.
        const size_t n = static_cast<size_t>((static_cast<uint8_t>(rx[at]) << 8) | static_cast<uint8_t>(rx[at + 1]));
        ASSERT_GE(n, 5u);
        ASSERT_LE(at + n, rx.size());
        lengths.push_back(n);
        payloads += rx.substr(at + 2, n - 4);
        at += n;
    }
    EXPECT_EQ(at, rx.size());
    ASSERT_GE(lengths.size(), 2u);
    // Command packets are 21 bytes: 17 payload bytes framed.
    EXPECT_EQ(lengths.front(), 21u);
    EXPECT_EQ(lengths.back(), 21u);
    EXPECT_EQ(std::vector<size_t>(lengths.begin() + 1, lengths.end() - 1), c.packet_lengths);
    const std::string sent(data.begin(), data.end());
    // Data starts after the 17-byte command payload.
    EXPECT_EQ(payloads.substr(17, sent.size()), sent);
    // The emulator saved the assembled rules part under the save directory.
    EXPECT_EQ(read_file_bytes(dir.file("rules.bin")), sent);
}

std::vector<size_t> full_packets(size_t count, size_t last)
{
    // Full packets carry 60 bytes, 64 framed. For 1400 bytes, 23 × 60 = 1380 leaves 20, a last
    // packet of 24; for 178, 60 + 60 leaves 58, framed as 62.
    std::vector<size_t> v(count, 64);
    if (last != 0)
        v.push_back(last);
    return v;
}

INSTANTIATE_TEST_SUITE_P(download, download_split,
                         testing::Values(split_case{1, {5}}, split_case{60, {64}},
                                         split_case{61, {64, 5}}, split_case{120, {64, 64}},
                                         split_case{178, {64, 64, 62}},
                                         split_case{1400, full_packets(23, 24)}),
                         [](const testing::TestParamInfo<split_case>& i) {
                             return "bytes_" + std::to_string(i.param.size);
                         });

}  // namespace
