// The download command in-process against a scripted monitor and receiver on
// the loopback port: complete transfers, every reply other than a plain ACK,
// the operator's confirmations, and the port failing under the transfer. Each
// case checks the whole output and every byte the device received against
// packets and records built independently of the utility's encoders.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/console_session.h"
#include "tests/support/console_texts.h"
#include "tests/support/download_reference.h"
#include "tests/support/process.h"
#include "tests/support/scripted_devices.h"
#include "tests/support/transcript.h"

namespace {

// The rate is given explicitly, and every reconnect in these cases uses the same line.
const std::string connect_line = "connect com1 9600\n";
// The download command as the device receives it, 9 bytes, the count the refused-command case
// reports.
const std::string download_bytes = "download\n";
// ACK 0x06 and NAK 0x15 are the single-byte replies the scripted receiver gives to each packet.
const std::string ack(1, 0x06);
const std::string nak(1, 0x15);
// The text the C library gives for EIO, which the write-failure messages quote.
const std::string eio = std::strerror(EIO);

const std::string aborted = "\a\aDownload Aborted!\n";
// Printed once the configuration part has gone through, ahead of any rules error.
const std::string conf_ok = "Downloading Configuration succeeded\n";

// The configuration and rules files of a case, and the commands that
// compile them.
struct compiled_files {
    // The files live in this folder as long as the object does, so the object must outlive the
    // console run that reads them.
    temp_dir dir;
    std::string commands;
    explicit compiled_files(const reference_rules& rules)
    {
        // dir.write gives back the path used in each command. The configuration is always
        // station_file; only the rules vary between cases.
        commands = "configure " + dir.write("station.cfg", station_file) + "\nrules " +
                   dir.write("filters.txt", rules.file) + "\n";
    }
};

// ACK to packets 1 .. packet - 1, then `replies` to the sends of `packet`.
std::deque<std::string> at_packet(int packet, std::vector<std::string> replies)
{
    // Packets count from 1: at_packet(3, five NAKs) gives ACK, ACK, then the five NAKs, while
    // packet 1 gives the replies alone.
    std::deque<std::string> all(static_cast<size_t>(packet - 1), ack);
    all.insert(all.end(), replies.begin(), replies.end());
    return all;
}

// --- Complete transfers --------------------------------------------------------

struct full_case {
    const char* name;
    reference_rules (*rules)();
};

void PrintTo(const full_case& c, std::ostream* os) { *os << c.name; }

class download_full : public testing::TestWithParam<full_case> {};

TEST_P(download_full, device_receives_the_compiled_records)
{
    // rules is a function pointer, called per test so each case builds its own reference rules.
    const reference_rules rules = GetParam().rules();
    compiled_files files(rules);
    loopback_port port;
    play_monitor(port);
    const console_result r =
        run_console_on(port, files.commands + connect_line + "download\ndownload\n" + connect_line + "download\n");
    EXPECT_EQ(r.out, expected_session({station_processed, rules.processed, connected(9600), download_ok, not_connected,
                                       connected(9600), download_ok}));
    // Every download case expects status 1, whether or not the transfer completes.
    EXPECT_EQ(r.status, 1);
    // One session's bytes: the handshake, the download command and each packet sent once. The
    // second download adds nothing, so the device sees exactly this twice.
    const std::string once =
        handshake + download_bytes +
        sent_packets(transfer_packets(configuration_record(rules.implicit_action, rules.count), rules.records));
    EXPECT_EQ(port.received, once + once);
}

// The three rule sets cover an empty rules file, one rule and fifty rules, each compiled and sent
// twice.
INSTANTIATE_TEST_SUITE_P(download, download_full,
                         testing::Values(full_case{"no_rules", no_rules}, full_case{"one_rule", one_rule},
                                         full_case{"fifty_rules", fifty_rules}),
                         [](const testing::TestParamInfo<full_case>& i) { return i.param.name; });

// A shape far from the station is named when the rules meet the station and
// again before the transfer; without --strict the download goes on.
TEST(download_far_shapes, are_named_before_the_transfer)
{
    temp_dir dir;
    // A single rule whose circle lies far from the station.
    const std::string rules_path = dir.write("far.rules", "pass circle 10, 45.5d, 122.75d\n");
    const std::string commands = "configure " + dir.write("station.cfg", station_file) + "\nrules " + rules_path + "\n";
    loopback_port port;
    play_monitor(port);
    const console_result r = run_console_on(port, commands + connect_line + "download\n");
    const std::string far = "\a\aWarning: " + rules_path + "[1]: circle is ";
    // The first warning, printed by the rules command.
    const size_t at_rules = r.out.find(far);
    ASSERT_NE(at_rules, std::string::npos) << r.out;
    // This finds the warning right after a console prompt, printed by download. If the first
    // warning also followed a prompt, this match would sit nine characters before it, so the check
    // below passes only with two distinct warnings.
    const size_t before_download = r.out.find("Command> " + far);
    ASSERT_NE(before_download, std::string::npos) << r.out;
    EXPECT_LT(at_rules, before_download);
    // The transfer still completes after the warning, because --strict was not given.
    EXPECT_NE(r.out.find(download_ok, before_download), std::string::npos) << r.out;
    // The download command reached the device.
    EXPECT_NE(port.received.find(download_bytes), std::string::npos);
}

// --- Device replies other than a plain ACK, and the port failing ------------------
//
// With one rule the packets are numbered 1 conf command, 2-4 configuration
// data, 5 rules command, 6 rules data, 7 finish.

struct fault_case {
    const char* name;
    std::function<void(loopback_port&)> fault;  // on top of the monitor
    std::vector<int> sends;                     // sends of packets 1.. as the device saw them
    std::string download_output;                // what the download command prints
};

void PrintTo(const fault_case& c, std::ostream* os) { *os << c.name; }

class download_fault : public testing::TestWithParam<fault_case> {};

TEST_P(download_fault, reports_and_disconnects)
{
    const fault_case& c = GetParam();
    const reference_rules rules = one_rule();
    compiled_files files(rules);
    loopback_port port;
    play_monitor(port);
    // Cases built with replies play the monitor again with their own packet replies; the port
    // faults set fields on top of the plain monitor.
    c.fault(port);
    const console_result r = run_console_on(port, files.commands + connect_line + "download\n");
    EXPECT_EQ(r.out, expected_session({station_processed, rules.processed, connected(9600), c.download_output}));
    // Status 1 here too, whatever the fault.
    EXPECT_EQ(r.status, 1);
    const std::string conf = configuration_record(rules.implicit_action, rules.count);
    EXPECT_EQ(port.received,
              handshake + download_bytes + sent_packets(transfer_packets(conf, rules.records), c.sends));
    // Every case, including the ones that complete, leaves the port closed.
    EXPECT_FALSE(port.is_open());
}

auto replies(int packet, std::vector<std::string> on_it)
{
    // Every packet before packet is ACKed. As the NAK-then-ACK cases show, packets after on_it is
    // used up are still answered.
    return [packet, on_it](loopback_port& p) {
        monitor_options o;
        o.packet_replies = at_packet(packet, on_it);
        play_monitor(p, o);
    };
}

// A reply repeated n times, such as the five NAKs that use up a packet's sends.
std::vector<std::string> times(int n, const std::string& reply) { return std::vector<std::string>(n, reply); }

// An empty reply is silence and reads as "0". Writes count from 1, with the handshake and the
// download command one write each, so fail_write_at 4 hits the first 64-byte data packet after
// packet 1. Reads count the drain, the version's two reads and then the discard read, so
// fail_read_at 4 stops the transfer before any packet. For vanish_after the handshake is 10 bytes,
// the command 9, the configuration command 21 and each data packet 64, the last one 62, and the
// rules command 21. A NAK storm of four NAKs and an ACK on packet 2, then four NAKs on packet 3,
// gives five sends to each.
INSTANTIATE_TEST_SUITE_P(
    download, download_fault,
    testing::Values(
        fault_case{"conf_nak_then_ack", replies(1, {nak}), {2, 1, 1, 1, 1, 1, 1}, download_ok},
        fault_case{"conf_five_naks", replies(3, times(5, nak)), {1, 1, 5},
                   "\a\aError: writing data pkt: -6\n"
                   "\a\aError: writing Configuration file failed: -3\n"
                   "\a\aError: Download failed: -2\nDisconnected\n"},
        fault_case{"conf_no_reply", replies(1, {""}), {1},
                   "\a\aError: reading ack or nak: 0\n"
                   "\a\aError: writing Configuration command failed: -4\n"
                   "\a\aError: Download failed: -1\nDisconnected\n"},
        fault_case{"conf_wrong_reply", replies(4, {"\xFF"}), {1, 1, 1, 1},
                   "\a\aError: reading ack or nak: got 0xff\n"
                   "\a\aError: writing data pkt: -5\n"
                   "\a\aError: writing Configuration file failed: -3\n"
                   "\a\aError: Download failed: -2\nDisconnected\n"},
        fault_case{"rules_nak_then_ack", replies(6, {nak}), {1, 1, 1, 1, 1, 2, 1}, download_ok},
        fault_case{"rules_five_naks", replies(5, times(5, nak)), {1, 1, 1, 1, 5},
                   conf_ok + "\a\aError: writing Rules command failed: -6\n"
                             "\a\aError: Download failed: -3\nDisconnected\n"},
        fault_case{"rules_no_reply", replies(6, {""}), {1, 1, 1, 1, 1, 1},
                   conf_ok + "\a\aError: reading ack or nak: 0\n"
                             "\a\aError: writing data pkt: -4\n"
                             "\a\aError: writing Rules file failed: -3\n"
                             "\a\aError: Download failed: -4\nDisconnected\n"},
        fault_case{"rules_wrong_reply", replies(5, {"A"}), {1, 1, 1, 1, 1},
                   conf_ok + "\a\aError: reading ack or nak: got 0x41\n"
                             "\a\aError: writing Rules command failed: -5\n"
                             "\a\aError: Download failed: -3\nDisconnected\n"},
        fault_case{"finish_nak_nak_then_ack", replies(7, {nak, nak}), {1, 1, 1, 1, 1, 1, 3}, download_ok},
        fault_case{"finish_five_naks", replies(7, times(5, nak)), {1, 1, 1, 1, 1, 1, 5},
                   download_succeeded + "\a\aError: error writing finish pkt: -6\n"
                               "\a\aError: Download failed: -5\nDisconnected\n"},
        fault_case{"finish_no_reply", replies(7, {""}), {1, 1, 1, 1, 1, 1, 1},
                   download_succeeded + "\a\aError: reading ack or nak: 0\n"
                               "\a\aError: error writing finish pkt: -4\n"
                               "\a\aError: Download failed: -5\nDisconnected\n"},
        fault_case{"finish_wrong_reply", replies(7, {"\x05"}), {1, 1, 1, 1, 1, 1, 1},
                   download_succeeded + "\a\aError: reading ack or nak: got 0x05\n"
                               "\a\aError: error writing finish pkt: -5\n"
                               "\a\aError: Download failed: -5\nDisconnected\n"},
        // A NAK after NAKs on earlier packets: the five sends are per packet.
        fault_case{"nak_storm_spread_over_packets", replies(2, {nak, nak, nak, nak, ack, nak, nak, nak, nak}),
                   {1, 5, 5, 1, 1, 1, 1}, download_ok},
        // The port fails under the transfer: the reason, Disconnected.
        fault_case{"read_fails_on_the_discard_read", [](loopback_port& p) { p.fail_read_at = 4; }, {0},
                   read_lost + "Disconnected\n"},
        fault_case{"device_vanishes_mid_configuration",
                   [](loopback_port& p) { p.vanish_after = 10 + 9 + 21 + 64; }, {1, 1},
                   read_lost + "Disconnected\n"},
        fault_case{"device_vanishes_mid_rules",
                   [](loopback_port& p) { p.vanish_after = 10 + 9 + 21 + 64 * 2 + 62 + 21 + 32; },
                   {1, 1, 1, 1, 1, 1}, conf_ok + read_lost + "Disconnected\n"},
        fault_case{"write_fails_mid_configuration", [](loopback_port& p) { p.fail_write_at = 4; }, {1},
                   "\a\aError: wrote 0 of 64, got error on port COM1: " + eio +
                       "\n\a\aError: writing pkt\n"
                       "\a\aError: writing data pkt: -3\n"
                       "\a\aError: writing Configuration file failed: -3\n"
                       "\a\aError: Download failed: -2\nDisconnected\n"}),
    [](const testing::TestParamInfo<fault_case>& i) { return i.param.name; });

// A download command the port refused leaves no dead connection behind:
// the next connect opens the port again instead of "already Connected".
TEST(download_fault, refused_command_disconnects)
{
    // Write 1 is the handshake, so write 2 is the 9-byte download command.
    const reference_rules rules = one_rule();
    compiled_files files(rules);
    loopback_port port;
    play_monitor(port);
    port.fail_write_at = 2;
    const console_result r = run_console_on(port, files.commands + connect_line + "download\n" + connect_line);
    EXPECT_EQ(r.out, expected_session({station_processed, rules.processed, connected(9600),
                                       "\a\aError: wrote 0 of 9, got error on port COM1: " + eio +
                                           "\n\a\aError: wrote Download command, got error on port COM1\n"
                                           "Disconnected\n",
                                       connected(9600)}));
    // The download command never arrives, and the second handshake shows the reconnect opened the
    // port again.
    EXPECT_EQ(port.received, handshake + handshake);
}

// A device lost mid-transfer costs the operator nothing compiled: once it is
// back, connect and download send the same records.
TEST(download_port_lost, session_keeps_the_compiled_records)
{
    const reference_rules rules = fifty_rules();
    compiled_files files(rules);
    loopback_port port;
    play_monitor(port);
    // Handshake 10, command 9, configuration command 21 and two 64-byte data packets: the device
    // vanishes right after packets[0] to packets[2].
    port.vanish_after = 10 + 9 + 21 + 64 * 2;
    const console_result r = run_console_on(
        port, files.commands + connect_line + "download\ndownload\n" + connect_line + "download\n");
    EXPECT_EQ(r.out, expected_session({station_processed, rules.processed, connected(9600),
                                       read_lost + "Disconnected\n", not_connected, connected(9600), download_ok}));
    const std::vector<std::string> packets =
        transfer_packets(configuration_record(rules.implicit_action, rules.count), rules.records);
    // The lost transfer leaves exactly its first three packets, and the retry resends every packet
    // from the start.
    EXPECT_EQ(port.received, handshake + download_bytes + packets[0] + packets[1] + packets[2] + handshake + download_bytes +
                                 sent_packets(packets));
}

TEST(download_timing, reads_wait_as_the_table_says)
{
    loopback_port port;
    play_monitor(port);
    auto prog = loopback_program(port);
    prog->timing = program_timing{};
    // No configure or rules came first, so the download asks both questions, and the two y lines
    // answer them.
    run_console_on(*prog, port, connect_line + "download\ny\ny\n");
    // Drain, the version reply's two reads, the discard read, then one ACK
    // wait per packet: the default record in 3 packets, no rules, and the
    // three commands.
    std::vector<int> expected{100, 2000 + 199, 100, 10};
    // The three default-record packets plus the configuration, rules and finish commands make six
    // ACK waits of 5000 ms.
    expected.insert(expected.end(), 6, 5000);
    EXPECT_EQ(port.read_waits, expected);
}

// --- The operator's confirmations ----------------------------------------------

struct prompt_case {
    const char* name;
    std::string input;
    std::vector<std::string> outputs;  // what each command printed
    bool downloads;                    // the default record and no rules went
};

void PrintTo(const prompt_case& c, std::ostream* os) { *os << c.name; }

class download_prompt : public testing::TestWithParam<prompt_case> {};

TEST_P(download_prompt, answers)
{
    const prompt_case& c = GetParam();
    temp_dir dir;
    std::string input = c.input;
    // Each file name in the input is swapped for its written path, first occurrence only.
    // missing.cfg and missing.rules are not in the list and stay names that cannot be opened.
    for (const auto& file : {std::make_pair(std::string("station.cfg"), station_file),
                             std::make_pair(std::string("faulty.cfg"), std::string("ssid 99\n")),
                             std::make_pair(std::string("faulty.rules"), std::string("pass frob\n"))}) {
        const size_t at = input.find(file.first);
        // A file is written only when the input names it.
        if (at != std::string::npos)
            input.replace(at, file.first.size(), dir.write(file.first, file.second));
    }
    loopback_port port;
    play_monitor(port);
    const console_result r = run_console_on(port, input);
    // A rules diagnostic names its file as given: the temporary folder is
    // left out of the comparison.
    std::string out = r.out;
    const std::string folder = dir.path() + "/";
    // find restarts from the front after each erase, because erasing shifts what follows.
    for (size_t at = out.find(folder); at != std::string::npos; at = out.find(folder))
        out.erase(at, folder.size());
    EXPECT_EQ(out, expected_session(c.outputs));
    EXPECT_EQ(r.status, 1);
    // Taken from the original input: whether the handshake went out at all.
    const bool connects = c.input.find(connect_line) != std::string::npos;
    if (c.downloads)
        EXPECT_EQ(port.received, handshake + download_bytes + sent_packets(transfer_packets(default_record(), "")));
    else  // an aborted download sends nothing beyond the handshake
        EXPECT_EQ(port.received, connects ? handshake : "");
}

// "no", "n", an empty answer and the end of input all abort, while "yes" and "Y" accept. When
// input ends, the console itself ends the prompt line before the abort. A download without a
// connection prints only not_connected and sends nothing.
INSTANTIATE_TEST_SUITE_P(
    download, download_prompt,
    testing::Values(
        prompt_case{"not_connected", "download\n", {not_connected}, false},
        prompt_case{"configuration_no", connect_line + "download\nno\ndisconnect\n",
                    {connected(9600), config_prompt + aborted, "Disconnected\n"}, false},
        prompt_case{"configuration_empty_answer", connect_line + "download\n\ndisconnect\n",
                    {connected(9600), config_prompt + aborted, "Disconnected\n"}, false},
        prompt_case{"configuration_end_of_input", connect_line + "download\n",
                    {connected(9600), config_prompt + "\n" + aborted}, false},
        prompt_case{"rules_no", "configure station.cfg\n" + connect_line + "download\nn\ndisconnect\n",
                    {station_processed, connected(9600), rules_prompt + aborted, "Disconnected\n"}, false},
        // A configure that fails after one that succeeded leaves a
        // half-compiled record: download asks, and says why.
        prompt_case{"configuration_failed_since",
                    "configure station.cfg\nconfigure faulty.cfg\n" + connect_line + "download\nno\ndisconnect\n",
                    {station_processed,
                     "\a\aError: line 1: invalid SSID argument range [0..15]: 99: ssid 99\n"
                     "\a\aError: Configuration processing failed\n",
                     connected(9600),
                     "\a\aWarning: the last Configuration file failed to compile!\n"
                     "Do you want to download the Configuration as dconfigure shows it? (yes|no) [no]: " +
                         aborted,
                     "Disconnected\n"},
                    false},
        // Whatever way the last compile failed, the question says it, and
        // the default (an empty answer) sends nothing.
        prompt_case{"configuration_file_unread", "configure missing.cfg\n" + connect_line + "download\n\ndisconnect\n",
                    {"\a\aError: cannot open missing.cfg: " + std::string(std::strerror(ENOENT)) +
                         "\n\a\aError: Configuration processing failed\n",
                     connected(9600),
                     "\a\aWarning: the last Configuration file could not be read!\n"
                     "Do you want to download the Configuration as dconfigure shows it? (yes|no) [no]: " +
                         aborted,
                     "Disconnected\n"},
                    false},
        prompt_case{"rules_failed", "configure station.cfg\nrules faulty.rules\n" + connect_line + "download\n\ndisconnect\n",
                    {station_processed,
                     "\a\aError: faulty.rules[1]: command frob invalid:\npass frob\n"
                     "\a\aError: Rule processing failed\n",
                     connected(9600),
                     "\n\a\aWarning: the last Rules file failed to compile!\n"
                     "Do you want to download the Implicit Rule only, without specific rules? (yes|no) [no]: " +
                         aborted,
                     "Disconnected\n"},
                    false},
        prompt_case{"rules_file_unread", "configure station.cfg\nrules missing.rules\n" + connect_line + "download\nn\ndisconnect\n",
                    {station_processed,
                     "\a\aError: cannot open missing.rules: " + std::string(std::strerror(ENOENT)) +
                         "\n\a\aError: Rule processing failed\n",
                     connected(9600),
                     "\n\a\aWarning: the last Rules file could not be read!\n"
                     "Do you want to download the Rules as drules shows them? (yes|no) [no]: " +
                         aborted,
                     "Disconnected\n"},
                    false},
        prompt_case{"rules_end_of_input", connect_line + "download\ny\n",
                    {connected(9600), config_prompt + rules_prompt + "\n" + aborted}, false},
        // An answer longer than a console line is refused whole, even one
        // that begins with y, and its rest is not taken as the next command.
        prompt_case{"long_answer_does_not_leak",
                    connect_line + "download\nyes" + std::string(300, 'x') + "download\ndisconnect\n",
                    {connected(9600), config_prompt + "\a\aError: answer longer than 255 characters\n" + aborted,
                     "Disconnected\n"},
                    false},
        prompt_case{"both_yes", connect_line + "download\nyes\nY\ndownload\n",
                    {connected(9600), config_prompt + rules_prompt + download_ok, not_connected}, true}),
    [](const testing::TestParamInfo<prompt_case>& i) { return i.param.name; });

}  // namespace
