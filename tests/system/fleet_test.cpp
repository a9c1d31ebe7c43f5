// Fleets and their logs, with the real utility against real emulators:
// ${NAME} in batch lines and its refusal before anything reaches a device, the log a batch run writes to
// a pipe (no bells, no repainted progress, time stamps when asked), and a
// COMn mapped to a network address through a real ser2net.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <ctime>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "tests/support/console_texts.h"
#include "tests/support/emulator.h"
#include "tests/support/hex_image.h"
#include "tests/support/net_server.h"
#include "tests/support/process.h"
#include "tests/support/transcript.h"
#include "tests/support/wine.h"

namespace {

process_result run_batch(const std::vector<std::string>& args, const std::string& cwd,
                         const std::vector<std::string>& env, const std::string& input = "")
{
    std::vector<std::string> command = tarnwicket_command();
    command.insert(command.end(), args.begin(), args.end());
    return run_process(command, tarnwicket_options(input, cwd, env));
}

// An emulator that keeps what it was sent in `dir`.
std::unique_ptr<emulator_process> station_in(const temp_dir& dir, const std::string& name)
{
    mkdir(dir.file(name).c_str(), 0700);
    return std::make_unique<emulator_process>(std::vector<std::string>{
        "--received", dir.file(name + ".received"), "--save-dir", dir.file(name)});
}

bool download_kept(const temp_dir& dir, const std::string& name)
{
    return !read_file_bytes(dir.file(name) + "/conf.bin").empty() &&
           !read_file_bytes(dir.file(name) + "/rules.bin").empty();
}

const std::regex stamped_line("\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d[+-]\\d\\d:\\d\\d [^\\n]*\\n");

// Every line of `log` starts with its time stamp, and the log holds no bell
// and no carriage return.
void expect_stamped_log(const std::string& log)
{
    EXPECT_EQ(log.find_first_of("\a\r"), std::string::npos) << log;
    ASSERT_FALSE(log.empty());
    size_t at = 0;
    for (size_t end; (end = log.find('\n', at)) != std::string::npos; at = end + 1)
        EXPECT_TRUE(std::regex_match(log.substr(at, end + 1 - at), stamped_line)) << log.substr(at, end + 1 - at);
    EXPECT_EQ(at, log.size()) << "the log ends inside a line";
}

struct unset_case {
    const char* name;
    std::vector<std::string> args;  // "s.tw" is `script`
    std::string script;             // also the input, for "-"
    std::string out;                // standard output, whole ("" : nothing printed)
    std::string err;
    bool anything_sent;
};

void PrintTo(const unset_case& c, std::ostream* os) { *os << c.name; }

class fleet_unset : public testing::TestWithParam<unset_case> {};

// A variable that is not set fails the run with status 2 naming it; for -c
// commands and a script file nothing has been printed or sent then; a
// script read from a pipe runs the lines before it.
TEST_P(fleet_unset, fails_the_run_naming_it)
{
    const unset_case& c = GetParam();
    temp_dir dir;
    dir.write("s.tw", c.script);
    auto emu = station_in(dir, "station");
    const process_result r = run_batch(c.args, dir.path(), {emu->com_env(1), "PORT=com1", "EMPTY="}, c.script);
    emu->stop();
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, c.err);
    if (c.out.empty())
        EXPECT_EQ(r.out, "");
    else
        EXPECT_NE(r.out.find(c.out), std::string::npos) << r.out;
    EXPECT_EQ(!read_file_bytes(dir.file("station.received")).empty(), c.anything_sent);
}

const std::string unset_script = "connect ${PORT}\n\n# ${COMMENTS} are not read\ndisconnect ${GONE}\n";

INSTANTIATE_TEST_SUITE_P(
    fleet, fleet_unset,
    testing::Values(
        unset_case{"every_c_command_checked_first",
                   {"-c", "connect ${PORT}", "-c", "download", "-c", "map ${SITE}.svg ${MORE}"},
                   "",
                   "",
                   "tarnwicket: -c 3 failed (status 2): environment variable SITE is not set\n",
                   false},
        unset_case{"script_file_read_ahead",
                   {"s.tw"},
                   unset_script,
                   "",
                   "tarnwicket: s.tw line 4 failed (status 2): environment variable GONE is not set\n",
                   false},
        unset_case{"script_on_standard_input_line_by_line",
                   {"-"},
                   unset_script,
                   "Command> connect com1\nConnecting at 9600...\nConnected at 9600\n" + version_line +
                       "Command> disconnect ${GONE}\nError: environment variable GONE is not set\n",
                   "tarnwicket: - line 4 failed (status 2): environment variable GONE is not set\n",
                   true},
        unset_case{"empty_value",
                   {"-c", "connect ${EMPTY}"},
                   "",
                   "",
                   "tarnwicket: -c 1 failed (status 2): environment variable EMPTY is empty\n",
                   false}));

