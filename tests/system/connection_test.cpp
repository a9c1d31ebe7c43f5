// connect, baud, disconnect and serialtest: the real tarnwicket against the
// real tarnwicket-emu on a pseudo-terminal, for what only the real parts can
// show (the line at two rates, the port opening a real device) and a few
// dialogues that prove the real port and the emulator agree with the
// scripted device of tests/console, where every reply and fault is checked.
// Each case compares the whole standard output and every byte the device
// received.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/console_texts.h"
#include "tests/support/emulated_run.h"
#include "tests/support/emulator.h"
#include "tests/support/hex_image.h"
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
    const emulated_run run = run_emulated(c.input, c.emulator_args);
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
                        rate_hint + prompt,
                    garbled(handshake)},
        // Back at 9600 before the end: the echo test's last byte gets no
        // reply, and a program that ended right after it would restore the
        // port's rate before the emulator, which reads the rate of a
        // pseudo-terminal as it reads the bytes, had taken the byte.
        device_case{"baud_change_then_echo_test_at_the_new_rate", {},
                    "connect com1\nbaud 19200\nserialtest 1\nbaud 9600\nx\n",
                    prompt + connected(9600) + prompt + rate_changed(19200) + prompt +
                        ".\nSerial test passed: wrote 63 characters\n" + prompt + rate_changed(9600) + prompt,
                    handshake + "host 19200\n\nserialtest\n" + test_chars() + "\x03" + "host 9600\n\n"},
        // A device left at 38400: a plain connect hears nothing and points
        // at the search, which finds it; moved back to 9600, disconnect says
        // so once (the program's end does not repeat it).
        device_case{"device_at_another_rate_found_by_connect_auto",
                    {"--rate", "38400"},
                    "connect com1\nconnect com1 auto\nbaud 9600\ndisconnect\nx\n",
                    prompt + "Connecting at 9600...\n\n\a\aError: did not receive the Tarnwicket "
                             "prompt!\nExpected: Tarnwicket\nGot: length 0 (0x0):\n" +
                        rate_hint + prompt +
                        "Looking for the Tarnwicket at 9600 4800 19200 38400 57600...\n"
                        "The Tarnwicket answered at 38400\n\aConnected at 38400\n" +
                        version_line + prompt + rate_changed(9600) + prompt + "Disconnected\n" +
                        still_at(9600, 38400) + prompt,
                    // Tried at 9600 twice, 4800 and 19200: noise to the device.
                    garbled(handshake + handshake + handshake + handshake) + handshake + "host 9600\n\n"},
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
        "connect com3 1200\ndisconnect\nbaud 9600\nserialtest 1\nconnect 3x\nconnect Com03,4800\n"
        // Numbers are read whole: none of these is COM1 or a rate.
        "connect 1e1\nconnect com1.0\nconnect 1 9600junk\nconnect 3 19200.7\nconnect 3 abc\n"
        // A quoted port is read to its closing quote.
        "connect \"com3\" 4800\nconnect \"com3 4800\nconnect \"com3\"4800\n"
        // A network address without its scheme gets the form taken.
        "connect 127.0.0.1:2217\nx\n",
        "", {"TARNWICKET_COM3=/nonexistent/tty"});
    const std::string cannot_open =
        cannot_open_text("COM3", "/nonexistent/tty") + "\a\aError: could not open COM port COM3\n";
    const std::string bad_quote = "\a\aError: a quoted com_port must end with a quote before the next argument\n";
    EXPECT_EQ(r.out, expected_startup() + prompt + "\a\aError: missing argument: com_port\n" + prompt +
                         "\a\aError: invalid COM port number (1..20): 21\n" + prompt +
                         "\a\aError: invalid COM port number (1..20): com0\n" + prompt +
                         "\a\aError: invalid COM port number (1..20): comX\n" + prompt +
                         "\a\aError: invalid COM port number (1..20): com99999999999\n" + prompt +
                         "\a\aError: invalid baud rate: 1200\n" + prompt + not_connected + prompt +
                         "\a\aError: must be Connected before changing the Baud!\n" + prompt +
                         not_connected + prompt + "\a\aError: invalid COM port number (1..20): 3x\n" + prompt +
                         "Connecting at 4800...\n" + cannot_open + prompt +
                         "\a\aError: invalid COM port number (1..20): 1e1\n" + prompt +
                         "\a\aError: invalid COM port number (1..20): com1.0\n" + prompt +
                         "\a\aError: invalid baud rate: 9600junk\n" + prompt +
                         "\a\aError: invalid baud rate: 19200.7\n" + prompt +
                         "\a\aError: invalid baud rate: abc\n" + prompt + "Connecting at 4800...\n" +
                         cannot_open + prompt + bad_quote + prompt + bad_quote + prompt +
                         "\a\aError: invalid COM port number (1..20): 127.0.0.1:2217\n"
                         "\tA network port is written rfc2217://127.0.0.1:2217\n" +
                         prompt);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
}

