// Stations behind a network serial server: the real tarnwicket through a
// real ser2net serving the real tarnwicket-emu's pseudo-terminal, in telnet
// (RFC 2217) and in raw mode, and through a relay that holds every byte
// 150 ms each way (or only the device's replies). A session through the
// server must print and deliver exactly what the same session prints and
// delivers on the local port, so each case runs both and compares them
// whole: the output, every byte the device received, and what it kept of a
// download or a firmware update.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/hex_image.h"
#include "tests/support/emulated_run.h"
#include "tests/support/download_reference.h"
#include "tests/support/emulator.h"
#include "tests/support/firmware_dialogue.h"
#include "tests/support/net_server.h"
#include "tests/support/transcript.h"
#include "tests/support/wine.h"

namespace {

enum class path { local, rfc2217, raw, rfc2217_relayed, rfc2217_late_replies };

struct station_run {
    std::string url;  // how the port was named ("com1" locally)
    std::string out;
    int status = -1;
    std::string received;
    std::string conf_bin, rules_bin, image;
};

// Replaces every "{port}" of `text` with `port`.
std::string with_port(std::string text, const std::string& port)
{
    for (size_t at; (at = text.find("{port}")) != std::string::npos;)
        text.replace(at, 6, port);
    return text;
}

// The emulator with its files in `dir`, and the way to reach it.
class station {
public:
    station(const temp_dir& dir, path p, const std::vector<std::string>& emulator_args = {})
    {
        std::vector<std::string> args{"--received",   dir.file("received.bin"), "--save-dir", dir.path(),
                                      "--save-image", dir.file("image.txt")};
        // The loader greets once. Through a server the switch to its rate
        // takes the utility's write, the server's turn and its answer: on a
        // machine loaded by the other lanes (Wine above all) a process held
        // off the processor for the default 0.3 s lost the greeting, which is
        // not what these tests are about. The local tests keep 0.3 s.
        if (p != path::local)
            args.insert(args.end(), {"--greet-after", "1500"});
        args.insert(args.end(), emulator_args.begin(), emulator_args.end());
        emu = std::make_unique<emulator_process>(args);
        if (p == path::local) {
            url = "com1";
            env = {emu->com_env(1)};
            return;
        }
        server = std::make_unique<ser2net_process>(
            emu->port_path(), p == path::raw ? ser2net_process::mode::raw : ser2net_process::mode::rfc2217);
        url = server->url();
        if (p == path::rfc2217_relayed)
            relay = std::make_unique<delaying_relay>(server->port(), 150);
        if (p == path::rfc2217_late_replies)
            relay = std::make_unique<delaying_relay>(server->port(), 200, "version\n");
        if (relay != nullptr)
            url = "rfc2217://127.0.0.1:" + std::to_string(relay->port());
    }