// The firmware update's log in a pipe: its progress a whole line at each
// tenth, no bell and no carriage return anywhere, every line stamped.
TEST(fleet_log, firmware_progress_in_whole_stamped_lines)
{
    temp_dir dir;
    dir.write("fw.hex", make_hex_image(25));
    auto emu = station_in(dir, "station");
    const process_result r =
        run_batch({"--timestamps", "-y", "-c", "firmware ${PORT} fw.hex"}, dir.path(), {emu->com_env(1), "PORT=com1"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    expect_stamped_log(r.out);
    const std::regex progress_line(" +\\d+s TTC +\\d+s +(\\d+\\.\\d)% =*\\n");
    std::vector<std::string> percents;
    for (std::sregex_iterator it(r.out.begin(), r.out.end(), progress_line), end; it != end; ++it)
        percents.push_back((*it)[1]);
    // 27 records: the first past each tenth.
    const std::vector<std::string> tenths{"11.1", "22.2", "33.3", "40.7", "51.9",
                                          "63.0", "70.4", "81.5", "92.6", "100.0"};
    EXPECT_EQ(percents, tenths) << r.out;
    EXPECT_NE(r.out.find("Firmware update succeeded!\n"), std::string::npos) << r.out;
}

// Without --timestamps the lines are as the console prints them, bells gone.
TEST(fleet_log, batch_output_in_a_pipe_has_no_bells)
{
    temp_dir dir;
    const process_result r = run_batch({"-c", "connect COM7 1234"}, dir.path(), {});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.out.find("Command> connect COM7 1234\nError: "), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find('\a'), std::string::npos) << r.out;
}

// The stamps are the local time with its offset from UTC, for zones east,
// west and on UTC: read back as UTC, each is the time the line was written.
TEST(fleet_log, stamps_are_local_time_with_the_offset)
{
    const struct {
        const char* tz;
        const char* offset;
        int east_seconds;
    } cases[] = {{"UTC0", "+00:00", 0}, {"XST-5:30", "+05:30", 5 * 3600 + 30 * 60}, {"YST7", "-07:00", -7 * 3600}};
    const std::regex stamp("(\\d{4})-(\\d\\d)-(\\d\\d)T(\\d\\d):(\\d\\d):(\\d\\d)([+-]\\d\\d:\\d\\d) ");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tz);
        temp_dir dir;
        const std::time_t before = std::time(nullptr);
        const process_result r =
            run_batch({"--timestamps", "-c", "connect COM7 1234"}, dir.path(), {std::string("TZ=") + c.tz});
        const std::time_t after = std::time(nullptr);
        EXPECT_EQ(r.status, 2) << r.err;
        expect_stamped_log(r.out);
        std::smatch m;
        ASSERT_TRUE(std::regex_search(r.out, m, stamp)) << r.out;
        EXPECT_EQ(m[7].str(), c.offset) << r.out;
        std::tm local{};
        local.tm_year = std::stoi(m[1]) - 1900;
        local.tm_mon = std::stoi(m[2]) - 1;
        local.tm_mday = std::stoi(m[3]);
        local.tm_hour = std::stoi(m[4]);
        local.tm_min = std::stoi(m[5]);
        local.tm_sec = std::stoi(m[6]);
        const std::time_t written = timegm(&local) - c.east_seconds;
        EXPECT_GE(written, before) << r.out;
        EXPECT_LE(written, after) << r.out;
    }
}

// Standard output and standard error in one pipe, as "> log 2>&1" makes
// them: each failure line follows the messages of the command it names,
// though only the output passes through the filter. Stamped, and many
// times over, to give a filter that lags behind every chance to show it.
TEST(fleet_log, failure_lines_follow_their_output)
{
    temp_dir dir;
    std::vector<std::string> command = tarnwicket_command();
    command.insert(command.end(), {"--timestamps", "-k"});
    std::string expected = "Tarnwicket PC Host V-Hold Utility Version 2.2b\n"
                           "Maintained by the Tarnwicket host utility developers\n";
    for (int i = 1; i < 20; i += 2) {
        command.insert(command.end(), {"-c", "connect COM7 1234", "-c", "download"});
        expected += "Command> connect COM7 1234\n"
                    "Error: invalid baud rate: 1234\n"
                    "tarnwicket: -c " + std::to_string(i) + " failed (status 2): invalid baud rate\n"
                    "Command> download\n"
                    "Error: not Connected!\n"
                    "tarnwicket: -c " + std::to_string(i + 1) + " failed (status 4): not connected\n";
    }
    child_process tw(command, tarnwicket_options("", dir.path(), {}), false);
    EXPECT_EQ(tw.finish(60000), 2) << tw.output();
    const std::regex line_stamp("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d[+-]\\d\\d:\\d\\d ",
                                std::regex::multiline);
    EXPECT_EQ(std::regex_replace(tw.output(), line_stamp, ""), expected);
}

// COM4 mapped to a network server: the network port serves it, and its
// messages name both.
TEST(fleet_remote, com_mapped_to_rfc2217_through_ser2net)
{
    if (wine_lane())
        GTEST_SKIP() << "COMn is the system's own port on Windows";
    temp_dir dir;
    dir.write("station.cfg", read_file_bytes(source_dir() + "/examples/station.cfg"));
    dir.write("filters.rules", read_file_bytes(source_dir() + "/examples/filters.rules"));
    auto emu = station_in(dir, "station");
    ser2net_process server(emu->port_path(), ser2net_process::mode::rfc2217);
    const process_result r =
        run_batch({"-c", "configure station.cfg", "-c", "rules filters.rules", "-c", "connect COM4", "-c", "download"},
                  dir.path(), {"TARNWICKET_COM4=" + server.url()});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("Connected at 9600\n"), std::string::npos) << r.out;
    EXPECT_TRUE(download_kept(dir, "station"));

    // A mapping to a server that is not there is told as the network's failure.
    const std::string nobody = "rfc2217://127.0.0.1:" + std::to_string(server.port());
    server.kill();
    const process_result refused = run_batch({"-c", "connect com4"}, dir.path(), {"TARNWICKET_COM4=" + nobody});
    EXPECT_EQ(refused.status, 4);
    EXPECT_NE(refused.out.find("Error: cannot open COM4 (" + nobody + "): connection refused"), std::string::npos)
        << refused.out;
}

}  // namespace
