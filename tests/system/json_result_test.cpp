// --json with the real utility and the real emulator: the result object of a
// batch run, on standard output (the text then on standard error) or in a
// file, parsed back and checked against what the device received.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "common/sha256.h"
#include "tests/support/emulator.h"
#include "tests/support/hex_image.h"
#include "tests/support/json_reader.h"
#include "tests/support/process.h"
#include "tests/support/transcript.h"
#include "tests/support/wine.h"

namespace {

class json_result : public testing::Test {
protected:
    void SetUp() override
    {
        if (wine_lane())
            GTEST_SKIP() << "the state folder of a Windows program is its prefix's";
        dir.write("station.cfg", read_file_bytes(source_dir() + "/examples/station.cfg"));
        dir.write("filters.rules", read_file_bytes(source_dir() + "/examples/filters.rules"));
        dir.write("fw.hex", make_hex_image(3));
    }

    process_result run(const std::vector<std::string>& options, const std::string& script,
                       const emulator_process& emu)
    {
        dir.write("s.tw", script);
        std::vector<std::string> command = tarnwicket_command();
        command.insert(command.end(), options.begin(), options.end());
        command.push_back("s.tw");
        return run_process(command,
                           tarnwicket_options("", dir.path(), {emu.com_env(1), "XDG_STATE_HOME=" + state.path()}));
    }

    temp_dir dir;
    temp_dir state;
};

// Every key a command of its kind carries, and nothing else.
void expect_keys(const json& c, std::vector<std::string> keys)
{
    for (const char* common : {"line", "command", "status", "reason"})
        keys.push_back(common);
    std::vector<std::string> found;
    for (const auto& member : c.members)
        found.push_back(member.first);
    std::sort(keys.begin(), keys.end());
    EXPECT_EQ(found, keys) << c["line"].text;
}

const char script[] = "configure station.cfg\nrules filters.rules\nconnect COM1\ndownload\nfirmware COM1 fw.hex\n";

TEST_F(json_result, on_standard_output_names_each_command_and_what_it_sent)
{
    emulator_process emu({"--save-dir", dir.path()});
    const process_result r = run({"--yes", "--json", "-"}, script, emu);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    // The text went to standard error, the object alone to standard output.
    EXPECT_NE(r.err.find("Command> download\n"), std::string::npos) << r.err;
    json result;
    ASSERT_TRUE(parse_json(r.out, result)) << r.out;
    EXPECT_EQ(result["status"].number, 0);
    const std::vector<json>& commands = result["commands"].items;
    ASSERT_EQ(commands.size(), 5u) << r.out;
    EXPECT_EQ(commands[0]["line"].text, "configure station.cfg");
    EXPECT_EQ(commands[0]["command"].text, "configure");
    expect_keys(commands[0], {});

    const json& connect = commands[2];
    expect_keys(connect, {"rate", "version"});
    EXPECT_EQ(connect["rate"].number, 9600);
    EXPECT_NE(connect["version"].text.find("Version"), std::string::npos) << r.out;

    const json& download = commands[3];
    expect_keys(download, {"sent", "sha256"});
    EXPECT_EQ(download["status"].number, 0);
    EXPECT_EQ(download["reason"].text, "");
    EXPECT_EQ(download["sent"].kind, json::type::boolean);
    EXPECT_TRUE(download["sent"].boolean);
    EXPECT_EQ(download["sha256"].text,
              sha256_hex(read_file_bytes(dir.file("conf.bin")) + read_file_bytes(dir.file("rules.bin"))));

    const json& firmware = commands[4];
    expect_keys(firmware, {"sent", "sha256"});
    EXPECT_TRUE(firmware["sent"].boolean);
    EXPECT_EQ(firmware["sha256"].text, sha256_hex(read_file_bytes(dir.file("fw.hex"))));

    // Again with --if-changed: nothing sent, the same digests named.
    const process_result again = run({"--yes", "--if-changed", "--json", "-"}, script, emu);
    ASSERT_EQ(again.status, 0) << again.out << again.err;
    json second;
    ASSERT_TRUE(parse_json(again.out, second)) << again.out;
    ASSERT_EQ(second["commands"].items.size(), 5u) << again.out;
    for (size_t i : {3, 4}) {
        const json& c = second["commands"].items[i];
        EXPECT_EQ(c["sent"].kind, json::type::boolean);
        EXPECT_FALSE(c["sent"].boolean) << again.out;
        EXPECT_EQ(c["sha256"].text, commands[i]["sha256"].text);
    }
}

// A failed command's status and reason, the run's status, the keys of what
// never got as far as sending, and a connect that failed; in a file, the
// text staying on standard output.
TEST_F(json_result, in_a_file_names_the_failures)
{
    emulator_process emu;
    const process_result r = run({"--yes", "--keep-going", "--json", "result.json"},
                                 "firmware COM1 missing.hex\nconnect /nonexistent/tty\ndownload\nrules filters.rules\n", emu);
    EXPECT_EQ(r.status, 5) << r.out << r.err;
    EXPECT_NE(r.out.find("Command> rules filters.rules\n"), std::string::npos) << r.out;
    json result;
    const std::string text = read_file_bytes(dir.file("result.json"));
    ASSERT_TRUE(parse_json(text, result)) << text;
    EXPECT_EQ(result["status"].number, 5);
    const std::vector<json>& commands = result["commands"].items;
    ASSERT_EQ(commands.size(), 4u) << text;

    const json& firmware = commands[0];
    expect_keys(firmware, {"sent", "sha256"});
    EXPECT_EQ(firmware["status"].number, 5);
    EXPECT_EQ(firmware["reason"].text, "the firmware update failed");
    EXPECT_FALSE(firmware["sent"].boolean);
    EXPECT_EQ(firmware["sha256"].kind, json::type::null);

    const json& connect = commands[1];
    expect_keys(connect, {"rate", "version"});
    EXPECT_EQ(connect["status"].number, 4);
    EXPECT_NE(connect["reason"].text, "");
    EXPECT_EQ(connect["rate"].kind, json::type::null);
    EXPECT_EQ(connect["version"].kind, json::type::null);

    const json& download = commands[2];
    expect_keys(download, {"sent", "sha256"});
    EXPECT_NE(download["status"].number, 0);
    EXPECT_NE(download["reason"].text, "");
    EXPECT_FALSE(download["sent"].boolean);

    EXPECT_EQ(commands[3]["status"].number, 0);
    EXPECT_EQ(commands[3]["reason"].text, "");
}

}  // namespace