    std::unique_ptr<emulator_process> emu;
    std::unique_ptr<ser2net_process> server;
    std::unique_ptr<delaying_relay> relay;
    std::string url;
    std::vector<std::string> env;
};

station_run collect(const temp_dir& dir, station& s, const std::string& out, int status)
{
    station_run run;
    run.url = s.url;
    run.out = out;
    run.status = status;
    s.relay.reset();
    s.server.reset();
    s.emu->stop();
    run.received = read_file_bytes(dir.file("received.bin"));
    run.conf_bin = read_file_bytes(dir.file("conf.bin"));
    run.rules_bin = read_file_bytes(dir.file("rules.bin"));
    run.image = read_file_bytes(dir.file("image.txt"));
    return run;
}

// `input` run whole, its "{port}" naming the station the way `p` reaches it.
station_run run_station(path p, const std::string& input, const session_files& files = {},
                        const std::vector<std::string>& emulator_args = {})
{
    temp_dir dir;
    for (const auto& f : files)
        dir.write(f.first, f.second);
    station s(dir, p, emulator_args);
    const process_result r = run_tarnwicket(with_port(input, s.url), dir.path(), s.env);
    return collect(dir, s, r.out + r.err, r.status);
}

// The output with the station's name made "{port}" and the firmware
// progress line's times made "#s", so runs over different paths compare.
std::string comparable(const station_run& run)
{
    static const std::string placeholder = "{port}";
    std::string out = firmware_dialogue::normalise_times(run.out);
    // The local port is typed "com1" and named "COM1" in messages.
    for (const std::string& name : {run.url, run.url == "com1" ? std::string("COM1") : run.url})
        for (size_t at = 0; (at = out.find(name, at)) != std::string::npos; at += placeholder.size())
            out.replace(at, name.size(), placeholder);
    return out;
}

// The figure of the line connect prints after "Connected at R" (and the
// version line) on a long
// round trip, -1 when there is none; the line is taken out, so that the rest
// compares with the local run.
int take_round_trip(station_run& remote)
{
    // After "Connected" and the version line.
    static const std::regex round_trip("(\aConnected at [^\n]+\n[^\n]*\n)Round trip to \\{port\\}: ([0-9]+) ms\n");
    const std::string out = comparable(remote);
    std::smatch m;
    if (!std::regex_search(out, m, round_trip))
        return -1;
    const int ms = std::stoi(m[2].str());
    remote.out = std::regex_replace(out, round_trip, "$1");
    remote.url = "{port}";
    return ms;
}

// A remote session whose output, device bytes and files are those of the
// local session. Connect's round-trip line is left out of the comparison: on
// a busy machine even the loopback's round trip can pass the figure connect
// shows, and the tests that need the line check it themselves.
void expect_same_as_local(station_run remote, const station_run& local)
{
    take_round_trip(remote);
    EXPECT_EQ(comparable(remote), comparable(local));
    EXPECT_EQ(remote.status, local.status);
    EXPECT_EQ(remote.received, local.received);
    EXPECT_EQ(remote.conf_bin, local.conf_bin);
    EXPECT_EQ(remote.rules_bin, local.rules_bin);
    EXPECT_EQ(remote.image, local.image);
}

// A configuration whose packets carry 0xFF bytes: the altitude -1 (and CRCs).
const std::string station_with_ff = station_file + "altitude -1\n";

session_files download_files()
{
    return {{"station.cfg", station_with_ff}, {"filters.txt", fifty_rules().file}};
}

const std::string session_input =
    "configure station.cfg\nrules filters.txt\nconnect {port} 9600\nserialtest 2\nbaud 19200\nserialtest 1\n"
    "download\n";

// connect, the echo test, a rate change the device's line follows, and a
// download of records holding 0xFF bytes: byte for byte what the local port
// does, through the server in telnet mode.
TEST(remote_rfc2217, session_matches_the_local_port)
{
    const station_run local = run_station(path::local, session_input, download_files());
    ASSERT_NE(local.received.find('\xFF'), std::string::npos) << "the download must carry 0xFF bytes";
    ASSERT_NE(local.conf_bin, "");
    const station_run remote = run_station(path::rfc2217, session_input, download_files());
    expect_same_as_local(remote, local);
}

// What connect says on tcp://, where the server's rate applies.
const std::string tcp_connected =
    "Connecting at the server's own rate...\n"
    "\aConnected at the server's own rate (a tcp:// server keeps it; 9600 does not apply)\n";

// Raw TCP: the line rate is the server's, so connect only records it and
// says so; the echo test and the download run as on the local port, baud
// and firmware are refused, and nothing is sent for them; auto has nothing
// to search.
TEST(remote_raw, session_matches_the_local_port_and_rate_changes_are_refused)
{
    const std::string input =
        "configure station.cfg\nrules filters.txt\nconnect {port} 9600\nserialtest 1\ndownload\n";
    const station_run local = run_station(path::local, input, download_files());
    station_run remote = run_station(path::raw, input, download_files());
    const size_t words = remote.out.find(tcp_connected);
    ASSERT_NE(words, std::string::npos) << remote.out;
    remote.out.replace(words, tcp_connected.size(), "Connecting at 9600...\n\aConnected at 9600\n");
    expect_same_as_local(remote, local);

    station_run refused = run_station(
        path::raw, "connect {port} auto\nbaud 19200\ndisconnect\nfirmware {port} fw.hex\n", {{"fw.hex", make_hex_image(2)}});
    take_round_trip(refused);
    const std::string url = "{port}";
    EXPECT_EQ(comparable(refused),
              expected_startup() + "Command> " + url +
                  ": the server's own rate applies and cannot be changed from here\n" + tcp_connected +
                  "Tarnwicket digipeater firmware Version 2.2b\nCommand> " +
                  "\a\aError: cannot change the line rate of " + url +
                  ": a tcp:// server keeps the rate of its own configuration; name the server as rfc2217:// to "
                  "change it from here\nCommand> Disconnected\nCommand> "
                  "\a\aError: firmware needs rfc2217://: the update moves the line to the loader's rate, which " +
                  url + " cannot carry\nCommand> \n");
    EXPECT_EQ(refused.received, std::string("\x03\nversion\n", 10));
}

// Addresses refused before anything is sent, their text shown escaped, and
// a server that is not there: each says why, and the session goes on.
TEST(remote_address, refusals_say_why)
{
    const int nobody = free_tcp_port();
    const std::string unreachable = "tcp://127.0.0.1:" + std::to_string(nobody);
    const process_result r = run_tarnwicket("connect rfc2217://op:secret@site:2217\n"
                                            "connect rfc2217://si\x1b[2Jte:2217\n"
                                            "firmware socket://site:2217 fw.hex\n"
                                            "connect tcp://site\n"
                                            "connect rfc2217://site:2217/dev/ttyUSB0 9600\n"
                                            "connect " + unreachable + "\n");
    EXPECT_EQ(r.out, expected_startup() +
                         "Command> \a\aError: cannot use rfc2217://op:secret@site:2217: a user or password is not "
                         "accepted\n"
                         "Command> \a\aError: cannot use rfc2217://si\\x1b[2Jte:2217: not a host name or address\n"
                         "Command> \a\aError: cannot use socket://site:2217: unknown scheme (rfc2217:// or tcp:// are "
                         "known)\n"
                         "Command> \a\aError: cannot use tcp://site: the port is missing (HOST:PORT)\n"
                         "Command> \a\aError: cannot use rfc2217://site:2217/dev/ttyUSB0: a path is not accepted\n"
                         "Command> Connecting at the server's own rate...\n"
                         "\a\aError: cannot open " + unreachable + ": connection refused (127.0.0.1 port " +
                         std::to_string(nobody) + ")\n\a\aError: could not open " + unreachable + "\n"
                         "Command> \n");
    EXPECT_EQ(r.status, 1);
}

// A server whose serial device is missing closes the connection as soon as
// it is made, after a line of its own: the operator reads that line, not a
// failed read or a broken pipe. A server that says nothing is told as one
// that closed at once.
TEST(remote_server, without_its_device_is_told_in_its_own_words)
{
    temp_dir dir;
    const std::string missing = dir.file("no-such-tty");
    for (const auto mode : {ser2net_process::mode::rfc2217, ser2net_process::mode::raw}) {
        ser2net_process server(missing, mode);
        const process_result r = run_tarnwicket("connect " + server.url() + "\n");
        const std::string said = "the server refused the connection: Device open failure: ";
        EXPECT_NE(r.out.find(said), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("Broken pipe"), std::string::npos) << r.out;
    }
    // Listening before the thread starts, so the client never comes early.
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof a;
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(listen(listener, 2), 0);
    ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&a), &length), 0);
    const int port = ntohs(a.sin_port);
    std::thread closer([listener] {
        for (int i = 0; i < 2; i++) {
            const int client = accept(listener, nullptr, nullptr);
            if (client >= 0)
                close(client);
        }
    });
    for (const std::string scheme : {"rfc2217", "tcp"}) {
        const std::string url = scheme + "://127.0.0.1:" + std::to_string(port);
        const process_result r = run_tarnwicket("connect " + url + "\n");
        EXPECT_NE(r.out.find(url + ": the server closed the connection at once: its serial device may be missing or "
                                   "in use\n"),
                  std::string::npos)
            << r.out;
    }
    closer.join();
    close(listener);
}

