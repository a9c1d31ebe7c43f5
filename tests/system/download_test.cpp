// The download end to end: the real tarnwicket against the real
// tarnwicket-emu on a pseudo-terminal. Every reply and fault of the transfer
// is checked in tests/console against the scripted device; these cases prove
// the real port and the emulator agree with it: a complete transfer whose
// records the device assembled, a NAK answered over the real line, and the
// default record sent after the operator's confirmations. Packets and records
// are built independently of the utility's framing and encoders.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/console_texts.h"
#include "tests/support/emulated_run.h"
#include "tests/support/download_reference.h"
#include "tests/support/transcript.h"

namespace {

const std::string connect_line = "connect com1 9600\n";
// What connect sends before the device is in the download receiver.
const std::string handshake_bytes = handshake + "download\n";

struct transfer_case {
    const char* name;
    std::vector<std::string> faults;  // emulator options
    std::vector<int> sends;           // sends of packets 1.. as the device saw them
};

void PrintTo(const transfer_case& c, std::ostream* os) { *os << c.name; }

class download_device : public testing::TestWithParam<transfer_case> {};

// Fifty rules: 1 conf command, 2-4 configuration data, 5 rules command, 6-29
// rules data, 30 finish. The port is free again after the download, the
// device is back in its monitor, and the same records go a second time.
TEST_P(download_device, assembles_the_compiled_records)
{
    const transfer_case& c = GetParam();
    const reference_rules rules = fifty_rules();
    const emulated_run run = run_emulated(
        "configure station.cfg\nrules filters.txt\n" + connect_line + "download\ndownload\n" + connect_line +
            "download\n",
        c.faults, {{"station.cfg", station_file}, {"filters.txt", rules.file}});
    const std::string conf = configuration_record(rules.implicit_action, rules.count);
    EXPECT_EQ(run.result.out,
              expected_session({station_processed, rules.processed, connected(9600), download_ok, not_connected,
                                connected(9600), download_ok}));
    EXPECT_EQ(run.result.status, 1);
    const std::vector<std::string> packets = transfer_packets(conf, rules.records);
    // The emulator numbers packets per download: a fault hits both.
    const std::string once = handshake_bytes + sent_packets(packets, c.sends);
    EXPECT_EQ(run.received, once + once);
    ASSERT_TRUE(run.saved);
    EXPECT_EQ(run.conf_bin, conf);
    EXPECT_EQ(run.rules_bin, rules.records);
}

std::vector<int> once_but(size_t packet, int sends)
{
    std::vector<int> v(30, 1);
    v[packet - 1] = sends;
    return v;
}

INSTANTIATE_TEST_SUITE_P(download, download_device,
                         testing::Values(transfer_case{"clean_line", {}, {}},
                                         transfer_case{"naks_on_a_rules_packet", {"--nak", "7:3"}, once_but(7, 4)}),
                         [](const testing::TestParamInfo<transfer_case>& i) { return i.param.name; });

TEST(download_device_prompt, default_record_after_both_confirmations)
{
    const emulated_run run = run_emulated(connect_line + "download\nyes\nY\ndownload\n", {});
    EXPECT_EQ(run.result.out,
              expected_session({connected(9600), config_prompt + rules_prompt + download_ok, not_connected}));
    EXPECT_EQ(run.received, handshake_bytes + sent_packets(transfer_packets(default_record(), "")));
    ASSERT_TRUE(run.saved);
    EXPECT_EQ(run.conf_bin, default_record());
    EXPECT_EQ(run.rules_bin, "");
}

}  // namespace
