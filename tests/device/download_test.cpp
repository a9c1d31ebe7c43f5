// The download run end to end: the real tarnwicket against the real
// tarnwicket-emu on a pseudo-terminal. Every case compares the utility's whole
// output, the bytes the device received and, where the transfer finished, the
// files the device assembled. Expected packets and records are built here,
// independently of the utility's own framing and encoders.
#include <gtest/gtest.h>

#include <unistd.h>

#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/emulator.h"
#include "tests/support/transcript.h"

namespace {

// Printed before each command is read; session() puts one ahead of every command's output and one
// more at the end.
const std::string prompt = "Command> ";
// The rate in this text follows connect_line, which always asks for 9600.
const std::string connected = "Connecting at 9600...\n\aConnected at 9600\n";
const std::string connect_line = "connect com1 9600\n";
// What connect sends before the device is in the download receiver.
const std::string handshake_bytes = std::string("\x03\nversion\n", 10);
const std::string download_bytes = "download\n";

// Printed by download when no configure command ran earlier in the session; the answer is read
// from the same standard input as the commands.
const std::string config_prompt =
    "\a\aWarning: Configuration file has not yet been processed!\n"
    "Do you want to use the Default Configuration? (yes|no) [no]: ";
const std::string rules_prompt =
    "\n\a\aWarning: Rules file has not yet been processed!\n"
    "Do you  want to use the Implicit Rule only without specific rules?\n"
    "(yes|no) [no]: ";
// Printed when either confirmation is refused or input ends there; the prompt cases then expect no
// packet to have reached the device.
const std::string aborted = "\a\aDownload Aborted!\n";
const std::string succeeded = "Downloading Configuration succeeded\nDownloading Rules succeeded\n";
const std::string not_connected = "\a\aError: not Connected!\n";

// Builds raw bytes from integers; each value is cut to a char, so only 0 to 255 are meant.
std::string hex(std::initializer_list<int> values)
{
    std::string s;
    for (int v : values)
        s.push_back(static_cast<char>(v));
    return s;
}

std::string zeros(size_t n) { return std::string(n, '\0'); }

// Little-endian 16 bits: u16le(300) gives 0x2C 0x01, the bytes marked as rate limit 300 in
// station_record. Only values up to 0xFFFF fit.
std::string u16le(unsigned v) { return hex({static_cast<int>(v & 0xFF), static_cast<int>(v >> 8)}); }

// --- Framing, written out bit by bit -------------------------------------

uint16_t direct_crc(const std::string& data)
{
    // CRC-16 with polynomial 0x1021 and a register starting at 0x1D0F, each byte taken high bit
    // first, with no reflection and no final XOR.
    unsigned reg = 0x1D0F;
    for (unsigned char c : data) {
        // The byte enters the top half of the register; the eight shifts that follow divide it
        // out, masking to 16 bits after each shift.
        reg ^= static_cast<unsigned>(c) << 8;
        for (int bit = 0; bit < 8; bit++)
            reg = (reg & 0x8000) ? ((reg << 1) ^ 0x1021) & 0xFFFF : (reg << 1) & 0xFFFF;
    }
    return static_cast<uint16_t>(reg);
}

std::string packet(const std::string& payload)
{
    // The length counts the two length bytes and the two CRC bytes as well: a 17-byte command
    // payload gives n = 21, sent as 0x00 0x15, and the whole packet is 21 bytes.
    const size_t n = payload.size() + 4;
    std::string p = hex({static_cast<int>(n >> 8), static_cast<int>(n & 0xFF)}) + payload;
    // The CRC covers the length prefix as well as the payload.
    const uint16_t crc = direct_crc(p);
    // Appended high byte first, like the length.
    return p + hex({crc >> 8, crc & 0xFF});
}

std::string command_packet(const std::string& name, const std::string& size_text)
{
    // A command payload is always 17 bytes: the name NUL-padded to 12, then the size as decimal
    // text NUL-padded to 5. The name must be at most 12 bytes and the text at most 5.
    return packet(name + zeros(12 - name.size()) + size_text + zeros(5 - size_text.size()));
}

// Every packet of a complete transfer, in order.
std::vector<std::string> transfer_packets(const std::string& conf, const std::string& rules)
{
    // "178" is the configuration record's length; station_record and default_record both come to
    // 178 bytes, so this command is the same whatever conf holds.
    std::vector<std::string> packets{command_packet("conf", "178")};
    // Data goes in 60-byte pieces: 178 bytes make three packets of 60, 60 and 58, which are the
    // packets 2 to 4 the fault cases count on.
    for (size_t at = 0; at < conf.size(); at += 60)
        packets.push_back(packet(conf.substr(at, 60)));
    // Unlike the configuration, the rules size comes from the records: one rule is 28 bytes, fifty
    // are 1400, and none gives "0" with no data packet after it.
    packets.push_back(command_packet("rules", std::to_string(rules.size())));
    for (size_t at = 0; at < rules.size(); at += 60)
        packets.push_back(packet(rules.substr(at, 60)));
    // The finish command carries an empty size, so its size field is five NUL bytes.
    packets.push_back(command_packet("-cestfini-", ""));
    return packets;
}

// The stream the device received: packet i sent sends[i] times; packets
// beyond sends were never sent. An empty sends means each packet once.
std::string received_stream(const std::vector<std::string>& packets, std::vector<int> sends = {})
{
    // sends may be shorter than packets but not longer, since each entry indexes a packet.
    if (sends.empty())
        sends.assign(packets.size(), 1);
    // Every stream starts with what connect and the download command put on the line before the
    // first packet.
    std::string s = handshake_bytes + download_bytes;
    // Example: sends {1, 1, 5} gives packets 1 and 2 once and packet 3 five times, then nothing,
    // as in conf_five_naks.
    for (size_t i = 0; i < sends.size(); i++)
        for (int k = 0; k < sends[i]; k++)
            s += packets[i];
    return s;
}

// --- Fixtures -------------------------------------------------------------

const std::string station_file =
    "# a station with every keyword set\n"
    "call ab1cde\n"
    "ssid 7\n"
    "position 45.5d, -122.75d\n"
    "altitude 100f\n"
    "log no\n"
    "dropmangld n\n"
    "haltonerr y\n"
    "fixvalid 0\n"
    "host 38400\n"
    "tnc 4800\n"
    "dstar 9600\n"
    "nsr yes\n"
    "dupewin 30\n"
    "ratelimcall 300\n"
    "digipath wide1-1, wide2-2\n"
    "beacon 1800\n"
    "icon \\k\n"
    "bcomment Hello tarnwicket\n";
const std::string station_processed = "Configuration items processed 18\n";

// Builds the 178-byte record the station fixture compiles to; only the implicit action and the
// rule count depend on the rules file.
std::string station_record(unsigned implicit_action, unsigned rule_count)
{
    std::string r = hex({0x00, 0x96, 0x00, 0x00,   // host 38400
                         0x80, 0x25, 0x00, 0x00,   // dstar 9600
                         0xC0, 0x12, 0x00, 0x00,   // tnc 4800
                         0x1E, 0x00, 0x00, 0x00,   // altitude 30 m
                         0x00, 0x00, 0x36, 0x42,   // 45.5
                         0x00, 0x80, 0xF5, 0xC2}); // -122.75
    // The call from the file, upper-cased and NUL-padded to eight bytes.
    r += "AB1CDE" + zeros(2);
    r += hex({0x07, 0x00, 0x03, 0x00, 0x06, 0x00, 0x00, 0x00, 0x00, 0x00,  // ssid, fixed 1-4
              0x01, 0x00, 0x01, 0x00, 0x1E, 0x00, 0x08, 0x07, 0x6B, 0x5C,  // nsr .. icon
              0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // log .. pass w/o pos
              0x2C, 0x01});                                                 // rate limit 300
    // Implicit action and rule count as 16-bit little-endian values, then two zero bytes.
    r += u16le(implicit_action) + u16le(rule_count) + zeros(2);
    // Each digipeater entry is upper-cased with its own terminating NUL, and the field is padded
    // to 64 bytes in all.
    r += "WIDE1-1" + zeros(1) + "WIDE2-2" + zeros(1) + zeros(48);
    // The beacon comment, padded with NULs to 44 bytes.
    r += "Hello tarnwicket" + zeros(44 - 16);
    return r;
}

// The 178-byte record the device must receive when the operator accepts the default configuration.
std::string default_record()
{
    return hex({0x00, 0x4B, 0x00, 0x00, 0x80, 0x25, 0x00, 0x00, 0x00, 0x4B, 0x00, 0x00, 0x00, 0x00,
                0x00, 0x00}) +
           zeros(8) + hex({0x4E, 0x4F, 0x54, 0x53, 0x45, 0x54, 0x00, 0x00}) +
           hex({0x00, 0x00, 0x03, 0x00, 0x06, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00,
                0x1C, 0x00, 0x58, 0x02, 0x23, 0x2F, 0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00,
                0x00, 0x00, 0x00, 0x00, 0x70, 0x00, 0x00, 0x00, 0x00, 0x00}) +
           zeros(108);
}

// Rule lines with their records; the record's last two bytes are the line
// number, added per line.
struct rule_template {
    const char* line;
    // 26 bytes each; with the two line-number bytes a rule record is 28 bytes.
    std::string record_head;  // bytes 0 to 25
};

const std::vector<rule_template>& rule_templates()
{
    // Static, so the table is built once and the returned reference stays valid across calls.
    static const std::vector<rule_template> t = {
        {"pass src AB1CD-7", "AB1CD" + zeros(1) + hex({0x07}) + zeros(17) + hex({0x33, 0x48})},
        {"drop circle 10, 45.5d, -122.75d",
         hex({0x00, 0x00, 0x20, 0x41, 0x00, 0x00, 0x00, 0x00, 0x36, 0x42, 0x00, 0x00, 0x00, 0x80,
              0xF5, 0xC2, 0x00, 0x00}) +
             zeros(6) + hex({0x34, 0x04})},
        {"drop dst AB*", "AB" + zeros(22) + hex({0x32, 0x14})},
        {"pass destin *", zeros(24) + hex({0x32, 0x38})},
        {"drop compass NE, 45.5d, -122.75d",
         hex({0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x36, 0x42, 0x00, 0x00, 0x00, 0x80,
              0xF5, 0xC2, 0x00, 0x00}) +
             zeros(6) + hex({0x35, 0x04})},
    };
    return t;
}

struct rules_fixture {
    std::string file;
    std::string records;
    std::string processed;  // the compiler's summary line
    unsigned implicit_action;
    unsigned count;
};

rules_fixture no_rules()
{
    // A file holding only a comment yields no records, so the rules command announces size 0 and
    // no rules data packet follows.
    return {"# nothing but a comment\n", "", "Rules processed 0, implicit 0\n", 0x70, 0};
}

rules_fixture one_rule()
{
    return {"# one rule, dropping whatever no rule passes\ndrop implicit\npass src AB1CD-7\n",
            rule_templates()[0].record_head + u16le(3), "Rules processed 1, implicit 1\n", 0x64, 1};
}

rules_fixture fifty_rules()
{
    // Built with no comment line, so rule n is on file line n and its record ends in u16le(n).
    rules_fixture f{"", "", "Rules processed 50, implicit 0\n", 0x70, 50};
    for (unsigned line = 1; line <= 50; line++) {
        const rule_template& t = rule_templates()[line % rule_templates().size()];
        f.file += std::string(t.line) + "\n";
        // 50 records of 28 bytes make 1400 bytes, which is 24 rules data packets, the last of them
        // carrying 20 bytes.
        f.records += t.record_head + u16le(line);
    }
    return f;
}

// --- Running the pair -------------------------------------------------------

struct device_run {
    process_result result;
    std::string received;
    bool saved = false;  // the device wrote what it assembled (finish accepted)
    std::string conf_bin;
    std::string rules_bin;
};

device_run run_with_device(const std::string& input, const std::vector<std::string>& faults,
                           const std::vector<std::pair<std::string, std::string>>& files)
{
    // Fixture files and the emulator's outputs share one temporary directory for the run.
    temp_dir dir;
    for (const auto& f : files)
        dir.write(f.first, f.second);
    // The emulator writes what it assembled under --save-dir and every byte it heard to
    // received.bin; fault options are appended after these.
    std::vector<std::string> args{"--save-dir", dir.path(), "--received", dir.file("received.bin")};
    args.insert(args.end(), faults.begin(), faults.end());
    emulator_process emu(args);
    device_run run;
    // com_env(1) hands the emulator's port to the utility as COM port 1, the port connect_line
    // names.
    run.result = run_tarnwicket(input, dir.path(), {emu.com_env(1)});
    // The emulator must end with status 0; its own output is shown when it does not.
    EXPECT_EQ(emu.stop(), 0) << emu.output();
    run.received = read_file_bytes(dir.file("received.bin"));
    // Whether conf.bin exists marks a finish the device accepted; this is checked apart from the
    // contents read next.
    run.saved = access(dir.file("conf.bin").c_str(), F_OK) == 0;
    run.conf_bin = read_file_bytes(dir.file("conf.bin"));
    run.rules_bin = read_file_bytes(dir.file("rules.bin"));
    return run;
}

std::string session(const std::vector<std::string>& outputs)
{
    // Expected output for a session: the start-up text, then a prompt ahead of each command's
    // output.
    std::string s = expected_startup();
    for (const std::string& o : outputs)
        s += prompt + o;
    // The last prompt meets end of input, after which a newline is printed.
    return s + prompt + "\n";
}

// --- Complete transfers -------------------------------------------------------

struct full_case {
    const char* name;
    rules_fixture (*rules)();
};

void PrintTo(const full_case& c, std::ostream* os) { *os << c.name; }

class download_full : public testing::TestWithParam<full_case> {};

TEST_P(download_full, device_assembles_the_compiled_records)
{
    // Each case supplies its fixture through a function pointer, so a fresh rules_fixture is built
    // for every test.
    const rules_fixture rules = GetParam().rules();
    // The second download finds no connection because a finished download disconnects; connecting
    // again shows the port was released.
    const device_run run = run_with_device(
        "configure station.cfg\nrules filters.txt\n" + connect_line + "download\ndownload\n" +
            connect_line + "download\n",
        {}, {{"station.cfg", station_file}, {"filters.txt", rules.file}});
    // The configuration record carries the rules' implicit action and count, so it differs from
    // case to case.
    const std::string conf = station_record(rules.implicit_action, rules.count);

    // The port is free again after the download, the device is back in its
    // monitor, and the same records go a second time.
    EXPECT_EQ(run.result.out,
              session({station_processed, rules.processed, connected, succeeded + "Disconnected\n",
                       not_connected, connected, succeeded + "Disconnected\n"}));
    // Every session in this file ends at end of input rather than on a command, and status 1 is
    // expected for that.
    EXPECT_EQ(run.result.status, 1);
    const std::string once = received_stream(transfer_packets(conf, rules.records));
    // The second transfer repeats the first byte for byte, handshake included.
    EXPECT_EQ(run.received, once + once);
    // ASSERT stops the test here if nothing was saved, so the content checks run only on files the
    // device wrote.
    ASSERT_TRUE(run.saved);
    EXPECT_EQ(run.conf_bin, conf);
    EXPECT_EQ(run.rules_bin, rules.records);
}

INSTANTIATE_TEST_SUITE_P(download, download_full,
                         testing::Values(full_case{"no_rules", no_rules}, full_case{"one_rule", one_rule},
                                         full_case{"fifty_rules", fifty_rules}),
                         [](const testing::TestParamInfo<full_case>& i) { return i.param.name; });

// --- Device replies other than a plain ACK ------------------------------------
//
// With one rule the packets are numbered 1 conf command, 2-4 configuration
// data, 5 rules command, 6 rules data, 7 finish.

struct fault_case {
    const char* name;
    std::vector<std::string> faults;  // emulator options
    std::vector<int> sends;           // sends of packets 1.. as the device saw them
    std::string download_output;      // what the download command prints
};

void PrintTo(const fault_case& c, std::ostream* os) { *os << c.name; }

class download_fault : public testing::TestWithParam<fault_case> {};

TEST_P(download_fault, reports_and_disconnects)
{
    const fault_case& c = GetParam();
    // All fault cases use one rule, which gives the seven packets numbered above.
    const rules_fixture rules = one_rule();
    const device_run run = run_with_device(
        "configure station.cfg\nrules filters.txt\n" + connect_line + "download\n", c.faults,
        {{"station.cfg", station_file}, {"filters.txt", rules.file}});
    const std::string conf = station_record(rules.implicit_action, rules.count);

    EXPECT_EQ(run.result.out,
              session({station_processed, rules.processed, connected, c.download_output}));
    EXPECT_EQ(run.result.status, 1);
    EXPECT_EQ(run.received, received_stream(transfer_packets(conf, rules.records), c.sends));
    // A run saves only when all seven packets reached the device and the output shows no error;
    // finish_no_reply has seven sends but an error, so it must not save.
    const bool completes = c.sends.size() == 7 && c.download_output.find("Error") == std::string::npos;
    EXPECT_EQ(run.saved, completes);
    if (completes) {
        EXPECT_EQ(run.conf_bin, conf);
        EXPECT_EQ(run.rules_bin, rules.records);
    }
}

// The output of a download that succeeds after retries, identical to one with no faults.
const std::string ok = succeeded + "Disconnected\n";
const std::string conf_ok = "Downloading Configuration succeeded\n";

INSTANTIATE_TEST_SUITE_P(
    download, download_fault,
    testing::Values(
        fault_case{"conf_nak_then_ack", {"--nak", "1:1"}, {2, 1, 1, 1, 1, 1, 1}, ok},
        fault_case{"conf_five_naks",
                   {"--nak", "3:5"},
                   {1, 1, 5},
                   "\a\aError: writing data pkt: -6\n"
                   "\a\aError: writing Configuration file failed: -3\n"
                   "\a\aError: Download failed: -2\nDisconnected\n"},
        fault_case{"conf_no_reply",
                   {"--no-reply", "1"},
                   {1},
                   "\a\aError: reading ack or nak: 0\n"
                   "\a\aError: writing Configuration command failed: -4\n"
                   "\a\aError: Download failed: -1\nDisconnected\n"},
        fault_case{"conf_wrong_reply",
                   {"--bad-reply", "4:FF"},
                   {1, 1, 1, 1},
                   "\a\aError: reading ack or nak: got 0xff\n"
                   "\a\aError: writing data pkt: -5\n"
                   "\a\aError: writing Configuration file failed: -3\n"
                   "\a\aError: Download failed: -2\nDisconnected\n"},
        fault_case{"rules_nak_then_ack", {"--nak", "6:1"}, {1, 1, 1, 1, 1, 2, 1}, ok},
        fault_case{"rules_five_naks",
                   {"--nak", "5:5"},
                   {1, 1, 1, 1, 5},
                   conf_ok + "\a\aError: writing Rules command failed: -6\n"
                             "\a\aError: Download failed: -3\nDisconnected\n"},
        fault_case{"rules_no_reply",
                   {"--no-reply", "6"},
                   {1, 1, 1, 1, 1, 1},
                   conf_ok + "\a\aError: reading ack or nak: 0\n"
                             "\a\aError: writing data pkt: -4\n"
                             "\a\aError: writing Rules file failed: -3\n"
                             "\a\aError: Download failed: -4\nDisconnected\n"},
        fault_case{"rules_wrong_reply",
                   {"--bad-reply", "5:41"},
                   {1, 1, 1, 1, 1},
                   conf_ok + "\a\aError: reading ack or nak: got 0x41\n"
                             "\a\aError: writing Rules command failed: -5\n"
                             "\a\aError: Download failed: -3\nDisconnected\n"},
        fault_case{"finish_nak_nak_then_ack", {"--nak", "7:2"}, {1, 1, 1, 1, 1, 1, 3}, ok},
        fault_case{"finish_five_naks",
                   {"--nak", "7:5"},
                   {1, 1, 1, 1, 1, 1, 5},
                   succeeded + "\a\aError: error writing finish pkt: -6\n"
                               "\a\aError: Download failed: -5\nDisconnected\n"},
        fault_case{"finish_no_reply",
                   {"--no-reply", "7"},
                   {1, 1, 1, 1, 1, 1, 1},
                   succeeded + "\a\aError: reading ack or nak: 0\n"
                               "\a\aError: error writing finish pkt: -4\n"
                               "\a\aError: Download failed: -5\nDisconnected\n"},
        fault_case{"finish_wrong_reply",
                   {"--bad-reply", "7:05"},
                   {1, 1, 1, 1, 1, 1, 1},
                   succeeded + "\a\aError: reading ack or nak: got 0x05\n"
                               "\a\aError: error writing finish pkt: -5\n"
                               "\a\aError: Download failed: -5\nDisconnected\n"}),
    [](const testing::TestParamInfo<fault_case>& i) { return i.param.name; });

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
    const device_run run = run_with_device(c.input, {}, {{"station.cfg", station_file}});
    EXPECT_EQ(run.result.out, session(c.outputs));
    EXPECT_EQ(run.result.status, 1);
    // Whether connect was typed decides whether the handshake bytes reached the device.
    const bool connects = c.input.find(connect_line) != std::string::npos;
    if (c.downloads) {
        // Accepting both defaults sends six packets: the configuration command, three data
        // packets, a rules command of size 0 and the finish.
        EXPECT_EQ(run.received, received_stream(transfer_packets(default_record(), "")));
        ASSERT_TRUE(run.saved);
        EXPECT_EQ(run.conf_bin, default_record());
        EXPECT_EQ(run.rules_bin, "");
    } else {
        // An aborted download sends nothing beyond the handshake.
        EXPECT_EQ(run.received, connects ? handshake_bytes : "");
        // Without an accepted finish, the device writes no files.
        EXPECT_FALSE(run.saved);
    }
}

