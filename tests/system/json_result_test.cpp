// --json with the real utility and the real emulator: the result object of a
// batch run, on standard output (the text then on standard error) or in a
// file, parsed back and checked against what the device received.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "common/sha256.h"
#include "tests/support/example_station_run.h"
#include "tests/support/json_reader.h"

namespace {

using json_result = example_station_run;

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

// A difference of station diff as its text line shows it.
std::string text_of(const json& d)
{
    if (d["sent"].kind == json::type::null)
        return "rule added: " + d["now"].text;
    if (d["now"].kind == json::type::null)
        return "rule removed: " + d["sent"].text;
    return d["field"].text + " " + d["sent"].text + " -> " + d["now"].text;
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

// station diff: each field that differs with the value sent and the value
// compiled now, exactly as its text line shows them, a rule added or
// removed as the field "rule" with no value on the side it is not;
// nothing differing is same=true and no difference. A plain `station`
// carries neither key.
TEST_F(json_result, station_diff_names_each_field_sent_and_now)
{
    emulator_process emu;
    const std::vector<std::string> options = {"--yes", "--station", "hill-7", "--json", "-"};
    const process_result first = run(
        options, "configure station.cfg\nrules filters.rules\nconnect COM1\ndownload\nstation\nstation diff\n", emu);
    ASSERT_EQ(first.status, 0) << first.out << first.err;
    json result;
    ASSERT_TRUE(parse_json(first.out, result)) << first.out;
    ASSERT_EQ(result["commands"].items.size(), 6u) << first.out;
    expect_keys(result["commands"].items[4], {});
    const json& unchanged = result["commands"].items[5];
    expect_keys(unchanged, {"same", "differences", "sha256"});
    // Named as the download named what it sent.
    EXPECT_EQ(unchanged["sha256"].text, result["commands"].items[3]["sha256"].text);
    EXPECT_EQ(unchanged["sha256"].text.size(), 64u);
    // Kept by value: `result` is read again below.
    const std::string unchanged_sha256 = unchanged["sha256"].text;
    EXPECT_EQ(unchanged["same"].kind, json::type::boolean);
    EXPECT_TRUE(unchanged["same"].boolean);
    EXPECT_EQ(unchanged["differences"].kind, json::type::array);
    EXPECT_TRUE(unchanged["differences"].items.empty());

    // Another call sign, rule 5's radius changed in place, rule 3 of
    // another kind (removed, and added).
    std::string cfg = read_file_bytes(dir.file("station.cfg"));
    cfg.replace(cfg.find("ab1cde"), 6, "zz9zz");
    dir.write("other.cfg", cfg);
    std::string rules = read_file_bytes(dir.file("filters.rules"));
    rules.replace(rules.find("pass circle 25,"), 15, "pass circle 26,");
    rules.replace(rules.find("drop dst BEACON"), 15, "drop circle 10, 45d, -93d");
    dir.write("other.rules", rules);
    const process_result r = run(options, "configure other.cfg\nrules other.rules\nstation diff\n", emu);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    ASSERT_TRUE(parse_json(r.out, result)) << r.out;
    ASSERT_EQ(result["commands"].items.size(), 3u) << r.out;
    const json& changed = result["commands"].items[2];
    expect_keys(changed, {"same", "differences", "sha256"});
    EXPECT_EQ(changed["sha256"].text.size(), 64u);
    EXPECT_NE(changed["sha256"].text, unchanged_sha256);
    EXPECT_FALSE(changed["same"].boolean);
    const std::vector<json>& differences = changed["differences"].items;
    struct expected {
        const char* field;
        const char* sent;  // nullptr: null
        const char* now;
    };
    const expected wanted[] = {
        {"Station Call", "AB1CDE", "ZZ9ZZ"},
        {"rule", "Drop   destin    00   BEACON", nullptr},
        {"rule", nullptr, "Drop   circle    00   10.000 mi R, 45.000000  D Lat, -93.00000   D Lon"},
        {"rule 5 Radius", "25.000 mi", "26.000 mi"},
    };
    ASSERT_EQ(differences.size(), std::size(wanted)) << r.out << r.err;
    for (size_t i = 0; i < differences.size(); i++) {
        const json& d = differences[i];
        std::vector<std::string> keys;
        for (const auto& member : d.members)
            keys.push_back(member.first);
        EXPECT_EQ(keys, (std::vector<std::string>{"field", "now", "sent"}));
        EXPECT_EQ(d["field"].text, wanted[i].field);
        for (const auto& [value, text] : {std::pair(&d["sent"], wanted[i].sent), std::pair(&d["now"], wanted[i].now)}) {
            if (text == nullptr)
                EXPECT_EQ(value->kind, json::type::null) << r.out;
            else
                EXPECT_EQ(value->text, text) << r.out;
        }
        // The line the text shows for the same difference.
        const std::string line = text_of(d);
        EXPECT_NE(r.err.find("\n  " + line + "\n"), std::string::npos) << line << "\n" << r.err;
    }
}

// A failed command's status and reason, the run's status, the keys of what
// never got as far as sending, and a connect that failed; in a file, the
// text staying on standard output; a station diff with no download on
// record to compare, its keys null.
TEST_F(json_result, in_a_file_names_the_failures)
{
    emulator_process emu;
    const process_result r = run({"--yes", "--keep-going", "--json", "result.json"},
                                 "firmware COM1 missing.hex\nconnect /nonexistent/tty\ndownload\nrules filters.rules\n"
                                 "station COM1 diff\n",
                                 emu);
    EXPECT_EQ(r.status, 5) << r.out << r.err;
    EXPECT_NE(r.out.find("Command> rules filters.rules\n"), std::string::npos) << r.out;
    json result;
    const std::string text = read_file_bytes(dir.file("result.json"));
    ASSERT_TRUE(parse_json(text, result)) << text;
    EXPECT_EQ(result["status"].number, 5);
    const std::vector<json>& commands = result["commands"].items;
    ASSERT_EQ(commands.size(), 5u) << text;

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

    const json& diff = commands[4];
    expect_keys(diff, {"same", "differences", "sha256"});
    EXPECT_EQ(diff["sha256"].kind, json::type::null);
    EXPECT_EQ(diff["status"].number, 0);
    EXPECT_EQ(diff["same"].kind, json::type::null);
    EXPECT_EQ(diff["differences"].kind, json::type::null);
}

}  // namespace
