// The ledger at the console, in-process against the scripted
// monitor on the loopback port: what a download that stopped part way
// records (the parts the device acknowledged, the run's own reason), the
// `station` command on damaged entries, and `station diff` comparing the
// bytes sent with the bytes a download would send now.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "common/interrupt.h"
#include "ledger/ledger.h"
#include "tests/support/console_session.h"
#include "tests/support/console_texts.h"
#include "tests/support/firmware_dialogue.h"
#include "tests/support/process.h"
#include "tests/support/scripted_devices.h"

namespace {

const std::string connect_line = "connect com1 9600\n";
const std::string ack(1, 0x06);
const std::string nak(1, 0x15);

// Every loopback port of these tests is the same station, reached by COM1
// at the same address.
const std::string station_loop = "station";
const std::string station_address = "loop://" + station_loop;

// A state folder of the test's own, so that what it reads back is what it
// wrote; the one the other tests share comes back after it.
class station_console : public testing::Test {
protected:
    void SetUp() override
    {
        const char* shared = std::getenv("XDG_STATE_HOME");
        shared_ = shared != nullptr ? shared : "";
        setenv("XDG_STATE_HOME", state.path().c_str(), 1);
    }
    void TearDown() override
    {
        clear_interrupt();
        if (shared_.empty())
            unsetenv("XDG_STATE_HOME");
        else
            setenv("XDG_STATE_HOME", shared_.c_str(), 1);
    }
    // COM1 is mapped to the loopback port's address: the ledger is kept
    // under what the alias reaches.
    std::string ledger_path() const { return state.path() + "/tarnwicket/" + ledger_file_name(station_address); }

