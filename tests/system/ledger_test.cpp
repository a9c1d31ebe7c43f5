// The ledger with the real utility and the real emulator: what a
// download and a firmware update leave in the state folder, read back by
// `station` and `station diff`; runs writing at once; a ledger that cannot
// be written.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/hex.h"
#include "common/sha256.h"
#include "ledger/ledger.h"
#include "tests/support/emulator.h"
#include "tests/support/hex_image.h"
#include "tests/support/process.h"
#include "tests/support/transcript.h"
#include "tests/support/wine.h"

namespace {

process_result run_script(const std::string& script, const temp_dir& dir, const std::vector<std::string>& env,
                          const std::vector<std::string>& options = {})
{
    dir.write("s.tw", script);
    std::vector<std::string> command = tarnwicket_command();
    command.insert(command.end(), options.begin(), options.end());
    command.push_back("--yes");
    command.push_back("s.tw");
    return run_process(command, tarnwicket_options("", dir.path(), env));
}

std::vector<ledger_entry> entries_in(const std::string& path)
{
    std::istringstream lines(read_file_bytes(path));
    std::vector<ledger_entry> entries;
    for (std::string line; std::getline(lines, line);) {
        ledger_entry e;
        EXPECT_TRUE(parse_entry(line, e)) << line;
        entries.push_back(e);
    }
    return entries;
}

void prepare(const temp_dir& dir)
{
    dir.write("station.cfg", read_file_bytes(source_dir() + "/examples/station.cfg"));
    dir.write("filters.rules", read_file_bytes(source_dir() + "/examples/filters.rules"));
    dir.write("fw.hex", make_hex_image(3));
}

class ledger : public testing::Test {
protected:
    void SetUp() override
    {
        // Wine keeps its own LOCALAPPDATA, out of this test's reach.
        if (wine_lane())
            GTEST_SKIP() << "the state folder of a Windows program is its prefix's";
        prepare(dir);
    }
    std::string state_env() const { return "XDG_STATE_HOME=" + state.path(); }
    // The ledger kept under `key`: what a port reaches, or a station's name.
    std::string ledger_of(const std::string& key) const
    {
        return state.path() + "/tarnwicket/" + ledger_file_name(key);
    }
    // A path that stays the station's across emulators, as a by-id path
    // stays a device's: the emulator links it to its pty.
    std::string site_link() const { return dir.file("site-tty"); }
    std::string site_env() const { return "TARNWICKET_COM1=" + site_link(); }