// An empty answer takes the [no] default, while "y", "yes" and "Y" are each taken as yes; end of
// input at either prompt prints a newline and then aborts.
INSTANTIATE_TEST_SUITE_P(
    download, download_prompt,
    testing::Values(
        prompt_case{"not_connected", "download\n", {not_connected}, false},
        prompt_case{"configuration_no",
                    connect_line + "download\nno\ndisconnect\n",
                    {connected, config_prompt + aborted, "Disconnected\n"},
                    false},
        prompt_case{"configuration_empty_answer",
                    connect_line + "download\n\ndisconnect\n",
                    {connected, config_prompt + aborted, "Disconnected\n"},
                    false},
        prompt_case{"configuration_end_of_input",
                    connect_line + "download\n",
                    {connected, config_prompt + "\n" + aborted},
                    false},
        prompt_case{"rules_no",
                    "configure station.cfg\n" + connect_line + "download\nn\ndisconnect\n",
                    {station_processed, connected, rules_prompt + aborted, "Disconnected\n"},
                    false},
        prompt_case{"rules_end_of_input",
                    connect_line + "download\ny\n",
                    {connected, config_prompt + rules_prompt + "\n" + aborted},
                    false},
        prompt_case{"both_yes",
                    connect_line + "download\nyes\nY\ndownload\n",
                    {connected, config_prompt + rules_prompt + ok, not_connected},
                    true}),
    [](const testing::TestParamInfo<prompt_case>& i) { return i.param.name; });

}  // namespace
