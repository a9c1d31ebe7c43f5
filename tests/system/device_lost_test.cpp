// A device that vanishes under a command: the emulator is killed mid-download
// and mid-firmware-update (it kills itself on a chosen received byte, so the
// moment is exact). The real utility prints the system's reason and
// "Disconnected", returns to its prompt, and once a restarted emulator is
// behind the same COM port, connect works and a download sends the records
// compiled before the loss.
#include <gtest/gtest.h>

#include <signal.h>
#include <stdio.h>
#include <unistd.h>

#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "tests/support/console_texts.h"
#include "tests/support/download_reference.h"
#include "tests/support/emulator.h"
#include "tests/support/firmware_dialogue.h"
#include "tests/support/hex_image.h"
#include "tests/support/transcript.h"
#include "tests/support/wine.h"

namespace {

const std::string read_lost_any_reason = "\a\aError: could not read on COM port COM1: REASON\n";

// COM1 of the utility as a link that a restarted emulator can take over.
class com1_link {
public:
    explicit com1_link(const temp_dir& dir) : path_(dir.file("com1")) {}
    void point_at(emulator_process& emu)
    {
        if (wine_lane()) {
            env_ = emu.com_env(1);
            return;
        }
        const std::string temp = path_ + ".new";
        unlink(temp.c_str());
        ASSERT_EQ(symlink(emu.port_path().c_str(), temp.c_str()), 0);
        ASSERT_EQ(rename(temp.c_str(), path_.c_str()), 0);
        env_ = "TARNWICKET_COM1=" + path_;
    }
    const std::string& env() const { return env_; }

private:
    std::string path_;
    std::string env_;
};

// The reason the system gave is the system's (EIO on Linux, Wine's own text
// under Wine): checked apart, then replaced by REASON.
std::string with_reason_replaced(const std::string& out, std::string& reason)
{
    static const std::regex lost("could not read on COM port COM1: ([^\n]*)\n");
    std::smatch m;
    if (std::regex_search(out, m, lost))
        reason = m[1].str();
    return std::regex_replace(out, lost, "could not read on COM port COM1: REASON\n");
}

struct lost_run {
    std::string out;
    std::string reason;
    int status = -1;
    int first_emulator = -1;  // how the vanished emulator ended
    std::string received_before;
    std::string conf_bin, rules_bin;  // what the restarted device assembled
};

// Runs `first` against an emulator that dies on its `vanish_after`-th byte;
// once the utility has said `lost_marker`, runs "connect" and "download"
// against a fresh emulator on the same COM1.
lost_run lose_the_device(const std::string& first, long vanish_after, const std::string& lost_marker)
{
    temp_dir dir;
    const reference_rules rules = one_rule();
    dir.write("station.cfg", station_file);
    dir.write("filters.txt", rules.file);
    dir.write("fw.hex", make_hex_image(4));
    com1_link link(dir);
    lost_run run;

    auto first_emu = std::make_unique<emulator_process>(std::vector<std::string>{
        "--received", dir.file("before.bin"), "--vanish-after", std::to_string(vanish_after)});
    link.point_at(*first_emu);
    process_options opt;
    opt.cwd = dir.path();
    opt.env = tarnwicket_env();
    opt.env.push_back(link.env());
    std::string valgrind_log;
    child_process tw(tarnwicket_dialogue_command(valgrind_log), opt);
    tw.send("configure station.cfg\nrules filters.txt\n" + first);
    EXPECT_NE(tw.wait_for(lost_marker, 0, 120000), std::string::npos) << tw.output();
    run.first_emulator = first_emu->stop();
    run.received_before = read_file_bytes(dir.file("before.bin"));

    std::vector<std::string> args{"--save-dir", dir.path()};
    emulator_process second(args);
    link.point_at(second);
    tw.send("connect com1 9600\ndownload\nx\n");
    tw.close_input();
    run.status = tw.finish(300000);
    check_tarnwicket_log(valgrind_log);
    second.stop();
    run.out = with_reason_replaced(tw.output(), run.reason);
    run.conf_bin = read_file_bytes(dir.file("conf.bin"));
    run.rules_bin = read_file_bytes(dir.file("rules.bin"));
    return run;
}

void expect_records_kept(const lost_run& run)
{
    const reference_rules rules = one_rule();
    EXPECT_EQ(run.conf_bin, configuration_record(rules.implicit_action, rules.count));
    EXPECT_EQ(run.rules_bin, rules.records);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.first_emulator, 128 + SIGKILL);
    if (!wine_lane()) {
        EXPECT_EQ(run.reason, "Input/output error");
    }
}