    temp_dir dir;
    temp_dir state;
};

TEST_F(ledger, download_and_firmware_are_kept_and_read_back)
{
    emulator_process emu({"--save-dir", dir.path()});
    const process_result r = run_script("configure station.cfg\nrules filters.rules\nconnect COM1\ndownload\n"
                                        "firmware COM1 fw.hex\nstation\nstation COM1 diff\n",
                                        dir, {emu.com_env(1), state_env()});
    emu.stop();
    ASSERT_EQ(r.status, 0) << r.out << r.err;

    const std::vector<ledger_entry> entries = entries_in(ledger_of(emu.port_path()));
    ASSERT_EQ(entries.size(), 2u);
    const ledger_entry& download = entries[0];
    EXPECT_EQ(download.operation, "download");
    EXPECT_TRUE(download.ok);
    EXPECT_EQ(download.port, "COM1");
    EXPECT_EQ(download.device, emu.port_path());
    EXPECT_NE(download.version.find("Version"), std::string::npos) << download.version;
    EXPECT_EQ(download.config_file, "station.cfg");
    EXPECT_EQ(download.rules_file, "filters.rules");
    // Exactly the records the device received.
    const std::string conf = read_file_bytes(dir.file("conf.bin"));
    const std::string rules = read_file_bytes(dir.file("rules.bin"));
    EXPECT_EQ(download.config_hex, hex_text(conf.data(), conf.size()));
    EXPECT_EQ(download.rules_hex, hex_text(rules.data(), rules.size()));

    const ledger_entry& firmware = entries[1];
    EXPECT_EQ(firmware.operation, "firmware");
    EXPECT_TRUE(firmware.ok);
    EXPECT_EQ(firmware.hex_file, "fw.hex");
    EXPECT_EQ(firmware.hex_sha256, sha256_hex(read_file_bytes(dir.file("fw.hex"))));
    const std::string image = read_file_bytes(dir.file("fw.hex"));
    const long records = static_cast<long>(std::count(image.begin(), image.end(), ':'));
    EXPECT_EQ(firmware.hex_records, records);

    // `station` shows each record's digest as sent.
    EXPECT_NE(r.out.find("Ledger of COM1: 2 entries, the last 2 shown"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("  Configuration station.cfg, SHA-256 " + sha256_hex(conf) + "\n"), std::string::npos);
    EXPECT_NE(r.out.find("  Rules filters.rules, 9 rules, SHA-256 " + sha256_hex(rules) + "\n"), std::string::npos);
    EXPECT_NE(r.out.find("  Firmware fw.hex, " + std::to_string(records) + " records, SHA-256 " + firmware.hex_sha256 + "\n"), std::string::npos);
    EXPECT_NE(r.out.find("Nothing differs from what was sent to COM1 at " + download.time + "\n"), std::string::npos);

    // What differs once other files are compiled, in the displays' words.
    std::string cfg = read_file_bytes(dir.file("station.cfg"));
    cfg.replace(cfg.find("ab1cde"), 6, "zz9zz");
    dir.write("other.cfg", cfg);
    dir.write("other.rules", "drop source XX1XX\n");
    const process_result d = run_script("configure other.cfg\nrules other.rules\nstation COM1 diff\n", dir,
                                        {emu.com_env(1), state_env()});
    EXPECT_EQ(d.status, 0) << d.err;
    const size_t shown = d.out.find("Compiled now, against what was sent to COM1 at " + download.time + ":\n"
                                    "  Station Call AB1CDE -> ZZ9ZZ\n");
    EXPECT_NE(shown, std::string::npos) << d.out;
    EXPECT_NE(d.out.find("  Implicit Rule Action "), std::string::npos) << d.out;
    EXPECT_NE(d.out.find("  rule removed: "), std::string::npos) << d.out;
    EXPECT_NE(d.out.find("  rule added: Drop   source    00   XX1XX\n"), std::string::npos) << d.out;
}

// The device refuses the first packet of the rules after it acknowledged the
// whole configuration: the ledger and `station` say so.
TEST_F(ledger, a_failed_download_is_kept_as_failed_and_not_compared)
{
    emulator_process emu({"--nak", "6:5"});
    const process_result r = run_script("configure station.cfg\nrules filters.rules\nconnect COM1\ndownload\n", dir,
                                        {emu.com_env(1), state_env()});
    emu.stop();
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.out.find("Downloading Configuration succeeded\n"), std::string::npos) << r.out;
    const std::vector<ledger_entry> entries = entries_in(ledger_of(emu.port_path()));
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_FALSE(entries[0].ok);
    EXPECT_EQ(entries[0].reason, "the download failed");
    EXPECT_EQ(entries[0].acknowledged, acknowledged_configuration);
    EXPECT_EQ(entries[0].damage, "");
    const process_result d = run_script("station COM1\nstation COM1 diff\n", dir, {emu.com_env(1), state_env()});
    EXPECT_NE(d.out.find(" download failed: the download failed\n"), std::string::npos) << d.out;
    EXPECT_NE(d.out.find("  The device acknowledged the configuration, not the rules\n"), std::string::npos) << d.out;
    EXPECT_EQ(d.out.find("No successful download to COM1 on record: nothing to compare\n") != std::string::npos,
              true)
        << d.out;
}

// A download stopped by a signal, or by the operator's Ctrl-C, is recorded
// with the run's own reason, in the words the run printed, never as a device
// lost; the parts acknowledged before it are kept too.
TEST_F(ledger, a_download_stopped_by_a_signal_keeps_the_runs_reason)
{
    const struct {
        int sig;
        const char* reason;
    } cases[] = {
        {SIGTERM, "stopped by SIGTERM"}, {SIGINT, "interrupted by the operator"}, {SIGHUP, "stopped by SIGHUP"},
        {SIGQUIT, "stopped by SIGQUIT"}, {SIGUSR1, "stopped by SIGUSR1"},         {SIGUSR2, "stopped by SIGUSR2"},
        {SIGALRM, "stopped by SIGALRM"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reason);
        // The device never answers the first packet of the rules: the
        // download waits there, its configuration acknowledged.
        emulator_process emu({"--no-reply", "6"});
        std::remove(ledger_of(emu.port_path()).c_str());
        process_options opt;
        opt.cwd = dir.path();
        opt.env = {emu.com_env(1), state_env()};
        child_process tw(tarnwicket_command(), opt);
        tw.send("configure station.cfg\nrules filters.rules\nconnect COM1\ndownload\n");
        ASSERT_NE(tw.wait_for("Downloading Configuration succeeded\n", 0, 30000), std::string::npos) << tw.output();
        tw.signal(c.sig);
        const int status = tw.finish(10000);
        EXPECT_EQ(status, c.sig == SIGINT ? 130 : 128 + c.sig) << tw.output();
        emu.stop();
        EXPECT_EQ(tw.output().find("Warning: ledger not kept"), std::string::npos) << tw.output();
        const std::vector<ledger_entry> entries = entries_in(ledger_of(emu.port_path()));
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_FALSE(entries[0].ok);
        EXPECT_EQ(entries[0].reason, c.reason);
        EXPECT_EQ(entries[0].acknowledged, acknowledged_configuration);
    }
}

// A firmware update stopped by a signal is recorded the same way: the run's
// reason, not a failed update, while the loader waits for a record's reply.
TEST_F(ledger, a_firmware_update_stopped_by_a_signal_keeps_the_runs_reason)
{
    for (const int sig : {SIGTERM, SIGINT}) {
        const std::string reason = sig == SIGINT ? "interrupted by the operator" : "stopped by SIGTERM";
        SCOPED_TRACE(reason);
        emulator_process emu({"--loader-silent"});
        std::remove(ledger_of(emu.port_path()).c_str());
        process_options opt;
        opt.cwd = dir.path();
        opt.env = {emu.com_env(1), state_env()};
        child_process tw(tarnwicket_command(), opt);
        tw.send("firmware COM1 fw.hex\ny\n\n");
        ASSERT_NE(tw.wait_for("Connected at 19200\n", 0, 30000), std::string::npos) << tw.output();
        tw.signal(sig);
        EXPECT_EQ(tw.finish(10000), sig == SIGINT ? 130 : 128 + sig) << tw.output();
        emu.stop();
        const std::vector<ledger_entry> entries = entries_in(ledger_of(emu.port_path()));
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0].operation, "firmware");
        EXPECT_FALSE(entries[0].ok);
        EXPECT_EQ(entries[0].reason, reason);
    }
}