// A whole firmware update through RFC 2217, the switch to the loader's rate
// by SET-BAUDRATE: the image the loader programmed is the local one.
TEST(remote_rfc2217, firmware_update_matches_the_local_port)
{
    const std::string input = "firmware {port} fw.hex\ny\n\nx\n";
    const session_files files{{"fw.hex", read_file_bytes(source_dir() + "/examples/firmware.hex")}};
    const station_run local = run_station(path::local, input, files);
    ASSERT_NE(local.image, "");
    expect_same_as_local(run_station(path::rfc2217, input, files), local);
}

// The measured round trip holds the delay and the utility's own pace,
// which under valgrind or qemu-user on a busy machine adds up to a second
// or more; a figure near the 5 s connect time-out would be a wait taken for
// the trip.
constexpr int slowest_plausible_round_trip = 4000;

// 150 ms each way: every reply wait grows by the round trip measured at
// open and on the version's reply, so no packet and no record is sent twice; connect says how long the
// round trip is.
TEST(remote_relayed, download_and_firmware_need_no_resend)
{
    const std::string input = "configure station.cfg\nrules filters.txt\nconnect {port} 9600\ndownload\n"
                              "firmware {port} fw.hex\ny\n\nx\n";
    session_files files = download_files();
    files.push_back({"fw.hex", make_hex_image(6)});
    const station_run local = run_station(path::local, input, files);
    station_run remote = run_station(path::rfc2217_relayed, input, files);
    const int round_trip = take_round_trip(remote);
    EXPECT_GE(round_trip, 300) << remote.out;
    EXPECT_LT(round_trip, slowest_plausible_round_trip);
    expect_same_as_local(remote, local);
}