    temp_dir state;
    temp_dir files;

private:
    std::string shared_;
};

// ACK to packets 1 .. packet - 1, then five NAKs to `packet`.
std::function<void(loopback_port&)> refused_at(int packet)
{
    return [packet](loopback_port& p) {
        monitor_options o;
        o.packet_replies.assign(static_cast<size_t>(packet - 1), ack);
        o.packet_replies.insert(o.packet_replies.end(), 5, nak);
        play_monitor(p, o);
    };
}

// One rule: packet 1 announces the configuration, 2 to 4 carry it, 5
// announces the rules, 6 carries the rule, 7 ends the download.
TEST_F(station_console, a_download_cut_short_records_what_was_acknowledged_and_why)
{
    const std::string commands = "configure " + files.write("a.cfg", "call ab1cde\n") + "\nrules " +
                                 files.write("a.rules", "pass circle 25, 45d, 10d\n") + "\n";
    struct cut_case {
        const char* name;
        std::function<void(loopback_port&)> device;
        bool ok;
        const char* reason;
        const char* acknowledged;
        const char* stage;  // where and how it failed, as the session named it
        const char* fault;
        const char* shown;  // the line `station` adds about it, "" for none
    };
    const cut_case cases[] = {
        {"whole", [](loopback_port& p) { play_monitor(p); }, true, "", acknowledged_configuration_and_rules, "", "", ""},
        {"refused_configuration", refused_at(2), false, "the download failed", acknowledged_nothing,
         "configuration_data", "refused", "  The device acknowledged no part of it\n"},
        {"refused_rules", refused_at(6), false, "the download failed", acknowledged_configuration, "rules_data",
         "refused", "  The device acknowledged the configuration, not the rules\n"},
        {"refused_finish", refused_at(7), false, "the download failed", acknowledged_configuration_and_rules,
         "finish", "refused", "  The device acknowledged the configuration and the rules, not the end of the download\n"},
        {"lost_in_the_rules",
         [](loopback_port& p) {
             play_monitor(p);
             p.vanish_after = 10 + 9 + 21 + 64 * 2 + 62 + 21 + 10;
         },
         false, "the device was lost during the download", acknowledged_configuration, "rules_data", "lost",
         "  The device acknowledged the configuration, not the rules\n"},
        // The operator's Ctrl-C while the device takes the rules command:
        // the run's own reason, as the operator read it, not the device's.
        {"interrupted_in_the_rules",
         [](loopback_port& p) {
             play_monitor(p);
             p.interrupt_after_sent = "rules";
         },
         false, "interrupted by the operator", acknowledged_configuration, "rules_command", "lost",
         "  The device acknowledged the configuration, not the rules\n"},
    };
    for (const cut_case& c : cases) {
        SCOPED_TRACE(c.name);
        std::remove(ledger_path().c_str());
        {
            loopback_port port(station_loop);
            c.device(port);
            const console_result r = run_console_on(port, commands + connect_line + "download\n");
            clear_interrupt();
            EXPECT_EQ(r.out.find("Warning: ledger not kept"), std::string::npos) << r.out;
        }
        const ledger_read read = read_ledger({station_address, ""}, 1);
        ASSERT_TRUE(read.ok) << read.reason;
        ASSERT_EQ(read.last_entries.size(), 1u);
        const ledger_entry& e = read.last_entries[0];
        EXPECT_EQ(e.damage, "");
        EXPECT_EQ(e.ok, c.ok);
        EXPECT_EQ(e.reason, c.reason);
        EXPECT_EQ(e.acknowledged, c.acknowledged);
        EXPECT_EQ(e.stage, c.stage);
        EXPECT_EQ(e.fault, c.fault);

        loopback_port idle(station_loop);
        const console_result shown = run_console_on(idle, "station com1\n");
        const size_t rules_line = shown.out.find("  Rules " + files.file("a.rules") + ", 1 rules, SHA-256 ");
        ASSERT_NE(rules_line, std::string::npos) << shown.out;
        const size_t after = shown.out.find('\n', rules_line) + 1;
        EXPECT_EQ(shown.out.compare(after, std::string(c.shown).size(), c.shown), 0) << shown.out;
        if (std::string(c.shown).empty()) {
            EXPECT_EQ(shown.out.find("acknowledged"), std::string::npos) << shown.out;
        }
    }
}

// A failed update keeps where it stopped and how beside its reason: the
// monitor's part or the loader's, and the step.
TEST_F(station_console, an_update_records_where_it_stopped)
{
    struct update_case {
        const char* name;
        std::function<void(loopback_port&)> device;
        const char* stage;
        const char* fault;
    };
    const update_case cases[] = {
        {"whole", [](loopback_port& p) { play_loader(p); }, "", ""},
        {"interrupt_not_written",
         [](loopback_port& p) {
             play_loader(p);
             p.fail_write_at = 1;
         },
         "monitor", "interrupt_not_written"},
        {"no_sync_acknowledgement",
         [](loopback_port& p) {
             loader_options o;
             o.sync_ack = false;
             play_loader(p, o);
         },
         "loader", "no_sync_ack"},
    };
    const std::string image = files.write("fw.hex", firmware_dialogue::resend_image());
    for (const update_case& c : cases) {
        SCOPED_TRACE(c.name);
        std::remove(ledger_path().c_str());
        {
            loopback_port port(station_loop);
            c.device(port);
            run_console_on(port, "firmware 1 " + image + "\ny\n\nx\n");
        }
        const ledger_read read = read_ledger({station_address, ""}, 1);
        ASSERT_TRUE(read.ok) << read.reason;
        ASSERT_EQ(read.last_entries.size(), 1u);
        const ledger_entry& e = read.last_entries[0];
        EXPECT_EQ(e.operation, "firmware");
        EXPECT_EQ(e.ok, std::string(c.stage).empty());
        EXPECT_EQ(e.stage, c.stage);
        EXPECT_EQ(e.fault, c.fault);
    }
}

// One reader for `station` and `station diff`: an entry whose records are
// not what a download writes is shown as damaged by both, never with a
// digest of part of it, and a result that is not "ok" or "failed" is not
// read as a failure.
TEST_F(station_console, damaged_entries_are_shown_as_damaged_by_both_commands)
{
    {
        loopback_port port(station_loop);
        play_monitor(port);
        run_console_on(port, "configure " + files.write("a.cfg", "call ab1cde\n") + "\n" + connect_line +
                                 "download\ny\n");
    }
    const std::string good = read_file_bytes(ledger_path());
    ledger_entry e;
    ASSERT_TRUE(parse_entry(good.substr(0, good.size() - 1), e));
    std::string upper = good;
    const size_t hex = upper.find("\"config_hex\":\"") + 14;
    for (size_t i = hex; upper[i] != '"'; i++)
        upper[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(upper[i])));
    std::string odd = good;
    odd.erase(hex, 1);
    std::string unknown = good;
    unknown.replace(unknown.find("\"result\":\"ok\""), 13, "\"result\":true");
    const struct {
        const char* name;
        std::string line;
        std::string damage;
    } cases[] = {
        {"upper_case", upper, "config_hex is not lower-case hexadecimal, two digits a byte"},
        {"odd_length", odd, "config_hex is not lower-case hexadecimal, two digits a byte"},
        {"result_true", unknown, "its result is neither \"ok\" nor \"failed\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        state.write("tarnwicket/" + ledger_file_name(station_address), good + c.line);
        loopback_port idle(station_loop);
        const console_result r = run_console_on(idle, "station com1\nstation com1 diff\n");
        EXPECT_NE(r.out.find(e.time + " download damaged: " + c.damage + "\n  Port COM1, device " + e.version +
                             "\nCommand> "),
                  std::string::npos)
            << r.out;
        EXPECT_NE(r.out.find("\a\aError: the records of the download of " + e.time + " in " + ledger_path() +
                             " are damaged: " + c.damage + "\n"),
                  std::string::npos)
            << r.out;
        // The whole entry before it is still shown whole.
        EXPECT_NE(r.out.find("  Configuration " + files.file("a.cfg") + ", SHA-256 "), std::string::npos) << r.out;
    }
}

// The comparison is of the bytes a download would send now against the
// bytes sent: values the displays round alike are told apart, and a rule
// that moved to another line of its file says so, since the device gets
// the line number too.
TEST_F(station_console, diff_compares_the_bytes_sent)
{
    const std::string sent_commands = "configure " + files.write("a.cfg", "call ab1cde\nlat 45d\nlon 10d\n") +
                                      "\nrules " + files.write("a.rules", "pass circle 25, 45d, 10d\n") + "\n";
    {
        loopback_port port(station_loop);
        play_monitor(port);
        const console_result r = run_console_on(port, sent_commands + connect_line + "download\n");
        ASSERT_NE(r.out.find("Downloading Rules succeeded\n"), std::string::npos) << r.out;
    }
    const ledger_read read = read_ledger({station_address, ""}, 1);
    ASSERT_TRUE(read.ok && read.last_download) << read.reason;
    const std::string time = read.last_download->time;
    const std::string sent_to = "what was sent to COM1 at " + time;

    const struct {
        const char* name;
        std::string config;  // "" for no configure in the run
        std::string rules;   // "" for no rules in the run
        std::string shown;
    } cases[] = {
        {"same_files", "call ab1cde\nlat 45d\nlon 10d\n", "pass circle 25, 45d, 10d\n",
         "Nothing differs from " + sent_to + "\n"},
        {"values_the_displays_round_alike", "call ab1cde\nlat 45d\nlon 10.000004d\n",
         "pass circle 25.0004, 45d, 10d\n",
         "Compiled now, against " + sent_to + ":\n  Lon 10.000000 -> 10.000004\n"
         "  rule 1 Radius 25.0000 mi -> 25.0004 mi\n"},
        {"a_rule_on_another_line", "call ab1cde\nlat 45d\nlon 10d\n", "; moved down\npass circle 25, 45d, 10d\n",
         "Compiled now, against " + sent_to + ":\n  rule 1 Line 1 -> 2\n"},
        {"a_rule_added_before", "call ab1cde\nlat 45d\nlon 10d\n",
         "drop source XX1XX\npass circle 25, 45d, 10d\n",
         "Compiled now, against " + sent_to + ":\n  Rule count 1 -> 2\n"
         "  rule added: Drop   source    00   XX1XX\n  rule 2 Line 1 -> 2\n"},
        // A part no file was compiled into in this run is not compared: the
        // rules sent are not "removed" because only a configuration was.
        {"only_a_configuration", "call ab1cde\nlat 45d\nlon 10d\n", "",
         "No rules file was compiled in this run: the rules are not compared\nNothing differs from " + sent_to +
             "\n"},
        {"only_rules", "", "pass circle 26, 45d, 10d\n",
         "No configuration file was compiled in this run: the configuration is not compared\n"
         "Compiled now, against " + sent_to + ":\n  rule 1 Radius 25.000 mi -> 26.000 mi\n"},
        {"nothing", "", "", "Nothing compiled in this run to compare with " + sent_to + "\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string commands;
        if (!c.config.empty())
            commands += "configure " + files.write("b.cfg", c.config) + "\n";
        if (!c.rules.empty())
            commands += "rules " + files.write("b.rules", c.rules) + "\n";
        loopback_port idle(station_loop);
        const console_result r = run_console_on(idle, commands + "station com1 diff\n");
        const size_t at = r.out.rfind("Command> ");
        ASSERT_NE(at, std::string::npos) << r.out;
        // What follows the last prompt: the end of input's line end.
        const size_t diff = r.out.rfind("Command> ", at - 1);
        ASSERT_NE(diff, std::string::npos) << r.out;
        EXPECT_EQ(r.out.substr(diff + 9, at - diff - 9), c.shown);
    }
    // Blanks typed after "diff" are not another word.
    loopback_port idle(station_loop);
    const console_result r = run_console_on(idle, "station com1 Diff  \n");
    EXPECT_NE(r.out.find("Command> Nothing compiled in this run to compare with " + sent_to + "\n"), std::string::npos)
        << r.out;
}

// A ledger kept under the alias before ledgers were keyed by what the alias
// reaches is still read while the station has none of its own; the first
// new entry starts the station's own, and the alias's file is left as it was.
TEST_F(station_console, a_ledger_kept_under_the_alias_is_read_until_the_station_has_its_own)
{
    ledger_entry old;
    old.time = "2026-01-02T03:04:05Z";
    old.port = "COM1";
    old.operation = "firmware";
    old.ok = true;
    old.hex_file = "old.hex";
    old.hex_sha256 = std::string(64, 'a');
    old.hex_records = 3;
    ASSERT_EQ(mkdir((state.path() + "/tarnwicket").c_str(), 0700), 0);
    const std::string alias_file = state.write("tarnwicket/" + ledger_file_name("COM1"), entry_json(old) + "\n");
    {
        loopback_port idle(station_loop);
        const console_result r = run_console_on(idle, "station com1\n");
        EXPECT_NE(r.out.find("Ledger of COM1: 1 entries, the last 1 shown (" + alias_file +
                             ")\n2026-01-02T03:04:05Z firmware succeeded\n"),
                  std::string::npos)
            << r.out;
    }
    {
        loopback_port port(station_loop);
        play_monitor(port);
        const console_result r = run_console_on(
            port, "configure " + files.write("a.cfg", "call ab1cde\n") + "\n" + connect_line + "download\ny\n");
        EXPECT_EQ(r.out.find("Warning: ledger not kept"), std::string::npos) << r.out;
    }
    loopback_port idle(station_loop);
    const console_result r = run_console_on(idle, "station com1\n");
    EXPECT_NE(r.out.find("Ledger of COM1: 1 entries, the last 1 shown (" + ledger_path() + ")\n"), std::string::npos)
        << r.out;
    EXPECT_EQ(r.out.find("firmware succeeded"), std::string::npos) << r.out;
    EXPECT_EQ(read_file_bytes(alias_file), entry_json(old) + "\n");
}

}  // namespace
