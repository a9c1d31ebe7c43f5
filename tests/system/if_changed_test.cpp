// --if-changed with the real utility and the real emulator: a download or a
// firmware update that the station's ledger says the station already took
// sends nothing (the emulator's received bytes prove it) and says so; one
// that differs, or that follows a failed one, goes out as always.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "ledger/ledger.h"
#include "tests/support/example_station_run.h"

namespace {

class if_changed : public example_station_run {
protected:
    process_result run(const std::string& script, const emulator_process& emu, bool only_if_changed = true)
    {
        // The station named, as a fleet names each of its own: the ledger
        // is the same file whichever pty the emulator of a test has.
        std::vector<std::string> options{"--yes", "--station", "COM1"};
        if (only_if_changed)
            options.push_back("--if-changed");
        return example_station_run::run(options, script, emu);
    }

    std::vector<ledger_entry> entries() const
    {
        std::istringstream lines(read_file_bytes(state.path() + "/tarnwicket/" + ledger_file_name("COM1")));
        std::vector<ledger_entry> all;
        for (std::string line; std::getline(lines, line);) {
            ledger_entry e;
            EXPECT_TRUE(parse_entry(line, e)) << line;
            all.push_back(e);
        }
        return all;
    }

    std::string received() const { return read_file_bytes(dir.file("received.bin")); }
};

const char download_script[] = "configure station.cfg\nrules filters.rules\nconnect COM1\ndownload\nconnect COM1\n";

TEST_F(if_changed, a_download_already_taken_sends_nothing_and_a_changed_one_goes)
{
    emulator_process emu({"--save-dir", dir.path(), "--received", dir.file("received.bin")});
    // No ledger yet: it goes as without the option.
    const process_result first = run(download_script, emu);
    ASSERT_EQ(first.status, 0) << first.out << first.err;
    EXPECT_EQ(first.out.find("unchanged since"), std::string::npos) << first.out;
    const std::string conf = read_file_bytes(dir.file("conf.bin"));
    ASSERT_EQ(entries().size(), 1u);
    const std::string time = entries()[0].time;

    // The same records: only the two connects reach the device, the
    // connection ends as after a download (the second connect goes), and
    // the ledger gets no entry.
    const size_t before = received().size();
    const process_result second = run(download_script, emu);
    EXPECT_EQ(second.status, 0) << second.out << second.err;
    EXPECT_NE(second.out.find("unchanged since " + time + ": nothing sent\nDisconnected\n"), std::string::npos)
        << second.out;
    const std::string new_bytes = received().substr(before);
    EXPECT_EQ(new_bytes.find("download"), std::string::npos) << new_bytes;
    EXPECT_LT(new_bytes.size(), conf.size()) << new_bytes;
    EXPECT_EQ(entries().size(), 1u);

    // Another configuration goes, and is then the one on record.
    std::string cfg = read_file_bytes(dir.file("station.cfg"));
    cfg.replace(cfg.find("ab1cde"), 6, "zz9zz");
    dir.write("station.cfg", cfg);
    const process_result changed = run(download_script, emu);
    EXPECT_EQ(changed.status, 0) << changed.out << changed.err;
    EXPECT_EQ(changed.out.find("unchanged since"), std::string::npos) << changed.out;
    EXPECT_NE(read_file_bytes(dir.file("conf.bin")), conf);
    ASSERT_EQ(entries().size(), 2u);
    EXPECT_TRUE(entries()[1].ok);
}

// A download that failed after the records were taken may have left part of
// new ones in the device: the next goes, though its records are the ones
// last taken whole.
TEST_F(if_changed, a_failed_download_since_the_last_good_one_sends_again)
{
    {
        emulator_process emu;
        ASSERT_EQ(run(download_script, emu).status, 0);
    }
    {
        emulator_process emu({"--nak", "6:5"});
        EXPECT_NE(run(download_script, emu, false).status, 0);
    }
    emulator_process emu({"--save-dir", dir.path()});
    const process_result again = run(download_script, emu);
    EXPECT_EQ(again.status, 0) << again.out << again.err;
    EXPECT_EQ(again.out.find("unchanged since"), std::string::npos) << again.out;
    EXPECT_NE(read_file_bytes(dir.file("rules.bin")), "");
    EXPECT_EQ(entries().size(), 3u);
}

TEST_F(if_changed, firmware_already_taken_sends_nothing)
{
    emulator_process emu({"--received", dir.file("received.bin")});
    const process_result first = run("firmware COM1 fw.hex\n", emu);
    ASSERT_EQ(first.status, 0) << first.out << first.err;
    ASSERT_EQ(entries().size(), 1u);
    const size_t before = received().size();
    const process_result second = run("firmware COM1 fw.hex\n", emu);
    EXPECT_EQ(second.status, 0) << second.out << second.err;
    EXPECT_NE(second.out.find("unchanged since " + entries()[0].time + ": nothing sent\n"), std::string::npos)
        << second.out;
    EXPECT_EQ(second.out.find("Firmware update succeeded"), std::string::npos) << second.out;
    EXPECT_EQ(received().size(), before);
    EXPECT_EQ(entries().size(), 1u);

    // Another image goes.
    dir.write("fw.hex", make_hex_image(4));
    const process_result other = run("firmware COM1 fw.hex\n", emu);
    EXPECT_EQ(other.status, 0) << other.out << other.err;
    EXPECT_GT(received().size(), before);
    EXPECT_EQ(entries().size(), 2u);
}

}  // namespace
