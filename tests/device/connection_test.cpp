// connect, baud, disconnect and serialtest: the real tarnwicket against the
// real tarnwicket-emu on a pseudo-terminal, for what only the real parts can
// show (the line at two rates, the port opening a real device) and a few
// dialogues that prove the real port and the emulator agree with the
// scripted device of tests/console, where every reply and fault is checked.
// Each case compares the whole standard output and every byte the device
// received.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "tests/support/console_texts.h"
#include "tests/support/device_session.h"
#include "tests/support/transcript.h"
#include "tests/support/wine.h"

namespace {

// What the device hears of bytes sent at another rate than its own, as the
// emulator documents it: every byte turned into one with its top bit set.
std::string garbled(const std::string& sent)
{
    std::string out;
    for (unsigned char b : sent)
        out += static_cast<char>(0x80 | (~b & 0x7F));
    return out;
}

struct device_case {
    const char* label;
    std::vector<std::string> emulator_args;
    std::string input;
    std::string after_startup;  // the whole output after the start-up text
    std::string received;
};

void PrintTo(const device_case& c, std::ostream* os) { *os << c.label; }

class device_dialogue : public testing::TestWithParam<device_case> {};

TEST_P(device_dialogue, prints_and_sends_exactly)
{
    const device_case& c = GetParam();
    const device_session run = run_device_session(c.input, c.emulator_args);
    EXPECT_EQ(run.result.out, expected_startup() + c.after_startup);
    EXPECT_EQ(run.result.err, "");
    EXPECT_EQ(run.result.status, 0);
    EXPECT_EQ(run.received, c.received);
}

INSTANTIATE_TEST_SUITE_P(
    connection, device_dialogue,
    testing::Values(
        device_case{"connect_then_disconnect", {}, "connect com1\ndisconnect\ndisconnect\nx\n",
                    prompt + connected(9600) + prompt + "Disconnected\n" + prompt + not_connected +
                        prompt,
                    handshake},
        device_case{"connect_at_a_chosen_rate",
                    {},
                    "connect 1 19200\nx\n",
                    // The device listens at 9600: what the host sends at 19200
                    // arrives as noise, and no reply makes sense.
                    prompt + "Connecting at 19200...\n\n\a\aError: did not receive the Tarnwicket "
                             "prompt!\nExpected: Tarnwicket\nGot: length 0 (0x0):\n" +
                        prompt,
                    garbled(handshake)},
        device_case{"baud_change_then_echo_test_at_the_new_rate", {},
                    "connect com1\nbaud 19200\nserialtest 1\nx\n",
                    prompt + connected(9600) + prompt + connected(19200) + prompt +
                        ".\nSerial test passed: wrote 63 characters\n" + prompt,
                    handshake + "host 19200\n\nserialtest\n" + test_chars() + "\x03"},
        device_case{"serialtest_mismatch_ends_the_connection", {"--echo-change", "40=41"},
                    "connect com1\nserialtest 1\nserialtest 1\nx\n",
                    prompt + connected(9600) + prompt +
                        "\n\a\aError: serialtest mismatch character 0x40, got 0x41\n" + prompt +
                        not_connected + prompt,
                    handshake + "serialtest\n@"}),
    [](const testing::TestParamInfo<device_case>& p) { return std::string(p.param.label); });

// Without a device behind the port: every argument check, and a port that
// cannot be opened.
TEST(connection_commands, refuse_before_touching_a_device)
{
    const process_result r = run_tarnwicket(
        "connect\nconnect 21\nconnect com0\nconnect comX\nconnect com99999999999\n"
        "connect com3 1200\ndisconnect\nbaud 9600\nserialtest 1\nconnect 3x\nconnect Com03,4800\nx\n",
        "", {"TARNWICKET_COM3=/nonexistent/tty"});
    const std::string cannot_open =
        cannot_open_text("COM3", "/nonexistent/tty") + "\a\aError: could not open COM port COM3\n";
    EXPECT_EQ(r.out, expected_startup() + prompt + "\a\aError: missing argument: com_port\n" + prompt +
                         "\a\aError: invalid COM port number (1..20): 21\n" + prompt +
                         "\a\aError: invalid COM port number (1..20): com0\n" + prompt +
                         "\a\aError: invalid COM port number (1..20): comX\n" + prompt +
                         "\a\aError: invalid COM port number (1..20): com99999999999\n" + prompt +
                         "\a\aError: invalid baud rate: 1200\n" + prompt + not_connected + prompt +
                         "\a\aError: must be Connected before changing the Baud!\n" + prompt +
                         not_connected + prompt + "Connecting at 9600...\n" + cannot_open + prompt +
                         "Connecting at 4800...\n" + cannot_open + prompt);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
}

}  // namespace
