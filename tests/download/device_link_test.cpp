// The packet link over the loopback port: how a buffer is cut into data
// packets, seen in the bytes the device received, and the transfer's table
// bound.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <ostream>
#include <string>
#include <vector>

#include "download/download.h"
#include "tests/support/download_reference.h"
#include "tests/support/loopback_port.h"

namespace {

// An open loopback that ACKs every packet.
class acked_link {
public:
    acked_link()
    {
        port.device = [](const std::string&) { return std::string(1, dwn_ack); };
        EXPECT_EQ(port.open(port_address_of("COM1"), 9600), open_result::opened);
    }

    // Lengths of the packets received, read from their length fields, and
    // their payloads run together.
    void walk(std::vector<size_t>& lengths, std::string& payloads) const
    {
        const std::string& r = port.received;
        size_t at = 0;
        while (at + 2 <= r.size()) {
            const size_t n =
                static_cast<size_t>((static_cast<uint8_t>(r[at]) << 8) | static_cast<uint8_t>(r[at + 1]));
            ASSERT_GE(n, 5u);
            ASSERT_LE(at + n, r.size());
            lengths.push_back(n);
            payloads += r.substr(at + 2, n - 4);
            EXPECT_EQ(r.substr(at, n), packet(r.substr(at + 2, n - 4))) << "packet at " << at;
            at += n;
        }
        EXPECT_EQ(at, r.size());
    }

    loopback_port port;
    const download_timing timing;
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
    acked_link s;
    std::vector<uint8_t> data(static_cast<size_t>(c.size));
    for (size_t i = 0; i < data.size(); i++)
        data[i] = static_cast<uint8_t>(i * 7 + 1);
    EXPECT_EQ(dwn_write_file(s.port, s.timing, data.data(), c.size).fault, packet_fault::none);

    std::vector<size_t> lengths;
    std::string payloads;
    s.walk(lengths, payloads);
    EXPECT_EQ(lengths, c.packet_lengths);
    EXPECT_EQ(payloads, std::string(data.begin(), data.end()));
    EXPECT_EQ(s.port.writes.size(), c.packet_lengths.size());  // one write per packet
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

// The transfer sends the payload it is given, byte for byte: each part
// announced with its size and cut into data packets, and a part with no
// bytes announced with size 0 and no data packet.
TEST(download_transfer, sends_exactly_the_payload)
{
    download_payload payload;
    for (size_t i = 0; i < 178; i++)
        payload.config.push_back(static_cast<uint8_t>(i * 7));
    for (size_t i = 0; i < 1400; i++)
        payload.rules.push_back(static_cast<uint8_t>(i * 3 + 1));
    const std::string config(payload.config.begin(), payload.config.end());
    const std::string rules(payload.rules.begin(), payload.rules.end());
    const std::string conf_command = std::string("conf\0\0\0\0\0\0\0\0" "178\0\0", 17);
    const std::string finish = std::string("-cestfini-\0\0\0\0\0\0\0", 17);
    {
        acked_link s;
        std::vector<download_stage> done;
        EXPECT_TRUE(dwn_transfer(s.port, s.timing, payload, [&](download_stage d) { done.push_back(d); }).ok);
        EXPECT_EQ(done, (std::vector<download_stage>{download_stage::conf_data, download_stage::rules_data}));
        std::vector<size_t> lengths;
        std::string payloads;
        s.walk(lengths, payloads);
        EXPECT_EQ(lengths.size(), 1 + 3 + 1 + 24 + 1u);
        EXPECT_EQ(payloads, conf_command + config + std::string("rules\0\0\0\0\0\0\0" "1400\0", 17) + rules + finish);
    }
    {
        acked_link s;
        payload.rules.clear();
        EXPECT_TRUE(dwn_transfer(s.port, s.timing, payload, [](download_stage) {}).ok);
        std::vector<size_t> lengths;
        std::string payloads;
        s.walk(lengths, payloads);
        EXPECT_EQ(lengths.size(), 1 + 3 + 1 + 1u);
        EXPECT_EQ(payloads, conf_command + config + std::string("rules\0\0\0\0\0\0\0" "0\0\0\0\0", 17) + finish);
    }
}

// NAKs are answered by the same bytes again, up to five sends; the sixth
// never goes.
TEST(download_link, resends_the_same_bytes_on_nak)
{
    acked_link s;
    std::deque<std::string> replies{std::string(1, dwn_nak), std::string(1, dwn_nak), std::string(1, dwn_ack)};
    for (int i = 0; i < 5; i++)
        replies.push_back(std::string(1, dwn_nak));
    s.port.device = nullptr;
    s.port.replies = replies;
    uint8_t pkt[8] = {0, 0, 'a', 'b', 'c', 'd', 0, 0};
    EXPECT_EQ(dwn_write_pkt(s.port, s.timing, pkt, 8).fault, packet_fault::none);
    EXPECT_EQ(dwn_write_pkt(s.port, s.timing, pkt, 8).fault, packet_fault::refused);
    EXPECT_EQ(s.port.writes, std::vector<std::string>(8, packet("abcd")));
}

}  // namespace