// connect ends as soon as the version reply and the prompt after it are in,
// or once a reply without the prompt has stopped; only a device that says
// nothing gets the whole reply time (2 s and the reply's line time). A
// search of every rate for a silent device ends within the 10 s the manual
// promises.
TEST(connect_time, ends_with_the_reply_and_waits_out_a_silent_device)
{
    const std::string plain = "connect com1\n";
    const std::string plain_started = "Connecting at 9600...\n";
    const std::string search = "connect com1 auto\n";
    const std::string search_started = "Looking for the Tarnwicket at 9600 4800 19200 38400 57600...\n";
    const struct {
        std::vector<std::string> emulator_args;
        const std::string& command;
        const std::string& started;
        std::string outcome;
        double at_least_s, below_s;
    } cases[] = {
        {{}, plain, plain_started, "\aConnected at 9600\n", 0.0, 1.0},
        {{"--no-prompt"}, plain, plain_started, "\aConnected at 9600\n", 0.0, 1.2},
        {{"--silent"}, plain, plain_started, "\n\a\aError: did not receive the Tarnwicket prompt!\n", 2.0, 4.0},
        {{"--silent"}, search, search_started, "\a\aError: the Tarnwicket answered at none of these rates on COM1\n",
         2.5, 10.0},
    };
    for (const auto& c : cases) {
        emulator_process emu(c.emulator_args);
        process_options opt;
        opt.env = tarnwicket_env();
        opt.env.push_back(emu.com_env(1));
        std::string valgrind_log;
        child_process tw(tarnwicket_dialogue_command(valgrind_log), opt);
        tw.send(c.command);
        const size_t at = tw.wait_for(c.started);
        const auto start = std::chrono::steady_clock::now();
        EXPECT_NE(tw.wait_for(c.outcome, at, 20000), std::string::npos)
            << tw.output();
        const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        tw.send("x\n");
        tw.close_input();
        rusage usage {};
        EXPECT_EQ(tw.finish(30000, &usage), 0);
        check_tarnwicket_log(valgrind_log);
        EXPECT_GE(took, c.at_least_s) << tw.output();
        // Under valgrind only the lower bound says something.
        if (valgrind_log.empty()) {
            EXPECT_LT(took, c.below_s) << tw.output();
        }
        // Waiting out a silent device is sleeping, not spinning: a wait
        // that ends early and is taken up again keeps a core busy for all
        // of it (valgrind's and Wine's own start-up would blur this).
        if (valgrind_log.empty() && !wine_lane() && c.at_least_s > 0) {
            const double busy = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                                static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
            EXPECT_LT(busy, took / 4) << "processor time " << busy << " s of " << took << " s";
        }
    }
}

// A device path with a space and a comma, quoted: the whole path is the
// port, for connect and for firmware alike.
TEST(connection_commands, quoted_device_path_with_a_space_and_a_comma)
{
    if (wine_lane())
        GTEST_SKIP() << "device paths are the POSIX build's";
    temp_dir dir;
    emulator_process emu({"--received", dir.file("received.bin")});
    const std::string path = dir.file("my port,1");
    ASSERT_EQ(symlink(emu.port_path().c_str(), path.c_str()), 0);
    const std::string missing = dir.file("no port, here");
    dir.write("fw.hex", make_hex_image(1));
    const process_result r = run_tarnwicket("connect \"" + path + "\" 9600\ndisconnect\nfirmware \"" + missing +
                                                "\" fw.hex\ny\nx\n",
                                            dir.path());
    emu.stop();
    EXPECT_EQ(r.out, expected_startup() + prompt + connected(9600) + prompt + "Disconnected\n" + prompt +
                         "\a\aWARNING! This will alter the Tarnwicket firmware!\nDo you want to continue (n or y)? "
                         "[n]: \a\aError: cannot open COM port " + missing + ": No such file or directory\n"
                         "\a\aError: could not open COM port " + missing + "\n"
                         "Error: Firmware update failed!\n\tTry again!\n" + prompt);
    EXPECT_EQ(read_file_bytes(dir.file("received.bin")), handshake);
}

}  // namespace
