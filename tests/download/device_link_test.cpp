// The packet link over a real port to the emulated device: how a buffer is
// cut into data packets, seen in the bytes the device received, and what the
// device assembled from them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "common/text.h"
#include "download/download.h"
#include "tests/support/emulator.h"
#include "tests/support/process.h"

namespace {

// A port opened on a fresh emulator that has been told "download"; what the
// link prints is collected in `printed`.
class device_session {
public:
    device_session() : emu_({"--save-dir", dir_.path(), "--received", dir_.file("received.bin")})
    {
        setenv("TARNWICKET_COM1", emu_.port_path().c_str(), 1);
        out_ = open_memstream(&text_, &text_size_);
        port.out = out_;
        copy_bounded(port.port_name, sizeof port.port_name, "COM1");
        opened_ = open_port(port, port.port_name, 9600) == 0 &&
                  write_port(port, port.port_name, "download\n", 9) == 9;
    }
    ~device_session() { std::free(text_); }

    bool opened() const { return opened_; }
    FILE* out() { return out_; }

    // Closes the port, ends the device and collects what it received.
    void finish()
    {
        close_port(port);
        std::fclose(out_);
        printed.assign(text_, text_size_);
        EXPECT_EQ(emu_.stop(), 0) << emu_.output();
        received = read_file_bytes(dir_.file("received.bin"));
        rules_bin = read_file_bytes(dir_.file("rules.bin"));
    }

    // Lengths of the packets after "download\n", read from their length
    // fields, and their payloads run together.
    void walk(std::vector<size_t>& lengths, std::string& payloads) const
    {
        ASSERT_EQ(received.compare(0, 9, "download\n"), 0);
        size_t at = 9;
        while (at + 2 <= received.size()) {
            const size_t n = static_cast<size_t>((static_cast<uint8_t>(received[at]) << 8) |
                                                 static_cast<uint8_t>(received[at + 1]));
            ASSERT_GE(n, 5u);
            ASSERT_LE(at + n, received.size());
            lengths.push_back(n);
            payloads += received.substr(at + 2, n - 4);
            at += n;
        }
        EXPECT_EQ(at, received.size());
    }

    serial_port port;
    std::string printed, received, rules_bin;

private:
    temp_dir dir_;
    emulator_process emu_;
    char* text_ = nullptr;
    size_t text_size_ = 0;
    FILE* out_ = nullptr;
    bool opened_ = false;
};

struct split_case {
    int size;
    std::vector<size_t> packet_lengths;  // of the data packets, in order
};

void PrintTo(const split_case& c, std::ostream* os) { *os << c.size << " bytes"; }

class download_split : public testing::TestWithParam<split_case> {};

TEST_P(download_split, packets_carry_at_most_sixty_bytes)
{
    const split_case& c = GetParam();
    device_session s;
    ASSERT_TRUE(s.opened());
    std::vector<uint8_t> data(static_cast<size_t>(c.size));
    for (size_t i = 0; i < data.size(); i++)
        data[i] = static_cast<uint8_t>(i * 7 + 1);
    uint8_t pkt[dwn_command_pkt_size];
    ASSERT_TRUE(dwn_command_pkt(pkt, "rules", true, static_cast<uint32_t>(c.size)));
    EXPECT_EQ(dwn_write_pkt(s.out(), s.port, pkt, dwn_command_pkt_size), dwn_command_pkt_size);
    EXPECT_EQ(dwn_write_file(s.out(), s.port, data.data(), c.size), c.size);
    ASSERT_TRUE(dwn_command_pkt(pkt, "-cestfini-", false, 0));
    EXPECT_EQ(dwn_write_pkt(s.out(), s.port, pkt, dwn_command_pkt_size), dwn_command_pkt_size);
    s.finish();
    EXPECT_EQ(s.printed, "");

    std::vector<size_t> lengths;
    std::string payloads;
    s.walk(lengths, payloads);
    ASSERT_GE(lengths.size(), 2u);
    EXPECT_EQ(lengths.front(), 21u);
    EXPECT_EQ(lengths.back(), 21u);
    EXPECT_EQ(std::vector<size_t>(lengths.begin() + 1, lengths.end() - 1), c.packet_lengths);
    const std::string sent(data.begin(), data.end());
    EXPECT_EQ(payloads.substr(17, sent.size()), sent);
    EXPECT_EQ(s.rules_bin, sent);
}

std::vector<size_t> full_packets(size_t count, size_t last)
{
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

// A rule count beyond the table (the record is only ever written by the
// compiler, but it is a plain 16-bit field) sends the whole table and no
// byte beyond it.
TEST(download_transfer, rule_count_beyond_the_table_sends_the_table)
{
    device_session s;
    ASSERT_TRUE(s.opened());
    station_config cfg = default_config;
    rules_state rules;
    rules.rule_count = rule_limit + 10;
    for (int i = 0; i < rule_limit; i++)
        for (size_t b = 0; b < filter_rule_size; b++)
            rules.rule_table[i].bytes[b] = static_cast<uint8_t>(i + b);
    EXPECT_EQ(dwn_transfer(s.out(), s.port, cfg, rules), 0);
    s.finish();
    EXPECT_EQ(s.printed, "Downloading Configuration succeeded\nDownloading Rules succeeded\n");
    std::string table;
    for (const filter_rule& r : rules.rule_table)
        table.append(reinterpret_cast<const char*>(r.bytes), filter_rule_size);
    EXPECT_EQ(s.rules_bin, table);
    std::vector<size_t> lengths;
    std::string payloads;
    s.walk(lengths, payloads);
    ASSERT_EQ(lengths.size(), 1 + 3 + 1 + 24 + 1u);
    EXPECT_EQ(payloads.substr(178 + 17, 17), std::string("rules\0\0\0\0\0\0\0" "1400\0", 17));
}

}  // namespace
