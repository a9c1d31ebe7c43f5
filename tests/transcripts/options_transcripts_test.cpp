// The utility's command line, through the real binary (and under Wine in
// the Wine lane): help and version go to standard output with status 0 (74
// when that output fails), anything else given, after them included, is
// refused with status 2 before the console starts; "--" ends the options.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "tests/support/transcript.h"
#include "tests/support/wine.h"

namespace {

struct options_case {
    const char* name;
    std::vector<std::string> args;
    std::string out;  // "" for none; "usage" for the help text
    std::string err;
    int status;
};

void PrintTo(const options_case& c, std::ostream* os) { *os << c.name; }

class command_line_options : public testing::TestWithParam<options_case> {};

const std::string try_help = "Try 'tarnwicket --help' for more information.\n";

TEST_P(command_line_options, print_and_end_at_once)
{
    const options_case& c = GetParam();
    std::vector<std::string> argv = tarnwicket_command();
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    process_options opt;
    opt.env = tarnwicket_env();
    opt.stdin_text = "help\n";  // never read: no banner, no summary
    const process_result r = run_process(argv, opt);
    if (c.out == "usage") {
        EXPECT_EQ(r.out.rfind("Usage: tarnwicket ", 0), 0u) << r.out;
        for (const char* named : {"--help", "--version", "-h", "-V", "tarnwicket(1)"})
            EXPECT_NE(r.out.find(named), std::string::npos) << named;
    } else {
        EXPECT_EQ(r.out, c.out);
    }
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.status, c.status);
}

INSTANTIATE_TEST_SUITE_P(
    options, command_line_options,
    testing::Values(options_case{"help", {"--help"}, "usage", "", 0},
                    options_case{"help_short", {"-h"}, "usage", "", 0},
                    options_case{"version", {"--version"}, "tarnwicket 2.2b\n", "", 0},
                    options_case{"version_short", {"-V"}, "tarnwicket 2.2b\n", "", 0},
                    options_case{"unknown_option", {"--verbose"}, "",
                                 "tarnwicket: unknown option: --verbose\n" + try_help, 2},
                    options_case{"unknown_short_option", {"-v"}, "", "tarnwicket: unknown option: -v\n" + try_help, 2},
                    // An argument is a script of commands; one that cannot be
                    // read runs nothing.
                    options_case{"argument", {"no-such-script.tw"}, "",
                                 "tarnwicket: cannot read script no-such-script.tw: No such file or directory\n",
                                 2},
                    options_case{"argument_before_help", {"com1", "--help"}, "",
                                 "tarnwicket: unexpected argument: com1\n" + try_help, 2},
                    options_case{"control_characters_escaped", {"--\x1b[2J"}, "",
                                 "tarnwicket: unknown option: --\\x1b[2J\n" + try_help, 2},
                    // One -c is one console line: a line end in it is
                    // refused before anything runs.
                    options_case{"c_holding_a_line_feed", {"-c", "help\nfrob"}, "",
                                 "tarnwicket: a -c command cannot hold a line end: help\\x0afrob\n" + try_help, 2},
                    options_case{"c_holding_a_carriage_return", {"-c", "help", "-c", "x\r"}, "",
                                 "tarnwicket: a -c command cannot hold a line end: x\\x0d\n" + try_help, 2},
                    // Help and version are the whole command line: nothing
                    // is printed on standard output when more follows.
                    options_case{"argument_after_version", {"--version", "extra"}, "",
                                 "tarnwicket: unexpected argument after --version: extra\n" + try_help, 2},
                    options_case{"option_after_help", {"-h", "-V"}, "",
                                 "tarnwicket: unexpected argument after -h: -V\n" + try_help, 2},
                    // A station name reaches every station message and a file
                    // name: a bounded line of printable characters.
                    options_case{"station_name_empty", {"--station", ""}, "",
                                 "tarnwicket: invalid station name \"\": it is empty\n" + try_help, 2},
                    options_case{"station_name_too_long", {"--station", std::string(65, 'x')}, "",
                                 "tarnwicket: invalid station name \"" + std::string(65, 'x') +
                                     "\": it is longer than 64 characters\n" + try_help,
                                 2},
                    options_case{"station_name_not_printable", {"--station", "mast\x1b[2J"}, "",
                                 "tarnwicket: invalid station name \"mast\\x1b[2J\": it holds a character that "
                                 "is not printable ASCII\n" + try_help,
                                 2},
                    options_case{"station_name_missing", {"-c", "help", "--station"}, "",
                                 "tarnwicket: option requires an argument: --station\n" + try_help, 2},
                    // --strict is for batch runs: the console has no use for it.
                    options_case{"strict_without_commands", {"--strict"}, "",
                                 "tarnwicket: --strict needs -c or a script\n" + try_help, 2},
                    options_case{"if_changed_without_commands", {"--if-changed"}, "",
                                 "tarnwicket: --if-changed needs -c or a script\n" + try_help, 2},
                    options_case{"json_without_commands", {"--json", "-"}, "",
                                 "tarnwicket: --json needs -c or a script\n" + try_help, 2},
                    options_case{"json_without_its_file", {"-c", "help", "--json"}, "",
                                 "tarnwicket: option requires an argument: --json\n" + try_help, 2},
                    options_case{"strict_before_help", {"--strict", "--help"}, "",
                                 "tarnwicket: unexpected argument: --help\n" + try_help, 2},
                    // "--" ends the options: what follows is an argument (a script).
                    options_case{"help_after_double_dash", {"--", "--help"}, "",
                                 "tarnwicket: cannot read script --help: No such file or directory\n", 2}),
    [](const testing::TestParamInfo<options_case>& p) { return std::string(p.param.name); });

