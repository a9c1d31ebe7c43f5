// connect, baud, disconnect and serialtest in-process against a scripted
// device on the loopback port: every reply and every fault, each case
// checking the whole output, every byte the device received and the opens.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/console_session.h"
#include "tests/support/console_texts.h"
#include "tests/support/scripted_devices.h"
#include "tests/support/transcript.h"

namespace {

// Text the C library gives for EIO; the write-failure cases expect it after the port name, so the
// loopback port's failed writes must report EIO.
const std::string eio = std::strerror(EIO);

// A hex dump as the utility writes one: a column header every ten lines,
// offsets, 16 bytes with a wider gap after the eighth, printable characters.
std::string dump(const std::string& bytes)
{
    // Scratch buffer reused by every snprintf below; each call overwrites it before its text is
    // appended, so nothing carries over from one piece to the next.
    char line[64];
    // The length is shown in decimal and hex, e.g. 200 bytes gives "Got: length 200 (0xc8):". For
    // empty input the loop never runs and this line is the whole dump, as the silent device case
    // expects.
    std::snprintf(line, sizeof line, "Got: length %zu (0x%zx):\n", bytes.size(), bytes.size());
    std::string text = line;
    // One dump line per 16 bytes; the last line holds whatever remains, so 7 bytes still make one
    // full-width line.
    for (size_t at = 0; at < bytes.size(); at += 16) {
        // Offsets 0, 160, 320 and so on each start a block of ten lines. Every block but the first
        // is preceded by a blank line, so 200 bytes make 13 lines with headers before offsets 0
        // and 160.
        if (at % 160 == 0)
            text += std::string(at > 0 ? "\n" : "") +
                    "Dec  Hex |  0  1  2  3  4  5  6  7    8  9  a  b  c  d  e  f | 0123456789abcdef\n";
        // The offset in four-digit decimal and then four-digit hex, e.g. at 16 the line starts "
        // 16 0010| ".
        std::snprintf(line, sizeof line, "%4zu %04zx| ", at, at);
        text += line;
        // Collects the printable column for this line only; it starts empty for each line.
        std::string shown;
        for (size_t i = 0; i < 16; i++) {
            // The extra two spaces before the ninth byte match the wider gap between columns 7 and
            // 8 in the header.
            text += i == 8 ? "  " : "";
            // Positions past the end are padded with three spaces so the closing bar lines up.
            // shown gets no character for them, which leaves the printable column short on the
            // last line.
            if (at + i < bytes.size()) {
                // Going through unsigned char keeps bytes above 0x7f from being sign-extended, so
                // 0x9c prints as "9c".
                const unsigned char c = static_cast<unsigned char>(bytes[at + i]);
                std::snprintf(line, sizeof line, "%02x ", c);
                text += line;
                // Only printable ASCII, 0x20 to 0x7e, is shown as itself; the carriage return and
                // newline of "Hello\r\n" both appear as dots.
                shown += c >= 0x20 && c <= 0x7e ? static_cast<char>(c) : '.';
            } else {
                text += "   ";
            }
        }
        text += "| " + shown + "\n";
    }
    return text;
}

// The refusal the console prints for a version below 2.2. Callers pass the version as the console
// normalizes it, "2.0" for a reply reading "Version 2".
std::string refused_version(const std::string& version)
{
    return "Connecting at 9600...\n\n\a\aError: received Tarnwicket version " + version +
           " but minimal is 2.2!\n";
}

monitor_options with_version(const std::string& text)
{
    monitor_options o;
    // The given text follows the station name between CR LF pairs, and the reply ends in the
    // monitor's prompt, so only the version text differs between the version cases.
    o.version_reply = "\r\nTarnwicket Station " + text + "\r\nTarnwi> ";
    return o;
}

// One scripted dialogue. device prepares the port, input is fed to the console, and the remaining
// fields hold the console's output, the exact bytes the device received and each (port name, baud)
// open in order.
struct line_case {
    const char* label;
    std::function<void(loopback_port&)> device;
    std::string input;
    std::string after_startup;  // the whole output after the start-up text
    std::string received;
    std::vector<std::pair<std::string, int32_t>> opens;
};

// Lets gtest print a failing case by its label instead of by its bytes.
void PrintTo(const line_case& c, std::ostream* os) { *os << c.label; }

class connection_dialogue : public testing::TestWithParam<line_case> {};

TEST_P(connection_dialogue, prints_and_sends_exactly)
{
    const line_case& c = GetParam();
    loopback_port port;
    // The device script must be in place before the console runs, because the console opens and
    // reads the port during the run.
    c.device(port);
    const console_result r = run_console_on(port, c.input);
    EXPECT_EQ(r.out, expected_startup() + c.after_startup);
    // Every case expects status 0, including the ones whose dialogue ends in errors.
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(port.received, c.received);
    EXPECT_EQ(port.opens, c.opens);
}

// Captures the options by value so the returned device outlives the argument; the default options
// give the plain monitor.
auto monitor(monitor_options o = {})
{
    return [o](loopback_port& p) { play_monitor(p, o); };
}

// A monitor with a fault of the port on top.
auto monitor_failing(std::function<void(loopback_port&)> fault, monitor_options o = {})
{
    // play_monitor runs first, so the fault's fields are set on top of the monitor's script.
    return [o, fault](loopback_port& p) {
        play_monitor(p, o);
        fault(p);
    };
}

using opens = std::vector<std::pair<std::string, int32_t>>;
// A single open of COM1 at 9600, what a plain "connect com1" produces with its default rate.
const opens at_9600{{"COM1", 9600}};
// A baud change shows as a second open of COM1, at the new rate.
const opens at_9600_then_19200{{"COM1", 9600}, {"COM1", 19200}};

monitor_options no_prompt()
{
    monitor_options o;
    // With no prompt the device never answers after a rate change. The no_prompt_after_baud_change
    // case turns this into a lost connection at the new rate and a warning naming that rate.
    o.prompt = "";
    return o;
}

monitor_options no_echo()
{
    monitor_options o;
    // Without echo the device returns none of the test characters, so the first one written, '@',
    // goes unanswered.
    o.echo = false;
    return o;
}

monitor_options no_banner()
{
    monitor_options o;
    // Without a banner the serialtest reply is empty and dumped as length 0, and no test character
    // is ever written.
    o.banner = "";
    return o;
}

monitor_options echo_changed(uint8_t from, uint8_t to)
{
    monitor_options o;
    // Maps one echoed byte to another. With 0x40 to 0x41 the first test character '@' comes back
    // as 'A', and the test stops after writing it.
    o.echo_change[from] = to;
    return o;
}

// received is cumulative: the 10-byte handshake (the failed handshake write reports "0 of 10"),
// then "serialtest\n" (11 bytes) and 63 test characters per round. So vanish_after 10 + 11 + 5
// stops the device five characters into the first round, at "@ABCD". fail_read_at counts reads
// from 1: the drain, the version reply's two reads, then the banner or the prompt at the new rate.
// A failure on read 1 comes before the handshake is written, which leaves received empty.
INSTANTIATE_TEST_SUITE_P(
    connection, connection_dialogue,
    testing::Values(
        line_case{"connect_then_disconnect", monitor(), "connect com1\ndisconnect\ndisconnect\nx\n",
                  prompt + connected(9600) + prompt + "Disconnected\n" + prompt + not_connected + prompt,
                  handshake, at_9600},
        line_case{"version_2_1_is_refused", monitor(with_version("Version 2.1")),
                  "connect com1\nserialtest 1\nx\n",
                  prompt + refused_version("2.1") + prompt + not_connected + prompt, handshake, at_9600},
        line_case{"version_2_without_minor_is_refused_as_2_0", monitor(with_version("Version 2")),
                  "connect com1\nx\n", prompt + refused_version("2.0") + prompt, handshake, at_9600},
        // The version line is the device's own, a control character in it
        // shown escaped.
        line_case{"version_3_0_is_accepted", monitor(with_version("Version 3.0")), "connect com1\nx\n",
                  prompt + rate_changed(9600) + "Tarnwicket Station Version 3.0\n" + prompt, handshake, at_9600},
        line_case{"version_3_without_minor_is_accepted", monitor(with_version("Version 3\x1b[2J")),
                  "connect com1\nx\n", prompt + rate_changed(9600) + "Tarnwicket Station Version 3\\x1b[2J\n" + prompt,
                  handshake, at_9600},
        line_case{"reply_without_version", monitor(with_version("Release 2.2")), "connect com1\nx\n",
                  prompt + "Connecting at 9600...\n\n\a\aError: did not receive the Tarnwicket "
                           "version (minimum 2.2)!\n" +
                      prompt,
                  handshake, at_9600},
        line_case{"silent_device", [](loopback_port&) {}, "connect com1\ndisconnect\nx\n",
                  prompt + "Connecting at 9600...\n\n\a\aError: did not receive the Tarnwicket "
                           "prompt!\nExpected: Tarnwicket\nGot: length 0 (0x0):\n" +
                      rate_hint + prompt + not_connected + prompt,
                  handshake, at_9600},
        // NUL bytes never reach the reply; the product name is not there.
        line_case{"reply_of_other_text_is_dumped",
                  [](loopback_port& p) { p.replies = {std::string("Hello\0\r\n", 8)}; }, "connect com1\nx\n",
                  prompt + "Connecting at 9600...\n\n\a\aError: did not receive the Tarnwicket "
                           "prompt!\nExpected: Tarnwicket\n" +
                      dump("Hello\r\n") + rate_hint + prompt,
                  handshake, at_9600},
        line_case{"baud_change_then_echo_test_at_the_new_rate", monitor(),
                  "connect com1\nbaud 19200\nserialtest 1\nx\n",
                  prompt + connected(9600) + prompt + rate_changed(19200) + prompt +
                      ".\nSerial test passed: wrote 63 characters\n" + prompt + still_at(19200, 9600),
                  handshake + "host 19200\n\nserialtest\n" + test_chars() + "\x03", at_9600_then_19200},
        line_case{"no_prompt_after_baud_change", monitor(no_prompt()), "connect com1\nbaud 38400\nbaud 9600\nx\n",
                  prompt + connected(9600) + prompt +
                      "Connecting at 38400...\n\a\aError: did not receive the Tarnwicket prompt!\n"
                      "\a\aWarning: the Tarnwicket may now be at 38400 baud: reach it with connect COM1 38400\n" +
                      prompt +
                      "\a\aError: must be Connected before changing the Baud!\n" + prompt,
                  handshake + "host 38400\n\n", opens{{"COM1", 9600}, {"COM1", 38400}}},
        line_case{"invalid_words_leave_the_connection", monitor(),
                  "connect com1\nbaud 1200\nbaud\nbaud 19200.7\nbaud 9600junk\nconnect com1\nserialtest\n"
                  "serialtest 0\nserialtest -3\nserialtest abc\nserialtest 1.5\nserialtest 1e1\nserialtest 1\nx\n",
                  // A word that holds no whole number is shown as typed.
                  prompt + connected(9600) + prompt + "\a\aError: invalid baud rate: 1200\n" + prompt +
                      "\a\aError: missing argument: baud\n" + prompt +
                      "\a\aError: invalid baud rate: 19200.7\n" + prompt +
                      "\a\aError: invalid baud rate: 9600junk\n" + prompt + "\a\aError: already Connected!\n" +
                      prompt + "\a\aError: missing argument: iteration\n" + prompt +
                      "\a\aError: Invalid iteration count: 0\n" + prompt +
                      "\a\aError: Invalid iteration count: -3\n" + prompt +
                      "\a\aError: Invalid iteration count: abc\n" + prompt +
                      "\a\aError: Invalid iteration count: 1.5\n" + prompt +
                      "\a\aError: Invalid iteration count: 1e1\n" + prompt + "." +
                      "\nSerial test passed: wrote 63 characters\n" + prompt,
                  handshake + "serialtest\n" + test_chars() + "\x03", at_9600},
        line_case{"serialtest_passes", monitor(), "connect com1\nserialtest 2\ndisconnect\nx\n",
                  prompt + connected(9600) + prompt + "..\nSerial test passed: wrote 126 characters\n" + prompt +
                      "Disconnected\n" + prompt,
                  handshake + "serialtest\n" + test_chars(2) + "\x03", at_9600},
        line_case{"serialtest_mismatch_ends_the_connection", monitor(echo_changed(0x40, 0x41)),
                  "connect com1\nserialtest 1\nserialtest 1\nx\n",
                  prompt + connected(9600) + prompt +
                      "\n\a\aError: serialtest mismatch character 0x40, got 0x41\n" + prompt + not_connected +
                      prompt,
                  handshake + "serialtest\n@", at_9600},
        line_case{"serialtest_mismatch_shows_high_bytes_unsigned", monitor(echo_changed(0x45, 0x9c)),
                  "connect com1\nserialtest 1\nx\n",
                  prompt + connected(9600) + prompt +
                      "\n\a\aError: serialtest mismatch character 0x45, got 0x9c\n" + prompt,
                  handshake + "serialtest\n@ABCDE", at_9600},
        line_case{"serialtest_without_echo", monitor(no_echo()), "connect com1\nserialtest 1\nx\n",
                  prompt + connected(9600) + prompt +
                      "\n\a\aError: did not receive the serialtest response on port COM1!\n" + prompt,
                  handshake + "serialtest\n@", at_9600},
        line_case{"serialtest_without_banner", monitor(no_banner()), "connect com1\nserialtest 1\ndisconnect\nx\n",
                  prompt + connected(9600) + prompt +
                      "\n\a\aError: did not receive the serialtest response!\nGot: length 0 (0x0):\n" +
                      prompt + not_connected + prompt,
                  handshake + "serialtest\n", at_9600},
        // A device that never stops talking: the drain gives up at its limit,
        // and the reply that follows is chatter, not a version.
        line_case{"chatter_cannot_hold_the_prompt", [](loopback_port& p) { p.chatter = "zz"; },
                  "connect com1\nx\n",
                  prompt + "Connecting at 9600...\n\n\a\aError: did not receive the Tarnwicket prompt!\n"
                           "Expected: Tarnwicket\n" +
                      dump(std::string(200, 'z')) + rate_hint + prompt,
                  handshake, at_9600},

        // ----- the port fails under the dialogue: reason, Disconnected, prompt
        line_case{"read_fails_while_draining", monitor_failing([](loopback_port& p) { p.fail_read_at = 1; }),
                  "connect com1\ndisconnect\nx\n",
                  prompt + "Connecting at 9600...\n" + read_lost + "Disconnected\n" + prompt + not_connected +
                      prompt,
                  "", at_9600},
        line_case{"read_fails_awaiting_the_version",
                  monitor_failing([](loopback_port& p) { p.fail_read_at = 2; }), "connect com1\nx\n",
                  prompt + "Connecting at 9600...\n" + read_lost + "Disconnected\n" + prompt, handshake,
                  at_9600},
        line_case{"read_fails_awaiting_the_prompt_at_the_new_rate",
                  monitor_failing([](loopback_port& p) { p.fail_read_at = 4; }),
                  "connect com1\nbaud 19200\nserialtest 1\nx\n",
                  prompt + connected(9600) + prompt + "Connecting at 19200...\n" + read_lost + "Disconnected\n" +
                      "\a\aWarning: the Tarnwicket may now be at 19200 baud: reach it with connect COM1 19200\n" + prompt + not_connected + prompt,
                  handshake + "host 19200\n\n", at_9600_then_19200},
        line_case{"read_fails_awaiting_the_banner", monitor_failing([](loopback_port& p) { p.fail_read_at = 4; }),
                  "connect com1\nserialtest 1\nx\n",
                  prompt + connected(9600) + prompt + read_lost + "Disconnected\n" + prompt,
                  handshake + "serialtest\n", at_9600},
        line_case{"device_vanishes_during_the_echo_test",
                  monitor_failing([](loopback_port& p) { p.vanish_after = 10 + 11 + 5; }),
                  "connect com1\nserialtest 1\nserialtest 1\nx\n",
                  prompt + connected(9600) + prompt + read_lost + "Disconnected\n" + prompt + not_connected +
                      prompt,
                  handshake + "serialtest\n@ABCD", at_9600},
        // After a round's dot the line is open: the error starts below it.
        line_case{"device_vanishes_after_a_round_of_the_echo_test",
                  monitor_failing([](loopback_port& p) { p.vanish_after = 10 + 11 + 63 + 5; }),
                  "connect com1\nserialtest 2\nx\n",
                  prompt + connected(9600) + prompt + ".\n" + read_lost + "Disconnected\n" + prompt,
                  handshake + "serialtest\n" + test_chars() + "@ABCD", at_9600},
        line_case{"write_of_the_handshake_fails", monitor_failing([](loopback_port& p) { p.fail_write_at = 1; }),
                  "connect com1\nx\n",
                  prompt + "Connecting at 9600...\n\a\aError: wrote 0 of 10, got error on port COM1: " + eio +
                      "\n\n\a\aError: wrote interrupt character and version command, got error on port COM1\n" +
                      prompt,
                  "", at_9600},
        line_case{"write_of_the_rate_command_fails",
                  monitor_failing([](loopback_port& p) { p.fail_write_at = 2; }), "connect com1\nbaud 19200\nx\n",
                  prompt + connected(9600) + prompt + "\a\aError: wrote 0 of 11, got error on port COM1: " + eio +
                      "\n\a\aError: wrote Host Baud command, got error on port COM1\n" + prompt,
                  handshake, at_9600},
        line_case{"write_of_a_test_character_fails",
                  monitor_failing([](loopback_port& p) { p.fail_write_at = 4; }), "connect com1\nserialtest 1\nx\n",
                  prompt + connected(9600) + prompt + "\a\aError: wrote 0 of 1, got error on port COM1: " + eio +
                      "\n\n\a\aError: wrote serialtest count 1 value 0x41, got error on port COM1\n" + prompt,
                  handshake + "serialtest\n@", at_9600},
        line_case{"port_cannot_be_opened", [](loopback_port& p) { p.open_results = {open_result::cannot_open}; },
                  "connect com1\nx\n",
                  prompt + "Connecting at 9600...\n\a\aError: cannot open COM port COM1 (loopback): " +
                      std::strerror(ENOENT) + "\n\a\aError: could not open COM port COM1\n" + prompt,
                  "", opens{}}),
    [](const testing::TestParamInfo<line_case>& p) { return std::string(p.param.label); });

// The real waits stand in the program's timing tables: the handshake asks
// for them, each read by its own entry.
TEST(connection_timing, reads_wait_as_the_table_says)
{
    loopback_port port;
    play_monitor(port);
    auto prog = loopback_program(port);
    // Assigning a default program_timing replaces whatever timing loopback_program set, so the
    // recorded waits are the table's own values.
    prog->timing = program_timing{};
    run_console_on(*prog, port, "connect com1\nserialtest 1\nx\n");
    // The version reply's first byte waits as long as the whole reply's read
    // would have (2000 ms, and 199 more characters at 1 ms), the rest until
    // the line has been quiet for 100 ms.
    std::vector<int> expected{100, 2000 + 199, 100, 1000};
    // After the banner's 1000 ms wait comes one 1000 ms wait per echoed test character, 63 for a
    // single round.
    expected.insert(expected.end(), 63, 1000);
    // read_waits holds each read's wait in order, so a missing, extra or reordered read fails
    // here.
    EXPECT_EQ(port.read_waits, expected);
}

// A session keeps its port while it serves the same address (a network
// port keeps its connection); COM1 mapped elsewhere since is another port.
TEST(connection_port, a_com_port_mapped_elsewhere_is_opened_there)
{
    // Two scripted devices at distinct addresses, each playing a monitor so that either one can
    // complete the handshake.
    loopback_port first;
    loopback_port second;
    play_monitor(first);
    play_monitor(second);
    // One session serves both connects, so a kept port would show up as a second open missing from
    // the second device.
    device_session device(system_port);
    // Only the connect part of the short timing is needed here.
    const connect_timing timing = short_timing().connect;
    for (loopback_port* port : {&first, &second}) {
        // Overwrite is 1, so the second pass replaces the first port's mapping for COM1.
        setenv("TARNWICKET_COM1", port->address().c_str(), 1);
        EXPECT_TRUE(device.connect(port_address_of("COM1"), 9600, timing).ok());
        // The session is closed before the next connect, so each connect starts from a closed
        // port.
        device.close();
    }
    // Removed so the mapping does not reach later tests in the same process.
    unsetenv("TARNWICKET_COM1");
    // Each port is opened exactly once: the second connect went to the newly mapped address
    // instead of reusing the first port.
    EXPECT_EQ(first.opens.size(), 1u);
    EXPECT_EQ(second.opens.size(), 1u);
}

}  // namespace
