// The operator's interruption reaching each command through the loopback
// port, in-process: the command stops where it waited, closes the port,
// says "Disconnected" once after the one interruption line, sends nothing
// more, and a session reading a script ends with status 130 without running
// the lines after it.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "common/interrupt.h"
#include "tests/support/console_session.h"
#include "tests/support/console_texts.h"
#include "tests/support/firmware_dialogue.h"
#include "tests/support/hex_image.h"
#include "tests/support/process.h"
#include "tests/support/scripted_devices.h"

namespace {

const std::string connect_line = "connect com1 9600\n";

// The second record line of the image the firmware cases upload, as sent.
std::string second_record_sent()
{
    const std::string hex = make_hex_image(4);
    const size_t second = hex.find('\n') + 1;
    return hex.substr(second, hex.find('\n', second) - second) + "\r";
}

struct interrupt_case {
    const char* name;
    bool loader;              // the device is reset into its loader
    std::string input;        // the session's script; "x" ends every one
    int at_read;              // the read the interruption comes in (0: see after_sent)
    std::string after_sent;   // or the first read once the device has these bytes
    std::string tail;         // how the session's output ends
};

void PrintTo(const interrupt_case& c, std::ostream* os) { *os << c.name; }

class interrupted_command : public testing::TestWithParam<interrupt_case> {
protected:
    void TearDown() override { clear_interrupt(); }
};

TEST_P(interrupted_command, stops_closes_the_port_and_ends_the_script)
{
    const interrupt_case& c = GetParam();
    temp_dir dir;
    loopback_port port;
    if (c.loader)
        play_loader(port);
    else
        play_monitor(port);
    port.interrupt_at_read = c.at_read;
    port.interrupt_after_sent = c.after_sent;
    std::string input = c.input;
    const size_t file = input.find("FILE");
    if (file != std::string::npos)
        input.replace(file, 4, dir.write("fw.hex", make_hex_image(4)));

    const console_result r = run_console_on(port, input + "dconfigure\nx\n");
    EXPECT_EQ(r.status, 130);
    ASSERT_GE(r.out.size(), c.tail.size());
    EXPECT_EQ(r.out.substr(r.out.size() - c.tail.size()), c.tail) << r.out;
    EXPECT_EQ(r.out.find(interrupted_line), r.out.rfind(interrupted_line)) << "reported more than once";
    EXPECT_FALSE(port.is_open());
    if (!c.after_sent.empty()) {
        ASSERT_GE(port.received.size(), c.after_sent.size());
        EXPECT_EQ(port.received.substr(port.received.size() - c.after_sent.size()), c.after_sent)
            << "sent after the interruption";
    }
}

INSTANTIATE_TEST_SUITE_P(
    interrupt, interrupted_command,
    testing::Values(
        interrupt_case{"connect_draining_the_line", false, connect_line, 1, "",
                       "Connecting at 9600...\n" + interrupted_line + "Disconnected\n"},
        interrupt_case{"connect_waiting_for_the_version", false, connect_line, 0, "version\n",
                       "Connecting at 9600...\n" + interrupted_line + "Disconnected\n"},
        interrupt_case{"baud_waiting_for_the_prompt_at_the_new_rate", false, connect_line + "baud 19200\n", 0,
                       "host 19200\n\n", "Connecting at 19200...\n" + interrupted_line + "Disconnected\n" +
                           "\a\aWarning: the Tarnwicket may now be at 19200 baud: reach it with connect COM1 19200\n"},
        interrupt_case{"serialtest_waiting_for_an_echo", false, connect_line + "serialtest 1000\n", 0,
                       "serialtest\n@ABCDE", prompt + interrupted_line + "Disconnected\n"},
        // A progress line left open (the dots, the firmware's bar) is ended
        // before the interruption's line.
        interrupt_case{"serialtest_after_a_round", false, connect_line + "serialtest 1000\n", 0,
                       "serialtest\n" + test_chars() + "@AB", ".\n" + interrupted_line + "Disconnected\n"},
        interrupt_case{"firmware_mid_upload", true, "firmware 1 FILE\ny\n\n", 0, second_record_sent(),
                       "=\n" + interrupted_line + "Disconnected\n" + firmware_dialogue::stays_in_loader +
                           firmware_dialogue::failed},
        interrupt_case{"download_waiting_for_an_ack", false, connect_line + "download\ny\ny\n", 7, "",
                       "(yes|no) [no]: " + interrupted_line + "Disconnected\n"},
        interrupt_case{"firmware_after_the_reset", true, "firmware 1 FILE\ny\n\n", 0, "reset\n",
                       interrupted_line + "Disconnected\n" + firmware_dialogue::stays_in_loader +
                           firmware_dialogue::failed}),
    [](const testing::TestParamInfo<interrupt_case>& i) { return i.param.name; });

}  // namespace
