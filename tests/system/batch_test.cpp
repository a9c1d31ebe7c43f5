// Batch runs of the real utility: scripts and -c lines against the real
// emulator, each row with the exit status, what standard error names, and
// what the device received; then the scripts that are refused, with no
// device at all.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/console_texts.h"
#include "tests/support/firmware_dialogue.h"
#include "tests/support/hex_image.h"
#include "tests/support/emulator.h"
#include "tests/support/process.h"
#include "tests/support/transcript.h"
#include "tests/support/wine.h"

namespace {

// A circle east of the example station where it meant west: the warning
// of a far shape.
const std::string far_rules_text = "pass circle 10, 45.5d, 93.25d\n";

process_result run_batch(const std::vector<std::string>& args, const std::string& cwd,
                         const std::vector<std::string>& env = {}, const std::string& input = "")
{
    std::vector<std::string> command = tarnwicket_command();
    command.insert(command.end(), args.begin(), args.end());
    return run_process(command, tarnwicket_options(input, cwd, env));
}

struct device_case {
    const char* name;
    std::vector<std::string> args;     // "script" stands for the script below
    std::string script;
    std::vector<std::string> emulator;  // emulator options
    int status;
    std::string err;                    // standard error, whole
    bool saved;                         // the device kept a download
    bool programmed;                    // the device's loader got the image
    bool anything_received;             // any byte reached the device
    bool device_lost = false;           // the device vanishes during the run
    // Wine's serial driver reads a pseudo-terminal whose device is gone as
    // silence, not as an error: where the run then only waits for replies,
    // the loss is a reply that never came, status 5 with this on standard
    // error. Empty where a write follows, which Wine does refuse.
    std::string err_under_wine = "";
    std::vector<std::string> env = {};  // more of the utility's environment
};

void PrintTo(const device_case& c, std::ostream* os) { *os << c.name; }

class batch_device : public testing::TestWithParam<device_case> {};

TEST_P(batch_device, ends_with_the_status_of_the_first_failure)
{
    const device_case& c = GetParam();
    temp_dir dir;
    dir.write("station.cfg", read_file_bytes(source_dir() + "/examples/station.cfg"));
    dir.write("filters.rules", read_file_bytes(source_dir() + "/examples/filters.rules"));
    dir.write("bad.cfg", "this is no configuration\n");
    dir.write("far.rules", far_rules_text);
    dir.write("fw.hex", make_hex_image(2));
    dir.write("s.tw", c.script);
    std::vector<std::string> emu_args{"--received", dir.file("received.bin"), "--save-dir", dir.path(),
                                      "--save-image", dir.file("image.txt")};
    emu_args.insert(emu_args.end(), c.emulator.begin(), c.emulator.end());
    emulator_process emu(emu_args);
    std::vector<std::string> env = c.env;
    env.push_back(emu.com_env(1));
    const process_result r = run_batch(c.args, dir.path(), env);
    emu.stop();
    int status = c.status;
    std::string err = c.err;
    if (c.device_lost && wine_lane() && !c.err_under_wine.empty()) {
        status = 5;
        err = c.err_under_wine;
    }
    EXPECT_EQ(r.status, status) << r.out << r.err << emu.output();
    EXPECT_EQ(r.err, err);
    const bool saved = !read_file_bytes(dir.file("conf.bin")).empty();
    EXPECT_EQ(saved, c.saved);
    EXPECT_EQ(read_file_bytes(dir.file("image.txt")) == programmed_image(make_hex_image(2)), c.programmed);
    EXPECT_EQ(!read_file_bytes(dir.file("received.bin")).empty(), c.anything_received);
}

const std::string compiled = "configure station.cfg\nrules filters.rules\n";

// The emulator's byte count at which it dies during a firmware update: the
// first record of the image sent, and 5 bytes of the second.
std::string first_record_answered()
{
    const std::string hex = make_hex_image(2);
    const std::string before = firmware_dialogue::monitor_bytes + firmware_dialogue::greeting_bytes +
                               firmware_dialogue::sent(hex.substr(0, hex.find('\n')));
    return std::to_string(before.size() + 5);
}

INSTANTIATE_TEST_SUITE_P(
    batch, batch_device,
    testing::Values(
        device_case{"happy_path", {"s.tw"}, "# one station\n\n" + compiled + "connect com1 9600\ndownload\n", {},
                    0, "", true, false, true},
        device_case{"compile_failure_stops_before_download",
                    {"s.tw"}, "configure bad.cfg\nrules filters.rules\nconnect com1 9600\ndownload\n", {}, 3,
                    "tarnwicket: s.tw line 1 failed (status 3): the Configuration did not compile\n", false,
                    false, false},
        device_case{"device_killed_mid_download",
                    {"s.tw"}, compiled + "connect com1 9600\ndownload\n", {"--vanish-after", "120"}, 4,
                    "tarnwicket: s.tw line 4 failed (status 4): the device was lost during the download\n",
                    false, false, true, true, "tarnwicket: s.tw line 4 failed (status 5): the download failed\n"},
        // A port that vanishes is the device status in every command.
        device_case{"device_killed_mid_firmware_update",
                    {"-y", "-c", "firmware com1 fw.hex"}, "", {"--vanish-after", first_record_answered()}, 4,
                    "tarnwicket: -c 1 failed (status 4): the device was lost during the update\n", false, false,
                    true, true},
        // A script's natural last line, after download has disconnected.
        device_case{"disconnect_when_not_connected",
                    {"s.tw"}, compiled + "connect com1 9600\ndownload\ndisconnect\n", {}, 0, "", true, false,
                    true},
        device_case{"nak_answered_by_the_device",
                    {"s.tw"}, compiled + "connect com1 9600\ndownload\n", {"--nak", "2:10"}, 5,
                    "tarnwicket: s.tw line 4 failed (status 5): the download failed\n", false, false, true},
        // A warning alone stops nothing without --strict.
        device_case{"far_shape_warned_and_downloaded",
                    {"s.tw"}, "configure station.cfg\nrules far.rules\nconnect com1 9600\ndownload\n", {},
                    0, "", true, false, true},
        device_case{"download_question_without_yes",
                    {"-c", "connect com1 9600", "-c", "download"}, "", {}, 5,
                    "tarnwicket: -c 2 failed (status 5): a question was answered no\n", false, false, true},
        device_case{"download_question_with_yes",
                    {"--yes", "-c", "connect com1 9600", "-c", "download"}, "", {}, 0, "", true, false, true},
        device_case{"firmware_without_yes", {"-c", "firmware com1 fw.hex"}, "", {}, 5,
                    "tarnwicket: -c 1 failed (status 5): a question was answered no\n", false, false, false},
        device_case{"firmware_with_yes", {"-y", "-c", "firmware com1 fw.hex"}, "", {}, 0, "", false, true,
                    true},
        // --yes never downloads what failed to compile; --keep-going goes on
        // and ends with the first failure's status.
        device_case{"keep_going_and_the_failed_compile_question",
                    {"-k", "--yes", "s.tw"},
                    "configure bad.cfg\nrules filters.rules\nconnect com1 9600\ndownload\nfirmware com1 fw.hex\n",
                    {}, 3,
                    "tarnwicket: s.tw line 1 failed (status 3): the Configuration did not compile\n"
                    "tarnwicket: s.tw line 4 failed (status 3): nothing downloaded: the last Configuration compile "
                    "failed\n"
                    "tarnwicket: s.tw line 5 failed (status 2): already connected\n",
                    false, false, true},
        // A command word that names no command is found before anything
        // is sent, --keep-going or not: the line cannot run as written.
        device_case{"unknown_word_after_the_download_sends_nothing",
                    {"-k", "--yes", "s.tw"}, compiled + "connect com1 9600\ndownload\nbogus\n", {}, 2,
                    "tarnwicket: s.tw line 5 failed (status 2): unknown command: bogus\n", false, false, false},
        // Every line is known whole before anything is sent: a line that a
        // variable makes too long, or a word beyond a command's arguments,
        // after the download would otherwise be found once it went out.
        device_case{"line_made_too_long_by_a_variable_sends_nothing",
                    {"s.tw"}, compiled + "connect com1 9600\ndownload\nmap ${BIG}.svg\n", {}, 2,
                    "tarnwicket: s.tw line 5 failed (status 2): command line longer than 255 characters\n", false,
                    false, false, false, "", {"BIG=" + std::string(100000, 'b')}},
        device_case{"word_beyond_the_arguments_sends_nothing",
                    {"--yes", "-k", "-c", "connect com1 9600", "-c", "download", "-c", "disconnect now"}, "", {},
                    2, "tarnwicket: -c 3 failed (status 2): unexpected argument: now\n", false, false, false},
        // The rate a variable carried along with the port is not taken unseen.
        device_case{"variable_holding_a_second_word",
                    {"--yes", "-c", "connect ${P} 9600", "-c", "download"}, "", {}, 2,
                    "tarnwicket: -c 1 failed (status 2): unexpected argument: 9600\n", false, false, false, false,
                    "", {"P=com1 19200"}}));

// A compile that failed, whichever way, is never downloaded: --yes does not
// answer the question for it, the download is refused with the compile
// status, and the device gets the connect handshake and nothing more.
struct failed_compile_case {
    const char* name;
    std::vector<std::string> compiles;  // -c lines before connect and download
    std::string err;                    // what standard error says of them
    std::string refusal;                // what download prints
    bool strict = false;                // run with --strict
};

void PrintTo(const failed_compile_case& c, std::ostream* os) { *os << c.name; }

class batch_failed_compile : public testing::TestWithParam<failed_compile_case> {};

TEST_P(batch_failed_compile, downloads_nothing)
{
    const failed_compile_case& c = GetParam();
    temp_dir dir;
    dir.write("station.cfg", read_file_bytes(source_dir() + "/examples/station.cfg"));
    dir.write("filters.rules", read_file_bytes(source_dir() + "/examples/filters.rules"));
    dir.write("bad.cfg", "this is no configuration\n");
    dir.write("bad.rules", "pass frob\n");
    dir.write("slip.cfg", read_file_bytes(source_dir() + "/examples/station.cfg") + "beacon 0600\n");
    dir.write("far.rules", far_rules_text);
    emulator_process emu({"--received", dir.file("received.bin"), "--save-dir", dir.path()});
    std::vector<std::string> args{"-k", "--yes"};
    if (c.strict)
        args.push_back("--strict");
    for (const std::string& line : c.compiles) {
        args.push_back("-c");
        args.push_back(line);
    }
    const std::string download_line = std::to_string(c.compiles.size() + 2);
    for (const char* line : {"connect com1 9600", "download"}) {
        args.push_back("-c");
        args.push_back(line);
    }
    const process_result r = run_batch(args, dir.path(), {emu.com_env(1)});
    emu.stop();
    EXPECT_EQ(r.status, 3) << r.out << r.err;
    EXPECT_EQ(r.err, c.err + "tarnwicket: -c " + download_line + " failed (status 3): " +
                         (c.refusal.find("Configuration") != std::string::npos
                              ? "nothing downloaded: the last Configuration compile failed\n"
                              : "nothing downloaded: the last Rules compile failed\n"));
    const std::string tail = "Command> download\n" + c.refusal;
    const std::string out = r.out;
    ASSERT_GE(out.size(), tail.size()) << out;
    EXPECT_EQ(out.substr(out.size() - tail.size()), tail);
    const std::string received = read_file_bytes(dir.file("received.bin"));
    EXPECT_NE(received.find("version"), std::string::npos) << "connected";
    EXPECT_EQ(received.find("download"), std::string::npos) << received;
    EXPECT_EQ(read_file_bytes(dir.file("conf.bin")), "");
    EXPECT_EQ(read_file_bytes(dir.file("rules.bin")), "");
}

const std::string config_unread = "Error: the last Configuration file could not be read: nothing downloaded!\n";
const std::string rules_unread = "Error: the last Rules file could not be read: nothing downloaded!\n";

INSTANTIATE_TEST_SUITE_P(
    batch, batch_failed_compile,
    testing::Values(
        failed_compile_case{"configuration_file_missing",
                            {"configure missing.cfg", "rules filters.rules"},
                            "tarnwicket: -c 1 failed (status 3): the Configuration did not compile\n",
                            config_unread},
        // A file that cannot be read after one that compiled: the record is
        // still the earlier file's, which is not what the script named.
        failed_compile_case{"configuration_file_missing_after_a_good_one",
                            {"configure station.cfg", "configure missing.cfg", "rules filters.rules"},
                            "tarnwicket: -c 2 failed (status 3): the Configuration did not compile\n",
                            config_unread},
        failed_compile_case{"configuration_compile_error",
                            {"configure bad.cfg", "rules filters.rules"},
                            "tarnwicket: -c 1 failed (status 3): the Configuration did not compile\n",
                            "Error: the last Configuration file failed to compile: nothing downloaded!\n"},
        failed_compile_case{"rules_compile_error",
                            {"configure station.cfg", "rules bad.rules"},
                            "tarnwicket: -c 2 failed (status 3): the Rules did not compile\n",
                            "Error: the last Rules file failed to compile: nothing downloaded!\n"},
        failed_compile_case{"rules_file_missing",
                            {"configure station.cfg", "rules filters.rules", "rules missing.rules"},
                            "tarnwicket: -c 3 failed (status 3): the Rules did not compile\n",
                            rules_unread},
        // Both named, the first failure's reason on standard error.
        failed_compile_case{"both_missing",
                            {"configure missing.cfg", "rules missing.rules"},
                            "tarnwicket: -c 1 failed (status 3): the Configuration did not compile\n"
                            "tarnwicket: -c 2 failed (status 3): the Rules did not compile\n",
                            config_unread + rules_unread},
        // With --strict a warning fails its compile as a faulty line does.
        failed_compile_case{"strict_octal_in_configuration",
                            {"configure slip.cfg", "rules filters.rules"},
                            "tarnwicket: -c 1 failed (status 3): a warning, with --strict\n",
                            "Error: the last Configuration file failed to compile: nothing downloaded!\n", true},
        failed_compile_case{"strict_far_shape_in_rules",
                            {"configure station.cfg", "rules far.rules"},
                            "tarnwicket: -c 2 failed (status 3): a warning, with --strict\n",
                            "Error: the last Rules file failed to compile: nothing downloaded!\n", true},
        failed_compile_case{"strict_far_shape_in_configuration",
                            {"rules far.rules", "configure station.cfg"},
                            "tarnwicket: -c 2 failed (status 3): a warning, with --strict\n",
                            "Error: the last Configuration file failed to compile: nothing downloaded!\n",
                            true}),
    [](const testing::TestParamInfo<failed_compile_case>& p) { return std::string(p.param.name); });

// A signal in the middle of a long command: the command stops, the port is
// closed, standard error names the command in the failure line's words, and
// nothing after it runs, --keep-going or not: the operator asked to stop.
TEST(batch_signal, stops_the_run_at_the_command_it_interrupted)
{
    const struct {
        const char* name;
        int sig;
        std::vector<std::string> args;
        std::vector<std::string> emulator;
        std::string ready;  // the long command is under way
        int settle_ms;
        int status;
        std::string said;  // the line that tells the stop
        std::string err;
    } cases[] = {
        {"sigint_in_a_script_serialtest", SIGINT, {"-k", "s.tw"}, {}, "......", 0, 130,
         without_bells(interrupted_line), "tarnwicket: s.tw line 3 failed (status 130): interrupted\n"},
        {"sigterm_in_a_paced_download", SIGTERM,
         {"--keep-going", "-c", "configure station.cfg", "-c", "rules filters.rules", "-c", "connect com1 9600",
          "-c", "download", "-c", "angles"},
         {"--pace"}, "Downloading Configuration succeeded\n", 100, 128 + SIGTERM, "Error: stopped by SIGTERM\n",
         "tarnwicket: -c 4 failed (status 143): stopped by SIGTERM\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.sig != SIGINT && wine_lane())
            continue;  // the Windows build sees Ctrl-C only, as a console event
        temp_dir dir;
        dir.write("station.cfg", read_file_bytes(source_dir() + "/examples/station.cfg"));
        dir.write("filters.rules", read_file_bytes(source_dir() + "/examples/filters.rules"));
        dir.write("s.tw", "# the long one is line 3\nconnect com1 9600\nserialtest 100000\nangles\n");
        emulator_process emu(c.emulator);
        process_options opt;
        opt.cwd = dir.path();
        opt.env = tarnwicket_env();
        opt.env.push_back(emu.com_env(1));
        // Standard error on its own, in a file; the shell becomes the utility.
        std::vector<std::string> command{"/bin/sh", "-c", "exec \"$@\" 2>err.txt", "sh"};
        for (const std::string& part : tarnwicket_command())
            command.push_back(part);
        command.insert(command.end(), c.args.begin(), c.args.end());
        child_process tw(command, opt, false);
        ASSERT_NE(tw.wait_for(c.ready, 0, 30000), std::string::npos) << tw.output();
        std::this_thread::sleep_for(std::chrono::milliseconds(c.settle_ms));
        tw.signal(c.sig);
        EXPECT_EQ(tw.finish(10000), c.status) << tw.output();
        const std::string stopped = c.said + "Disconnected\n";
        const std::string out = tw.output();
        ASSERT_GE(out.size(), stopped.size()) << out;
        EXPECT_EQ(out.substr(out.size() - stopped.size()), stopped) << out;
        EXPECT_EQ(read_file_bytes(dir.file("err.txt")), c.err);
    }
}

// Two runs of a fleet that name the same port: the second does not wait for
// the first, it fails at once with the lock message.
TEST(batch_fleet, second_run_on_the_same_port_fails_with_status_4)
{
    if (wine_lane())
        GTEST_SKIP() << "the port lock is the POSIX build's";
    temp_dir dir;
    emulator_process emu;
    process_options opt;
    opt.cwd = dir.path();
    opt.env = tarnwicket_env();
    // The first run holds the port until its input ends.
    child_process holder(tarnwicket_command(), opt);
    holder.send("connect " + emu.port_path() + "\n");
    ASSERT_NE(holder.wait_for("Connected at 9600"), std::string::npos) << holder.output();
    const process_result r = run_batch({"-c", "connect " + emu.port_path()}, dir.path());
    EXPECT_EQ(r.status, 4) << r.out;
    EXPECT_NE(r.out.find("in use by another program"), std::string::npos) << r.out;
    EXPECT_EQ(r.err, "tarnwicket: -c 1 failed (status 4): the device could not be reached\n");
    holder.close_input();
    holder.finish();
}

// Output nobody reads does not hide a failure: a command that failed keeps
// its own status, and the output error's 74 is the status of a run that
// would otherwise have succeeded. Standard error says both.
TEST(batch_output, a_failed_commands_status_wins_over_an_unwritable_output)
{
    if (wine_lane())
        GTEST_SKIP() << "/dev/full and the shell's pipes are the POSIX build's";
    const struct {
        const char* name;
        std::vector<std::string> args;
        std::vector<std::string> emulator;
        const char* output;  // where standard output goes
        int status;
        std::string first_failure;  // standard error's first line, or ""
    } cases[] = {
        {"succeeded_into_a_full_disk", {"-c", "angles"}, {}, ">/dev/full", 74, ""},
        {"failed_into_a_full_disk", {"-c", "configure missing.cfg"}, {}, ">/dev/full", 3,
         "tarnwicket: -c 1 failed (status 3): the Configuration did not compile\n"},
        {"failed_download_into_head",
         {"--yes", "-c", "connect com1 9600", "-c", "download"}, {"--nak", "2:10"}, "| head -1", 5,
         "tarnwicket: -c 2 failed (status 5): the download failed\n"},
        {"succeeded_download_into_head",
         {"--yes", "-c", "connect com1 9600", "-c", "download"}, {}, "| head -1", 74, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        temp_dir dir;
        emulator_process emu(c.emulator);
        process_options opt;
        opt.cwd = dir.path();
        opt.env = tarnwicket_env();
        opt.env.push_back(emu.com_env(1));
        // pipefail: the utility's status, not head's.
        std::vector<std::string> command{"/bin/bash", "-c", std::string("set -o pipefail; \"$@\" ") + c.output,
                                         "bash"};
        for (const std::string& part : tarnwicket_command())
            command.push_back(part);
        command.insert(command.end(), c.args.begin(), c.args.end());
        const process_result r = run_process(command, opt);
        EXPECT_EQ(r.status, c.status) << r.out << r.err;
        EXPECT_EQ(r.err, c.first_failure + "tarnwicket: error writing standard output\n");
    }
}

// A FIFO script runs each line as it arrives, not once its writer ends.
TEST(batch_fifo, runs_each_line_as_it_comes)
{
    if (wine_lane())
        GTEST_SKIP() << "a FIFO is a POSIX file";
    temp_dir dir;
    const std::string fifo = dir.file("s.fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    process_options opt;
    opt.cwd = dir.path();
    opt.env = tarnwicket_env();
    std::vector<std::string> command = tarnwicket_command();
    command.push_back(fifo);
    child_process run(command, opt, false);
    const int writer = open(fifo.c_str(), O_WRONLY);
    ASSERT_GE(writer, 0);
    const std::string first = "angles\n";
    ASSERT_EQ(write(writer, first.data(), first.size()), static_cast<ssize_t>(first.size()));
    EXPECT_NE(run.wait_for("Command> angles\n"), std::string::npos) << run.output();
    const std::string second = "bogus\nangles\n";
    ASSERT_EQ(write(writer, second.data(), second.size()), static_cast<ssize_t>(second.size()));
    close(writer);
    EXPECT_EQ(run.finish(), 2);
    EXPECT_NE(run.output().find("tarnwicket: " + fifo + " line 2 failed (status 2): unknown command\n"),
              std::string::npos)
        << run.output();
}

struct input_case {
    const char* name;
    std::vector<std::string> args;
    std::string script;  // written to s.tw
    std::string input;   // standard input
    int status;
    std::string err;
    std::string out_tail;  // the end of standard output
};

void PrintTo(const input_case& c, std::ostream* os) { *os << c.name; }

class batch_input : public testing::TestWithParam<input_case> {};

TEST_P(batch_input, has_one_clear_behaviour)
{
    const input_case& c = GetParam();
    temp_dir dir;
    dir.write("s.tw", c.script);
    mkdir(dir.file("folder").c_str(), 0700);
    const process_result r = run_batch(c.args, dir.path(), {}, c.input);
    EXPECT_EQ(r.status, c.status) << r.out << r.err;
    EXPECT_EQ(r.err, c.err);
    const std::string out = r.out;
    ASSERT_GE(out.size(), c.out_tail.size()) << out;
    EXPECT_EQ(out.substr(out.size() - c.out_tail.size()), c.out_tail);
}

const std::string too_long(256, 'a');

INSTANTIATE_TEST_SUITE_P(
    batch, batch_input,
    testing::Values(
        input_case{"missing_script", {"nothing.tw"}, "", "", 2,
                   "tarnwicket: cannot read script nothing.tw: No such file or directory\n", ""},
        input_case{"directory", {"folder"}, "", "", 2, "tarnwicket: cannot read script folder: it is a directory\n",
                   ""},
        input_case{"c_and_script", {"-c", "help", "s.tw"}, "", "", 2,
                   "tarnwicket: -c and a script cannot be given together\n"
                   "Try 'tarnwicket --help' for more information.\n",
                   ""},
        input_case{"yes_alone", {"--yes"}, "", "", 2,
                   "tarnwicket: --yes and --keep-going need -c or a script\n"
                   "Try 'tarnwicket --help' for more information.\n",
                   ""},
        input_case{"c_without_command", {"-c"}, "", "", 2,
                   "tarnwicket: option requires an argument: -c\nTry 'tarnwicket --help' for more information.\n",
                   ""},
        input_case{"two_scripts", {"s.tw", "s.tw"}, "", "", 2,
                   "tarnwicket: unexpected argument: s.tw\nTry 'tarnwicket --help' for more information.\n", ""},
        // Options may follow the script, and twice is once.
        input_case{"options_after_script_and_twice", {"s.tw", "-y", "--yes"}, "angles\n", "", 0, "", ""},
        input_case{"empty_c_does_nothing", {"-c", "", "-c", "exit"}, "", "", 0, "", "Command> exit\n"},
        input_case{"crlf_read_as_lf", {"s.tw"}, "map \r\n", "", 2,
                   "tarnwicket: s.tw line 1 failed (status 2): missing argument: file_name\n",
                   "Command> map \nError: missing argument: file_name\n"},
        // Read as it comes, a line is refused when it is reached.
        input_case{"line_too_long_on_standard_input", {"-"}, "", "angles\n" + too_long + "\nangles\n", 2,
                   "tarnwicket: - line 2 failed (status 2): command line longer than 255 characters\n",
                   "Command> \nError: command line longer than 255 characters\n"},
        input_case{"nul_byte_on_standard_input", {"-"}, "", std::string("help\0x\n", 7), 2,
                   "tarnwicket: - line 1 failed (status 2): NUL character in command line\n",
                   "Command> \nError: NUL character in command line\n"},
        input_case{"word_beyond_the_arguments_on_standard_input", {"-"}, "", "disconnect\nbaud 9600 extra\n", 2,
                   "tarnwicket: - line 2 failed (status 2): unexpected argument: extra\n",
                   "Command> disconnect\nCommand> baud 9600 extra\nError: unexpected argument: extra\n"},
        // A command word that names no command, or more than one, is
        // refused before the run, as a word beyond a command's arguments is.
        input_case{"ambiguous_word", {"-c", "d"}, "", "", 2,
                   "tarnwicket: -c 1 failed (status 2): ambiguous command: d\n", ""},
        // exit ends the run with the status so far, the rest unread.
        input_case{"exit_with_status_so_far", {"-k", "-"}, "", "bogus\nexit\nangles\n", 2,
                   "tarnwicket: - line 1 failed (status 2): unknown command\n", "Command> exit\n"},
        input_case{"script_on_standard_input", {"-"}, "", "rules nofile.rules\nrules\ny\n", 3,
                   "tarnwicket: - line 1 failed (status 3): the Rules did not compile\n",
                   "Error: Rule processing failed\n"},
        // Nothing left to disconnect: a batch run goes on without a word.
        input_case{"disconnect_not_connected", {"-c", "disconnect", "-c", "exit"}, "", "", 0, "",
                   "Command> disconnect\nCommand> exit\n"},
        // A byte order mark is no part of the first command.
        input_case{"byte_order_mark", {"s.tw"}, "\xEF\xBB\xBF" "disconnect\nbogus\n", "", 2,
                   "tarnwicket: s.tw line 2 failed (status 2): unknown command: bogus\n", ""},
        input_case{"byte_order_mark_alone", {"s.tw"}, "\xEF\xBB\xBF", "", 0, "", ""},
        // LF, CR and CR LF each end one line, in any mix.
        input_case{"every_line_end", {"s.tw"}, "disconnect\r\ndisconnect\rdisconnect\n\r\rbogus\r", "", 2,
                   "tarnwicket: s.tw line 6 failed (status 2): unknown command: bogus\n", ""},
        input_case{"line_ends_on_standard_input", {"-"}, "", "disconnect\rbogus\r\n", 2,
                   "tarnwicket: - line 2 failed (status 2): unknown command\n",
                   "Command> bogus\nError: unknown command: bogus\n"},
        // The echo quotes a line as the error line does: an escape sequence
        // never reaches the terminal.
        input_case{"echo_of_a_script_line_escaped", {"-"}, "", "bogus \x1b]0;title\x07\n", 2,
                   "tarnwicket: - line 1 failed (status 2): unknown command\n",
                   "Command> bogus \\x1b]0;title\\x07\nError: unknown command: bogus\n"},
        input_case{"word_of_a_c_line_escaped", {"-c", "\x1b[2Jdisconnect\t\x7f"}, "", "", 2,
                   "tarnwicket: -c 1 failed (status 2): unknown command: \\x1b[2Jdisconnect\n", ""},
        input_case{"map_not_written", {"-c", "map folder"}, "", "", 6,
                   "tarnwicket: -c 1 failed (status 6): the map could not be written\n",
                   "Error: cannot write folder: it is a directory, not a file\n"}));

// The -c lines and a script that is a file are checked whole before the run:
// each line that cannot run as written is named, and nothing is printed or
// run, whatever --keep-going says.
struct checked_case {
    const char* name;
    std::vector<std::string> args;
    std::string script;  // written to s.tw
    std::vector<std::string> env;
    std::string err;
};

void PrintTo(const checked_case& c, std::ostream* os) { *os << c.name; }

class batch_checked_ahead : public testing::TestWithParam<checked_case> {};

TEST_P(batch_checked_ahead, names_every_line_and_runs_none)
{
    const checked_case& c = GetParam();
    temp_dir dir;
    dir.write("s.tw", c.script);
    const process_result r = run_batch(c.args, dir.path(), c.env);
    EXPECT_EQ(r.status, 2) << r.out << r.err;
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "");
}

const std::string big = "BIG=" + std::string(100000, 'b');
const std::string long_line_err = "failed (status 2): command line longer than 255 characters\n";

INSTANTIATE_TEST_SUITE_P(
    batch, batch_checked_ahead,
    testing::Values(
        checked_case{"line_too_long", {"s.tw"}, "angles\n" + too_long + "\nangles\n", {},
                     "tarnwicket: s.tw line 2 " + long_line_err},
        checked_case{"nul_byte", {"s.tw"}, std::string("help\0x\n", 7), {},
                     "tarnwicket: s.tw line 1 failed (status 2): NUL character in command line\n"},
        // A line of megabytes is passed over, and the lines after it still
        // counted.
        checked_case{"lines_after_a_line_of_megabytes", {"-k", "s.tw"},
                     "angles\n" + std::string(3 << 20, 'a') + "\r\nhelp\n\nbaud 9600 x\n", {},
                     "tarnwicket: s.tw line 2 " + long_line_err +
                         "tarnwicket: s.tw line 5 failed (status 2): unexpected argument: x\n"},
        checked_case{"too_long_once_replaced", {"s.tw"}, "angles\nmap ${BIG}.svg\n", {big},
                     "tarnwicket: s.tw line 2 " + long_line_err},
        checked_case{"c_too_long_once_replaced", {"-c", "angles", "-c", "map ${BIG}.svg"}, "", {big},
                     "tarnwicket: -c 2 " + long_line_err},
        checked_case{"every_extra_word_named", {"s.tw"},
                     "# extra words\nconnect com1 57600 9600\nbaud 9600 extra\nserialtest 1 2\ndisconnect now\n"
                     "help # note\nconfigure a.cfg, b.cfg\nangles\n",
                     {},
                     "tarnwicket: s.tw line 2 failed (status 2): unexpected argument: 9600\n"
                     "tarnwicket: s.tw line 3 failed (status 2): unexpected argument: extra\n"
                     "tarnwicket: s.tw line 4 failed (status 2): unexpected argument: 2\n"
                     "tarnwicket: s.tw line 5 failed (status 2): unexpected argument: now\n"
                     "tarnwicket: s.tw line 6 failed (status 2): unexpected argument: #\n"
                     "tarnwicket: s.tw line 7 failed (status 2): unexpected argument: b.cfg\n"},
        checked_case{"extra_word_shown_escaped", {"-c", "angles \x1b[31m"}, "", {},
                     "tarnwicket: -c 1 failed (status 2): unexpected argument: \\x1b[31m\n"},
        checked_case{"unset_and_extra_alike", {"-c", "connect ${NO_SUCH_PORT_HERE}", "-c", "x now"}, "", {},
                     "tarnwicket: -c 1 failed (status 2): environment variable NO_SUCH_PORT_HERE is not set\n"
                     "tarnwicket: -c 2 failed (status 2): unexpected argument: now\n"}));

// A script read as it comes: a line that is too long is refused as soon as
// its 256th character is in, not once its end arrives (which may be never),
// and with --keep-going the rest of it is passed over without being held,
// so the next line runs.
TEST(batch_long_line, refused_at_once_and_passed_over)
{
    temp_dir dir;
    std::vector<std::string> command = tarnwicket_command();
    command.insert(command.end(), {"-k", "-"});
    child_process run(command, tarnwicket_options("", dir.path(), {}));
    ASSERT_TRUE(run.send("disconnect\n" + std::string(4 << 20, 'a')));
    // The line has no end yet.
    EXPECT_NE(run.wait_for("Command> \nError: command line longer than 255 characters\n"), std::string::npos)
        << run.output();
    ASSERT_TRUE(run.send(std::string(1000, 'a') + "\ndisconnect\n"));
    run.close_input();
    EXPECT_EQ(run.finish(), 2);
    const std::string out = run.output();
    const std::string tail =
        "Command> disconnect\nCommand> \nError: command line longer than 255 characters\n"
        "tarnwicket: - line 2 failed (status 2): command line longer than 255 characters\n"
        "Command> disconnect\n";
    ASSERT_GE(out.size(), tail.size()) << out;
    EXPECT_EQ(out.substr(out.size() - tail.size()), tail);
}

}  // namespace