// Under a file-size limit too small for the entry, a good download stays
// good: the ledger's write fails as any write does (SIGXFSZ does not end the
// program), the warning says why, the status is the download's, and the
// record keeps no cut line, so the next run's entry reads whole.
TEST_F(ledger, a_file_size_limit_costs_the_entry_and_not_the_run)
{
    const std::string script = "configure station.cfg\nrules filters.rules\nconnect COM1\ndownload\n";
    dir.write("s.tw", script);
    emulator_process emu({"--link", site_link()});
    std::vector<std::string> command = {"/bin/sh", "-c", "ulimit -f 1 && exec \"$@\"", "sh"};
    for (const std::string& word : tarnwicket_command())
        command.push_back(word);
    command.push_back("--yes");
    command.push_back("s.tw");
    const process_result r = run_process(command, tarnwicket_options("", dir.path(), {site_env(), state_env()}));
    emu.stop();
    EXPECT_EQ(r.signal, 0) << r.out << r.err;
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("Downloading Rules succeeded\nDisconnected\nWarning: ledger not kept: cannot write " +
                         ledger_of(site_link()) + ": File too large\n"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(read_file_bytes(ledger_of(site_link())), "");

    emulator_process again({"--link", site_link()});
    const process_result next = run_script(script, dir, {site_env(), state_env()});
    again.stop();
    EXPECT_EQ(next.status, 0) << next.out << next.err;
    const std::vector<ledger_entry> entries = entries_in(ledger_of(site_link()));
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_TRUE(entries[0].ok);
    EXPECT_EQ(entries[0].damage, "");
}

// Two fleet runs at once, each on its own station, several downloads each:
// every entry of both is there, whole, in its station's ledger.
TEST_F(ledger, parallel_runs_lose_no_entry)
{
    constexpr int downloads = 4;
    const auto script = [](const std::string& port) {
        std::string text = "configure station.cfg\nrules filters.rules\n";
        for (int i = 0; i < downloads; i++)
            text += "connect " + port + "\ndownload\n";
        return text;
    };
    temp_dir other;
    prepare(other);
    emulator_process one;
    emulator_process two;
    process_result first;
    process_result second;
    std::thread a([&] { first = run_script(script("COM1"), dir, {one.com_env(1), state_env()}); });
    std::thread b([&] { second = run_script(script("COM2"), other, {two.com_env(2), state_env()}); });
    a.join();
    b.join();
    one.stop();
    two.stop();
    ASSERT_EQ(first.status, 0) << first.out << first.err;
    ASSERT_EQ(second.status, 0) << second.out << second.err;
    for (const auto& [port, device] : {std::pair{"COM1", one.port_path()}, std::pair{"COM2", two.port_path()}}) {
        const std::vector<ledger_entry> entries = entries_in(ledger_of(device));
        EXPECT_EQ(entries.size(), static_cast<size_t>(downloads)) << port;
        for (const ledger_entry& e : entries) {
            EXPECT_TRUE(e.ok);
            EXPECT_EQ(e.device, device);
        }
    }
}

TEST_F(ledger, a_ledger_that_cannot_be_written_is_a_warning)
{
    // The state folder's place is taken by a file.
    const std::string blocked = dir.write("blocked", "a file, not a folder\n");
    emulator_process emu;
    const process_result r = run_script("configure station.cfg\nrules filters.rules\nconnect COM1\ndownload\n", dir,
                                        {emu.com_env(1), "XDG_STATE_HOME=" + blocked});
    emu.stop();
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("Disconnected\nWarning: ledger not kept: cannot create " + blocked +
                         "/tarnwicket: Not a directory\n"),
              std::string::npos)
        << r.out;

    // A link at the ledger's name is not written through.
    const std::string target = dir.write("elsewhere", "untouched\n");
    ASSERT_EQ(mkdir((state.path() + "/tarnwicket").c_str(), 0700), 0);
    emulator_process again;
    ASSERT_EQ(symlink(target.c_str(), ledger_of(again.port_path()).c_str()), 0);
    const process_result l = run_script("configure station.cfg\nrules filters.rules\nconnect COM1\ndownload\n", dir,
                                        {again.com_env(1), state_env()});
    again.stop();
    EXPECT_EQ(l.status, 0) << l.err;
    EXPECT_NE(l.out.find("Warning: ledger not kept: " + ledger_of(again.port_path()) + " is a symbolic link\n"),
              std::string::npos)
        << l.out;
    EXPECT_EQ(read_file_bytes(target), "untouched\n");
}