// A server whose device replies come 200 ms late while the connection and
// the negotiation go at once: the open cannot see the delay, the version's
// reply does, and connect says it. The download's waits, which add the same
// figure, need no resend.
TEST(remote_late_replies, round_trip_is_timed_on_the_version_reply)
{
    const std::string input = "configure station.cfg\nrules filters.txt\nconnect {port} 9600\ndownload\n";
    const station_run local = run_station(path::local, input, download_files());
    station_run remote = run_station(path::rfc2217_late_replies, input, download_files());
    const int round_trip = take_round_trip(remote);
    EXPECT_GE(round_trip, 200) << remote.out;
    EXPECT_LT(round_trip, slowest_plausible_round_trip);
    expect_same_as_local(remote, local);
}

// The server killed while the utility waits for a device reply: the command
// ends at once with the server's reason and "Disconnected", reports no
// success, and the session goes on.
struct kill_case {
    const char* name;
    std::string input;
    size_t (*kill_at_received)();  // bytes the device has received when the server dies
    std::string lost_marker;  // printed once the command has ended
};

void PrintTo(const kill_case& c, std::ostream* os) { *os << c.name; }

class remote_server_killed : public testing::TestWithParam<kill_case> {};

TEST_P(remote_server_killed, ends_the_command_with_disconnected)
{
    const kill_case& c = GetParam();
    temp_dir dir;
    for (const auto& f : download_files())
        dir.write(f.first, f.second);
    dir.write("fw.hex", make_hex_image(40));
    station s(dir, path::rfc2217, {"--pace", "--log", dir.file("device.log")});
    process_options opt;
    opt.cwd = dir.path();
    opt.env = tarnwicket_env();
    std::string valgrind_log;
    child_process tw(tarnwicket_dialogue_command(valgrind_log), opt);
    tw.send(with_port(c.input, s.url));
    // The device's received file grows a byte at a time at the line rate.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    struct stat st {};
    while (std::chrono::steady_clock::now() < until &&
           (stat(dir.file("received.bin").c_str(), &st) != 0 || static_cast<size_t>(st.st_size) < c.kill_at_received())) {
        tw.drain_output();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    s.server->kill();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_NE(tw.wait_for(c.lost_marker, 0, 10000), std::string::npos) << tw.output();
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 3.0);
    tw.send("x\n");
    tw.close_input();
    const int status = tw.finish(30000);
    check_tarnwicket_log(valgrind_log);
    const std::string out = tw.output();
    EXPECT_EQ(status, 0);
    EXPECT_NE(out.find("\a\aError: could not read on " + s.url + ": the server closed the connection\nDisconnected\n"),
              std::string::npos)
        << out;
    EXPECT_EQ(out.find("Downloading Rules succeeded"), std::string::npos) << out;
    EXPECT_EQ(out.find("Firmware update succeeded"), std::string::npos) << out;
    s.emu->stop();
    // The emulator's own log is the only view of what reached the line
    // through the server; a rare failure here is unreadable without it.
    if (HasFailure())
        ADD_FAILURE() << "the device's log:\n" << read_file_bytes(dir.file("device.log"));
    EXPECT_EQ(read_file_bytes(dir.file("rules.bin")), "");
    EXPECT_EQ(read_file_bytes(dir.file("image.txt")), "");
}