// Without arguments, or with only the end of the options, the console
// starts as it always has.
TEST(command_line_options, none_starts_the_console)
{
    for (const std::vector<std::string>& args : {std::vector<std::string>{}, {"--"}}) {
        std::vector<std::string> argv = tarnwicket_command();
        argv.insert(argv.end(), args.begin(), args.end());
        process_options opt;
        opt.env = tarnwicket_env();
        opt.stdin_text = "x\n";
        const process_result r = run_process(argv, opt);
        EXPECT_EQ(r.out, expected_startup() + "Command> ") << args.size();
        EXPECT_EQ(r.err, "") << args.size();
        EXPECT_EQ(r.status, 0) << args.size();
    }
}

// The environment names the station as --station does, and is refused the
// same way; the option, when given, is the one taken.
TEST(command_line_options, a_station_name_from_the_environment_is_checked_too)
{
    for (const bool option : {false, true}) {
        std::vector<std::string> argv = tarnwicket_command();
        if (option) {
            argv.push_back("--station");
            argv.push_back("mast");
        }
        argv.push_back("-c");
        argv.push_back("station");
        process_options opt;
        opt.env = tarnwicket_env();
        opt.env.push_back("TARNWICKET_STATION=mast\tone");
        const process_result r = run_process(argv, opt);
        if (option) {
            EXPECT_EQ(r.err, "") << r.out;
            EXPECT_NE(r.out.find("No ledger of mast yet"), std::string::npos) << r.out;
            EXPECT_EQ(r.status, 0);
        } else {
            EXPECT_EQ(r.out, "");
            EXPECT_EQ(r.err, "tarnwicket: invalid station name \"mast\tone\" in TARNWICKET_STATION: it holds a "
                             "character that is not printable ASCII\n" + try_help);
            EXPECT_EQ(r.status, 2);
        }
    }
}

// Help or a version nobody received is no success: a full device makes
// every write fail.
TEST(command_line_options, a_failed_write_of_help_or_version_ends_with_status_74)
{
    if (wine_lane())
        GTEST_SKIP() << "/dev/full is a Linux device";
    for (const char* option : {"--help", "-V"}) {
        process_options opt;
        opt.env = {"TW=" + tarnwicket_command()[0], std::string("OPTION=") + option};
        const process_result r = run_process({"/bin/bash", "-c", "\"$TW\" \"$OPTION\" > /dev/full"}, opt);
        EXPECT_EQ(r.err, "tarnwicket: error writing standard output\n") << option;
        EXPECT_EQ(r.status, 74) << option;
    }
}

}  // namespace