// Which ledger a download goes to: the one of what the port reaches, so one
// alias pointed at two sites in turn keeps two, or the one of the station's
// name, whatever port reaches it. Each run adds its entry to that ledger
// and to no other.
TEST_F(ledger, a_download_goes_to_the_ledger_of_what_it_reaches_or_of_its_name)
{
    emulator_process a;
    emulator_process b;
    const struct {
        const char* name;
        std::string port;  // as the script writes it
        std::vector<std::string> env;
        std::vector<std::string> options;
        std::string key;  // the ledger it goes to
    } cases[] = {
        {"alias_to_one_site", "COM1", {a.com_env(1)}, {}, a.port_path()},
        {"the_alias_to_another", "COM1", {b.com_env(1)}, {}, b.port_path()},
        {"a_device_path", b.port_path(), {}, {}, b.port_path()},
        {"station_option", "COM1", {a.com_env(1)}, {"--station", "hill-7"}, "hill-7"},
        {"station_variable", "COM1", {b.com_env(1), "TARNWICKET_STATION=north mast"}, {}, "north mast"},
        {"option_over_variable", "COM1", {b.com_env(1), "TARNWICKET_STATION=north mast"}, {"--station", "hill-7"},
         "hill-7"},
        {"variable_set_empty", "COM1", {a.com_env(1), "TARNWICKET_STATION="}, {}, a.port_path()},
    };
    std::map<std::string, size_t> kept;  // file name: entries
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> env = c.env;
        env.push_back(state_env());
        const process_result r =
            run_script("configure station.cfg\nrules filters.rules\nconnect " + c.port + "\ndownload\n", dir, env,
                       c.options);
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        kept[ledger_file_name(c.key)]++;
        std::map<std::string, size_t> found;
        for (const auto& file : std::filesystem::directory_iterator(state.path() + "/tarnwicket"))
            found[file.path().filename().string()] = entries_in(file.path().string()).size();
        EXPECT_EQ(found, kept);
    }
    a.stop();
    b.stop();

    // `station` reads the same ledgers: a port word the ledger of what it
    // reaches, no word in a run named for a station that station's.
    const process_result by_port = run_script("station COM1\n", dir, {a.com_env(1), state_env()}, {"--station", "hill-7"});
    EXPECT_NE(by_port.out.find("Ledger of COM1: 2 entries, the last 2 shown (" + ledger_of(a.port_path()) + ")\n"),
              std::string::npos)
        << by_port.out;
    const process_result by_name = run_script("station\n", dir, {"TARNWICKET_STATION=north mast", state_env()});
    EXPECT_NE(by_name.out.find("Ledger of north mast: 1 entries, the last 1 shown (" + ledger_of("north mast") + ")\n"),
              std::string::npos)
        << by_name.out;
}

}  // namespace