// The handshake, the configuration's packets, the rules command and four
// rules packets are through; the fifth rules packet is on its way.
size_t in_the_rules()
{
    const reference_rules rules = fifty_rules();
    const std::vector<std::string> packets =
        transfer_packets(configuration_record(rules.implicit_action, rules.count), rules.records);
    size_t n = 10 + 9;  // the interrupt, version and download
    for (size_t i = 0; i < 9; i++)
        n += packets[i].size();
    return n + 10;
}

// The interrupt, the reset, the loader's greeting and three records are
// through; the fourth is on its way.
size_t in_the_records()
{
    size_t n = firmware_dialogue::monitor_bytes.size() + firmware_dialogue::greeting_bytes.size();
    const std::vector<std::string> lines = firmware_dialogue::split_lines(make_hex_image(40));
    for (size_t i = 0; i < 3; i++)
        n += firmware_dialogue::sent(lines[i]).size();
    return n + 5;
}

INSTANTIATE_TEST_SUITE_P(
    device, remote_server_killed,
    testing::Values(
        // The handshake, the configuration's four packets and the rules
        // command are through; the fifth rules packet is on its way.
        kill_case{"mid_download", "configure station.cfg\nrules filters.txt\nconnect {port} 9600\ndownload\n",
                  in_the_rules, "Disconnected\n"},
        kill_case{"mid_upload", "firmware {port} fw.hex\ny\n\n", in_the_records,
                  firmware_dialogue::stays_in_loader}),
    [](const testing::TestParamInfo<kill_case>& p) { return std::string(p.param.name); });

// The server dies while the operator reads the last warning, before the
// reset: the utility can hand the reset to the dead connection, but nothing
// confirms that it reached the device, so the device is not said to be in
// its loader. Here it never left its monitor.
TEST(remote_server_killed_before_the_reset, leaves_the_device_state_unknown)
{
    temp_dir dir;
    dir.write("fw.hex", make_hex_image(4));
    station s(dir, path::rfc2217);
    process_options opt;
    opt.cwd = dir.path();
    opt.env = tarnwicket_env();
    std::string valgrind_log;
    child_process tw(tarnwicket_dialogue_command(valgrind_log), opt);
    tw.send(with_port("firmware {port} fw.hex\ny\n", s.url));
    ASSERT_NE(tw.wait_for("continue..."), std::string::npos) << tw.output();
    s.server->kill();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the close reaches the utility
    tw.send("\n");
    EXPECT_NE(tw.wait_for("Try again!\n", 0, 15000), std::string::npos) << tw.output();
    tw.send("x\n");
    tw.close_input();
    EXPECT_EQ(tw.finish(30000), 0);
    check_tarnwicket_log(valgrind_log);
    const std::string out = tw.output();
    // Whether the reset's write already sees the closed connection is a race
    // with the kernel: refused, the monitor is known to still run and nothing
    // is said of it; handed over, its fate is unknown. Never the loader.
    const bool refused = out.find("wrote reset command, got error") != std::string::npos;
    const std::string after = refused ? std::string() : firmware_dialogue::state_unknown;
    EXPECT_NE(out.find("Disconnected\n" + after + firmware_dialogue::failed), std::string::npos) << out;
    EXPECT_EQ(out.find(firmware_dialogue::stays_in_loader), std::string::npos) << out;
    s.emu->stop();
    EXPECT_EQ(read_file_bytes(dir.file("received.bin")), std::string("\x03\n", 2));
}

}  // namespace