// What the session printed from `command_output` on. Wine's serial driver
// reads a pseudo-terminal whose master is gone as silence, not as an error,
// so under Wine the loss shows as the command's time-out messages; what must
// hold there is that the command ends with Disconnected and the restarted
// device works.
void expect_session(const lost_run& run, const std::string& before, const std::string& lost,
                    const std::string& after)
{
    if (!wine_lane()) {
        EXPECT_EQ(run.out, before + lost + after);
        return;
    }
    ASSERT_GE(run.out.size(), before.size() + after.size());
    EXPECT_EQ(run.out.substr(0, before.size()), before);
    EXPECT_EQ(run.out.substr(run.out.size() - after.size()), after);
    const std::string middle = run.out.substr(before.size(), run.out.size() - before.size() - after.size());
    EXPECT_NE(middle.find("Disconnected\n"), std::string::npos) << middle;
}

TEST(device_lost, mid_download)
{
    // The handshake, "download", the conf command and 30 bytes of the first
    // data packet: the device dies while the utility waits for its ACK.
    const long vanish_after = 10 + 9 + 21 + 30;
    const lost_run run = lose_the_device("connect com1 9600\ndownload\n", vanish_after, "Disconnected\n");
    const reference_rules rules = one_rule();
    expect_session(run, expected_startup() + prompt + station_processed + prompt + rules.processed + prompt +
                            connected(9600) + prompt,
                   read_lost_any_reason + "Disconnected\n", prompt + connected(9600) + prompt + download_ok + prompt);
    const std::vector<std::string> packets =
        transfer_packets(configuration_record(rules.implicit_action, rules.count), rules.records);
    EXPECT_EQ(run.received_before,
              (std::string("\x03\nversion\n", 10) + "download\n" + packets[0] + packets[1]).substr(0, vanish_after));
    expect_records_kept(run);
}

TEST(device_lost, mid_firmware_update)
{
    const std::string hex = make_hex_image(4);
    const std::string first_record = hex.substr(0, hex.find('\n'));
    // Interrupt, reset, sync, identifier, the first record and 5 bytes of the
    // second: the loader dies while the utility waits for its reply.
    const std::string before = firmware_dialogue::monitor_bytes + firmware_dialogue::greeting_bytes +
                               firmware_dialogue::sent(first_record);
    const long vanish_after = static_cast<long>(before.size()) + 5;
    const lost_run run = lose_the_device("firmware 1 fw.hex\ny\n\n", vanish_after, "Try again!\n");
    const reference_rules rules = one_rule();
    unsigned total = 0;
    for (size_t at = 0; at < hex.size(); at = hex.find('\n', at) + 1)
        total += hex[at] == ':';
    lost_run normalised = run;
    normalised.out = firmware_dialogue::normalise_times(run.out);
    expect_session(normalised,
                   expected_startup() + prompt + station_processed + prompt + rules.processed +
                       firmware_dialogue::until_upload() + firmware_dialogue::progress(1, total) + "\n",
                   read_lost_any_reason + "Disconnected\n" + firmware_dialogue::stays_in_loader,
                   firmware_dialogue::failed + prompt + connected(9600) + prompt + download_ok + prompt);
    EXPECT_EQ(run.received_before.substr(0, before.size()), before);
    EXPECT_EQ(run.received_before.size(), static_cast<size_t>(vanish_after));
    expect_records_kept(run);
}

}  // namespace
