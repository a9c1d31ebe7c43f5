// The ledger's parts: SHA-256 against the FIPS 180-4 examples, the
// file name of a port, an entry through JSON and back, damaged entries,
// appends from many writers at once and under a file-size limit, and the
// configuration image read back.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/hex.h"
#include "common/sha256.h"
#include "config/station_config.h"
#include "ledger/ledger.h"
#include "tests/support/process.h"

namespace {

TEST(sha256, gives_the_standards_digests)
{
    struct vector_case {
        std::string message;
        const char* digest;
    };
    const vector_case cases[] = {
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const vector_case& c : cases)
        EXPECT_EQ(sha256_hex(c.message), c.digest) << c.message.size() << " bytes";
}

TEST(sha256, is_the_same_whatever_the_pieces)
{
    // Every split of a message over two blocks, across the padding's edges.
    std::string message;
    for (int i = 0; i < 130; i++)
        message += static_cast<char>(i * 7);
    for (size_t length : {55u, 56u, 63u, 64u, 65u, 119u, 120u, 130u}) {
        const std::string whole = sha256_hex(message.substr(0, length));
        for (size_t cut = 0; cut <= length; cut++) {
            sha256 s;
            s.update(message.data(), cut);
            s.update(message.data() + cut, length - cut);
            const sha256::digest d = s.finish();
            ASSERT_EQ(hex_text(d.data(), d.size()), whole) << length << " cut at " << cut;
        }
    }
}

TEST(ledger_file_name, keeps_every_port_apart_and_in_the_folder)
{
    EXPECT_EQ(ledger_file_name("COM3"), "station-COM3.jsonl");
    EXPECT_EQ(ledger_file_name("/dev/ttyUSB0"), "station-%2Fdev%2FttyUSB0.jsonl");
    EXPECT_EQ(ledger_file_name("rfc2217://host:2217"), "station-rfc2217%3A%2F%2Fhost%3A2217.jsonl");
    EXPECT_EQ(ledger_file_name(".."), "station-%2E%2E.jsonl");
    // Names that a cruder scheme would merge.
    const std::set<std::string> names = {ledger_file_name("a/b"), ledger_file_name("a_b"), ledger_file_name("a:b"),
                                         ledger_file_name("a%2Fb")};
    EXPECT_EQ(names.size(), 4u);
}

TEST(ledger_entry, comes_back_from_its_line)
{
    ledger_entry e;
    e.time = "2024-05-01T12:00:00Z";
    e.port = "/dev/serial/by-id/usb-\"odd\"\\name\x01\xe9";
    e.device = "";
    e.version = "Tarnwicket Version 2.3";
    e.operation = "download";
    e.ok = false;
    e.reason = "the download failed";
    e.stage = "rules_data";
    e.fault = "refused";
    e.config_file = "st\tation.cfg";
    e.config_hex = "00ff10";
    e.rules_file = "";
    e.rules_hex = "";
    const std::string line = entry_json(e);
    EXPECT_EQ(line.find('\n'), std::string::npos);
    for (const char ch : line)
        EXPECT_TRUE(ch >= 0x20 && ch < 0x7F) << line;
    EXPECT_NE(line.find("\"config_sha256\":\"" + sha256_hex(std::string("\x00\xff\x10", 3)) + "\""),
              std::string::npos)
        << line;
    ledger_entry back;
    ASSERT_TRUE(parse_entry(line, back)) << line;
    EXPECT_EQ(back.port, e.port);
    EXPECT_EQ(back.config_file, e.config_file);
    EXPECT_EQ(back.config_hex, e.config_hex);
    EXPECT_EQ(back.reason, e.reason);
    EXPECT_EQ(back.stage, e.stage);
    EXPECT_EQ(back.fault, e.fault);
    EXPECT_FALSE(back.ok);

    ledger_entry f;
    f.port = "COM1";
    f.operation = "firmware";
    f.ok = true;
    f.hex_file = "fw.hex";
    f.hex_records = 84;
    // A success names no stage or fault, and its line carries none.
    EXPECT_EQ(entry_json(f).find("\"stage\""), std::string::npos);
    ASSERT_TRUE(parse_entry(entry_json(f), back));
    EXPECT_TRUE(back.ok);
    EXPECT_EQ(back.stage, "");
    EXPECT_EQ(back.hex_records, 84);

    // A line a crash cut short, or any other text, is no entry.
    for (const std::string& bad : {line.substr(0, line.size() / 2), std::string("{}"), std::string("not json"),
                                  line + "x"})
        EXPECT_FALSE(parse_entry(bad, back)) << bad;
}

// A download entry as a download writes it: the default image counting
// `rules` rules, and that many rules.
ledger_entry whole_download(int rules)
{
    ledger_entry e;
    e.time = "2024-05-01T12:00:00Z";
    e.port = "COM3";
    e.operation = "download";
    e.ok = true;
    e.acknowledged = acknowledged_configuration_and_rules;
    rules_state counted;
    counted.rule_count = static_cast<uint16_t>(rules);
    uint8_t image[station_config_size];
    encode_station_image(default_config, counted, image);
    e.config_hex = hex_text(image, sizeof image);
    const std::string table(static_cast<size_t>(rules) * filter_rule_size, '\x34');
    e.rules_hex = hex_text(table.data(), table.size());
    return e;
}

// `line` with the first `from` after `after` replaced by `to`.
std::string edited(std::string line, const std::string& after, const std::string& from, const std::string& to)
{
    const size_t at = line.find(from, line.find(after));
    EXPECT_NE(at, std::string::npos) << from;
    return at == std::string::npos ? line : line.replace(at, from.size(), to);
}

// Every entry that entry_json could not have written reads back as damaged,
// never as a record with a digest of part of it or as a failure: one
// reader, so `station` and `station diff` judge an entry alike.
TEST(parse_entry, tells_a_damaged_entry_from_a_whole_one)
{
    const ledger_entry good = whole_download(2);
    const std::string line = entry_json(good);
    const std::string config_hex = "\"config_hex\":\"" + good.config_hex + "\"";
    const std::string fifty_four = entry_json(whole_download(54));
    ledger_entry firmware;
    firmware.operation = "firmware";
    firmware.port = "COM3";
    firmware.ok = true;
    firmware.hex_file = "fw.hex";
    firmware.hex_sha256 = sha256_hex("image");
    firmware.hex_records = 12;
    const std::string firmware_line = entry_json(firmware);
    const auto upper_case = [](std::string text) {
        for (char& ch : text)
            ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        return text;
    };
    const std::string upper = upper_case(good.config_hex);
    ASSERT_NE(upper, good.config_hex);
    struct damage_case {
        const char* name;
        std::string line;
        std::string damage;  // "" for a whole entry
        bool ok;
    };
    const damage_case cases[] = {
        {"whole download", line, "", true},
        {"whole firmware update", firmware_line, "", true},
        {"upper-case hexadecimal", edited(line, "config_hex", good.config_hex, upper),
         "config_hex is not lower-case hexadecimal, two digits a byte", true},
        {"odd-length hexadecimal", edited(line, "config_hex", good.config_hex, good.config_hex.substr(1)),
         "config_hex is not lower-case hexadecimal, two digits a byte", true},
        {"a number for the hexadecimal", edited(line, "", config_hex, "\"config_hex\":1234"),
         "a value that should be text is not", true},
        {"a configuration cut short", edited(line, "config_hex", good.config_hex, good.config_hex.substr(2)),
         "config_hex holds 177 bytes, not 178", true},
        {"half a rule", edited(line, "rules_hex", good.rules_hex, good.rules_hex.substr(2)),
         "rules_hex holds 55 bytes, not a whole number of 28-byte rules", true},
        {"more rules than the table holds", fifty_four, "rules_hex holds 54 rules; the device's table holds 50", true},
        {"a rule the configuration does not count",
         edited(line, "rules_hex", good.rules_hex, good.rules_hex + std::string(56, '3')),
         "the configuration counts 2 rules, rules_hex holds 3", true},
        {"a digest of other bytes", edited(line, "", "\"config_sha256\":\"", "\"config_sha256\":\"0"),
         "config_sha256 is not the digest of config_hex", true},
        {"a result that is true", edited(line, "", "\"result\":\"ok\"", "\"result\":true"),
         "its result is neither \"ok\" nor \"failed\"", false},
        {"parts acknowledged that no download names", edited(line, "", acknowledged_configuration_and_rules, "all"),
         "its acknowledged parts are none a download names", true},
        {"a success with a part unacknowledged",
         edited(line, "", acknowledged_configuration_and_rules, acknowledged_configuration),
         "it succeeded without every part acknowledged", true},
        {"an update without a count", edited(firmware_line, "", "\"hex_records\":12", "\"hex_records\":\"12\""),
         "hex_records is not a count", true},
        {"an update's digest in capitals", edited(firmware_line, "", firmware.hex_sha256, upper_case(firmware.hex_sha256)),
         "hex_sha256 is not a SHA-256 in lower-case hexadecimal", true},
        {"an operation of no kind", edited(firmware_line, "", "\"firmware\"", "\"erase\""),
         "its operation is neither download nor firmware", true},
    };
    for (const damage_case& c : cases) {
        ledger_entry e;
        ASSERT_TRUE(parse_entry(c.line, e)) << c.name;
        EXPECT_EQ(e.damage, c.damage) << c.name;
        EXPECT_EQ(e.ok, c.ok) << c.name;
        download_payload records;
        EXPECT_EQ(records_of(e, records), c.damage.empty() && e.operation == "download") << c.name;
    }
    ledger_entry back;
    ASSERT_TRUE(parse_entry(line, back));
    download_payload records;
    ASSERT_TRUE(records_of(back, records));
    EXPECT_EQ(hex_text(records.config.data(), records.config.size()), good.config_hex);
    EXPECT_EQ(records.rules.size(), 2 * filter_rule_size);
    EXPECT_EQ(back.acknowledged, acknowledged_configuration_and_rules);
}

// A download whose result is damaged may have been the last one sent: the
// comparison must not pass over it to an older download.
TEST(read_ledger, takes_a_download_of_unknown_result_for_the_last)
{
    temp_dir state;
    ASSERT_EQ(setenv("XDG_STATE_HOME", state.path().c_str(), 1), 0);
    const ledger_entry older = whole_download(1);
    ASSERT_TRUE(append_entry({older.port, ""}, older).ok);
    ledger_entry failed = whole_download(0);
    failed.ok = false;
    failed.acknowledged = acknowledged_nothing;
    const std::string unknown = edited(entry_json(whole_download(2)), "", "\"result\":\"ok\"", "\"result\":1");
    const std::string path = state.path() + "/tarnwicket/" + ledger_file_name("COM3");
    state.write("tarnwicket/" + ledger_file_name("COM3"),
                read_file_bytes(path) + unknown + "\n" + entry_json(failed) + "\n");
    const ledger_read r = read_ledger({"COM3", ""}, 10);
    ASSERT_TRUE(r.ok) << r.reason;
    EXPECT_EQ(r.entry_count, 3);
    ASSERT_TRUE(r.last_download);
    EXPECT_TRUE(r.last_download->result_unknown);
    EXPECT_FALSE(r.last_download->damage.empty());
    unsetenv("XDG_STATE_HOME");
}

// Under a file-size limit the write fails part way; SIGXFSZ ignored (as the
// program does), it fails with EFBIG, and the half line is taken back: the
// record is as it was, and the next entry reads whole after the earlier ones.
TEST(append_entry, takes_back_a_line_a_file_size_limit_cut)
{
    temp_dir state;
    ASSERT_EQ(setenv("XDG_STATE_HOME", state.path().c_str(), 1), 0);
    const ledger_entry first = whole_download(0);
    ASSERT_TRUE(append_entry({first.port, ""}, first).ok);
    const std::string path = state.path() + "/tarnwicket/" + ledger_file_name("COM3");
    const std::string before = read_file_bytes(path);
    const ledger_entry big = whole_download(50);
    ASSERT_GT(entry_json(big).size(), 2048u);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{static_cast<rlim_t>(before.size() + 1024), static_cast<rlim_t>(before.size() + 1024)};
        setrlimit(RLIMIT_FSIZE, &limit);
        const ledger_written w = append_entry({big.port, ""}, big);
        _exit(!w.ok && w.reason == "cannot write " + path + ": File too large" ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the write did not fail with EFBIG";
    EXPECT_EQ(read_file_bytes(path), before);
    ASSERT_TRUE(append_entry({big.port, ""}, big).ok);
    const ledger_read r = read_ledger({"COM3", ""}, 10);
    ASSERT_TRUE(r.ok) << r.reason;
    EXPECT_EQ(r.unreadable_lines, 0);
    EXPECT_EQ(r.entry_count, 2);
    unsetenv("XDG_STATE_HOME");
}

// Writers at once on one station's ledger: every line arrives whole. A line
// an earlier writer left cut short does not swallow the next entry.
TEST(append_entry, loses_nothing_to_writers_at_once)
{
    temp_dir state;
    ASSERT_EQ(setenv("XDG_STATE_HOME", state.path().c_str(), 1), 0);
    ledger_entry first;
    first.port = "COM7";
    first.operation = "firmware";
    ASSERT_TRUE(append_entry({first.port, ""}, first).ok);
    const std::string path = state.path() + "/tarnwicket/" + ledger_file_name("COM7");
    {
        std::string cut = read_file_bytes(path);
        cut.resize(cut.size() / 2);
        state.write("tarnwicket/" + ledger_file_name("COM7"), cut);
    }
    constexpr int writers = 8;
    constexpr int each = 25;
    std::vector<std::thread> threads;
    for (int w = 0; w < writers; w++)
        threads.emplace_back([w] {
            for (int i = 0; i < each; i++) {
                ledger_entry e;
                e.port = "COM7";
                e.operation = "download";
                e.ok = true;
                e.config_hex = std::string(356, "0123456789abcdef"[w]);
                e.reason = std::to_string(w) + ":" + std::to_string(i);
                EXPECT_TRUE(append_entry({e.port, ""}, e).ok);
            }
        });
    for (std::thread& t : threads)
        t.join();
    const ledger_read r = read_ledger({"COM7", ""}, writers * each + 1);
    ASSERT_TRUE(r.ok) << r.reason;
    EXPECT_EQ(r.unreadable_lines, 1);  // the cut line alone
    EXPECT_EQ(r.entry_count, writers * each);
    std::set<std::string> seen;
    for (const ledger_entry& e : r.last_entries)
        seen.insert(e.reason);
    EXPECT_EQ(seen.size(), static_cast<size_t>(writers * each));
    unsetenv("XDG_STATE_HOME");
}

// A record that has grown for years, with a line no entry can be as long as
// among its entries: read a line at a time, it gives the last entries asked
// for, the last successful download however far back, and the counts.
TEST(read_ledger, keeps_the_last_entries_and_the_last_download_of_a_long_record)
{
    temp_dir state;
    ASSERT_EQ(setenv("XDG_STATE_HOME", state.path().c_str(), 1), 0);
    const auto entry = [](const std::string& operation, bool ok, int n) {
        ledger_entry e;
        e.port = "COM3";
        e.operation = operation;
        e.ok = ok;
        e.reason = std::to_string(n);
        return entry_json(e) + "\n";
    };
    std::string text;
    for (int n = 0; n < 2000; n++)
        text += entry("download", n % 3 != 0, n);  // the last good one: 1999
    text += std::string(longest_entry_line + 10, 'x') + "\n";
    text += entry("download", true, 2000);
    for (int n = 2001; n < 2030; n++)
        text += entry(n % 2 == 0 ? "firmware" : "download", n % 2 == 0, n);  // no good download
    ASSERT_EQ(mkdir((state.path() + "/tarnwicket").c_str(), 0700), 0);
    state.write("tarnwicket/" + ledger_file_name("COM3"), text.substr(0, text.size() - 1));  // no last line end

    const ledger_read r = read_ledger({"COM3", ""}, 10);
    ASSERT_TRUE(r.ok) << r.reason;
    EXPECT_EQ(r.entry_count, 2030);
    EXPECT_EQ(r.unreadable_lines, 1);
    ASSERT_EQ(r.last_entries.size(), 10u);
    EXPECT_EQ(r.last_entries.front().reason, "2020");
    EXPECT_EQ(r.last_entries.back().reason, "2029");
    ASSERT_TRUE(r.last_download);
    EXPECT_EQ(r.last_download->reason, "2000");
    unsetenv("XDG_STATE_HOME");
}

TEST(station_image, reads_back_what_was_encoded)
{
    station_config c = default_config;
    c.altitude = -12;
    c.base_lat = 45.25f;
    c.dupe_window = 30;
    c.beacon_comment[0] = 'x';
    rules_state rules;
    rules.rule_count = 7;
    rules.implicit_action = implicit_drop;
    uint8_t image[station_config_size];
    encode_station_image(c, rules, image);
    station_config back{};
    rules_state back_rules;
    decode_station_image(image, back, back_rules);
    uint8_t again[station_config_size];
    encode_station_image(back, back_rules, again);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(image), sizeof image),
              std::string(reinterpret_cast<char*>(again), sizeof again));
    EXPECT_EQ(back_rules.rule_count, 7);
    EXPECT_EQ(back_rules.implicit_action, implicit_drop);
    EXPECT_EQ(back.altitude, -12);
}

}  // namespace
