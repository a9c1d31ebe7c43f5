// configure, dconfigure and angles run in the real binary: whole standard
// output and exit status compared byte for byte.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "tests/support/console_texts.h"
#include "tests/support/transcript.h"
#include "tests/support/wine.h"

namespace {

// Summary line the interactive session prints after a configure fails. Like every interactive
// error here, it opens with two bell characters, which the batch form further down leaves out.
const std::string failed = "\a\aError: Configuration processing failed\n";

// The display of the built-in record, with the position and call lines given.
std::string display(const std::string& call_line, const std::string& position_line,
                    const std::string& nsr_and_path = "NSR: Disabled\nDigi Path[0]: \n")
{
    // Builds the whole dconfigure display by joining strings. Only the call row, the position row
    // and the NSR/path pair vary; every other row is the built-in value, which none of these cases
    // changes. The default third argument is the built-in NSR with an empty path of count 0. A
    // two-entry path shows as Digi Path[2], its entries upper-cased and joined by a comma with no
    // blank.
    return "Configuration Version 2.2b\n" + call_line + position_line +
           "Host  baud\t19200\n"
           "DSTAR baud\t9600\n"
           "TNC   baud\t19200\n"
           "Dupe Window 28 sec.\tCall Rate Limit 0 sec.\n"
           "Beacon 600 sec.\tIcon /#\n"
           "Beacon Comment: \n" +
           nsr_and_path +
           "Log Port: Yes\n"
           "Fix Valid: Yes\tPass packets without valid position: No\n"
           "Halt On Error: No\tDrop Mangled Packet: Yes\n"
           "Rule count 0\tImplicit Rule Action: Pass\n";
}

// One interactive session: a file written into a fresh directory, the text fed to standard input,
// and everything expected on standard output after the start-up text.
struct config_case {
    // Used both as the generated test-name suffix and, through PrintTo, as the whole printed
    // parameter, so it must be a valid identifier and unique in the suite.
    const char* name;
    // An empty string still writes an empty file. Cases that never configure it, or that name
    // another file, leave it unread.
    std::string file;  // written as "my station.cfg" in the working directory
    // Commands one per line. None ends with exit, so every session here ends at end of input.
    std::string input;
    // Starts with the first prompt. The closing prompt followed by a lone newline is what end of
    // input prints.
    std::string after_startup;
};

// Lets googletest print a case by its name alone in failure messages, instead of dumping the
// object's bytes.
void PrintTo(const config_case& c, std::ostream* os) { *os << c.name; }

// Parameterized fixture with no state of its own; each case makes its own directory in the test
// body.
class config_transcript : public testing::TestWithParam<config_case> {};

TEST_P(config_transcript, prints_exactly)
{
    const config_case& c = GetParam();
    // A fresh directory per case, so no case can read another case's file. The binary runs with it
    // as working directory, which is how the bare name with its blank resolves.
    temp_dir dir;
    dir.write("my station.cfg", c.file);
    const process_result r = run_tarnwicket(c.input, dir.path());
    EXPECT_EQ(r.out, expected_startup() + c.after_startup);
    // Status 1 is what a session ending at end of input gives, not a sign of the configure errors:
    // the failing cases expect the same status as the passing ones.
    EXPECT_EQ(r.status, 1);
    // Interactive errors, bells included, go to standard output, so standard error stays empty
    // even in the failing cases.
    EXPECT_EQ(r.err, "");
}

// Worked values the expectations rely on. 45d30m is 45 + 30/60 = 45.5, and 93d15mW is -(93 +
// 15/60) = -93.25. Altitude 100f shows 30 meters and 5280F shows 1609; both match feet times
// 0.3048 shown as whole meters. ssid 0x0F is 15. A comment line is not an item, so six lines give
// five processed. In the faulty case the first ssid stays applied but the ssid 4 after the bad lat
// does not, so a failed file keeps what came before its fault.
INSTANTIATE_TEST_SUITE_P(
    configure, config_transcript,
    testing::Values(
        config_case{"defaults_before_any_file", "", "dc\n",
                    prompt +
                        display("Station Call\tNOTSET\tSSID 0\n",
                                "Base Lat   0.000000\tLon     0.00000    Altitude 0 meters\n") +
                        prompt + "\n"},
        config_case{"position_then_display", "position 45d30m,93d15mW\n",
                    "configure my station.cfg\ndconfigure\n",
                    prompt + "Configuration items processed 1\n" + prompt +
                        display("Station Call\tNOTSET\tSSID 0\n",
                                "Base Lat  45.500000\tLon   -93.25000    Altitude 0 meters\n") +
                        prompt + "\n"},
        config_case{"small_file_then_display",
                    "# test station\ncall ab1c\nssid 3\naltitude 100f\nnsr y\ndigipath wide1-1, abcdefgh\n",
                    "conf my station.cfg\ndc\n",
                    prompt + "Configuration items processed 5\n" + prompt +
                        display("Station Call\t  AB1C\tSSID 3\n",
                                "Base Lat   0.000000\tLon     0.00000    Altitude 30 meters\n",
                                "NSR: Enabled\nDigi Path[2]: WIDE1-1,ABCDEFGH\n") +
                        prompt + "\n"},
        config_case{"faulty_line_reported_and_rest_skipped", "ssid 3\nlat 45.5\nssid 4\n",
                    "configure my station.cfg\ndc\n",
                    prompt +
                        "\a\aError: Dotted format: must have 2 periods: [s][D]DD.MM.[F*]\n"
                        "\tor DMC format must have at least one of [DdMmCc] identifiers\n"
                        "\a\aError: line 2: invalid Station Latitude argument: 45.5: lat 45.5\n"
                        "\twrite 45.5d for degrees\n" +
                        failed + prompt +
                        display("Station Call\tNOTSET\tSSID 3\n",
                                "Base Lat   0.000000\tLon     0.00000    Altitude 0 meters\n") +
                        prompt + "\n"},
        // Angles with blanks inside, numbers in their documented forms, and
        // comments after the values.
        config_case{"values_read_whole",
                    "ssid 0x0F\naltitude 5280F # a mile\nposition 45d30m12.5cN 93d15m4cW\nlon 103d 30m W\n",
                    "configure my station.cfg\ndconfigure\n",
                    prompt + "Configuration items processed 4\n" + prompt +
                        display("Station Call\tNOTSET\tSSID 15\n",
                                "Base Lat  45.503471\tLon  -103.50000    Altitude 1609 meters\n") +
                        prompt + "\n"},
        config_case{"position_split_by_a_comma", "position N 39d 23.7m 33.9c, W 103d 30m\t; home\n",
                    "configure my station.cfg\ndconfigure\n",
                    prompt + "Configuration items processed 1\n" + prompt +
                        display("Station Call\tNOTSET\tSSID 0\n",
                                "Base Lat  39.404415\tLon  -103.50000    Altitude 0 meters\n") +
                        prompt + "\n"},
        config_case{"missing_file", "", "configure absent.cfg\n",
                    prompt + "\a\aError: cannot open absent.cfg: No such file or directory\n" + failed + prompt +
                        "\n"},
        // A folder would read as an empty file that compiles.
        config_case{"folder", "", "configure .\n",
                    prompt + "\a\aError: cannot open .: Is a directory\n" + failed + prompt + "\n"},
        config_case{"missing_argument", "", "configure\nconfigure ,\t\n",
                    prompt + "\a\aError: missing argument: file_name\n" + prompt +
                        "\a\aError: missing argument: file_name\n" + prompt + "\n"}),
    [](const testing::TestParamInfo<config_case>& p) { return std::string(p.param.name); });

// Every example of the angle help, written in a configuration file as the
// help writes it (with its comment), gives the value the help promises.
// Batch runs of the compiles: a number that does not fit its field fails
// the run with status 3 and the number as written; a refusal with a usual
// mend shows it on the next line; with --strict a warning fails its command,
// and a far shape's warning names the rules file its line stands in, also
// when a configure says it.
struct batch_compile_case {
    // Test-name suffix, and the printed form of the case.
    const char* name;
    // Words appended after the binary's own command. Each -c word is one command line run in
    // batch.
    std::vector<std::string> args;
    // Each command is echoed after "Command> ", and errors carry no bell characters.
    std::string out;  // after the banner
    // Either one line naming the failing -c by its position among the -c options, or empty when
    // all succeed.
    std::string err;
    // 0 when every command compiles; 3 when one fails or, with --strict, warns.
    int status;
};

// Same reason as for config_case: failure messages show the case by its name.
void PrintTo(const batch_compile_case& c, std::ostream* os) { *os << c.name; }

class batch_compile : public testing::TestWithParam<batch_compile_case> {};

TEST_P(batch_compile, prints_exactly_and_ends_with_its_status)
{
    const batch_compile_case& c = GetParam();
    temp_dir dir;
    // Every case gets all the files, and each case names only the ones it needs. 2147483648 is one
    // more than the top of the signed 32-bit range the error message quotes.
    dir.write("wide.cfg", "altitude 2147483648\n");
    // 010 is read as octal 8, which falls in the gap below 10 of the allowed range. The refusal
    // therefore shows 8, followed by the mend.
    dir.write("octal.cfg", "beacon 010\n");
    // A number after the last unit, with no unit of its own. The expected output has an internal
    // error line before the refusal.
    dir.write("minutes.cfg", "lat 47d 36.4\n");
    // The raw bytes are split into two literals so the hex escape cannot swallow the digits that
    // follow it.
    dir.write("pasted.cfg", "lat 47\xC2\xB0" "36.4'N\n");
    // Degrees with a fraction plus minutes: 47.6 + 36.4/60 = 48.20667, accepted with a warning and
    // printed as 48.206665.
    dir.write("fraction.cfg", "lat 47.6d 36.4m\n");
    // The station this file sets is the reference the far.rules circle is measured from.
    dir.write("station.cfg", "lat 45.5d\nlon -122.75d\n");
    // A positive longitude where the station's is negative, which the configure warning reports as
    // 4961 miles away.
    dir.write("far.rules", "pass circle 10, 45.9d, 122.75d\n");
    // The same fraction-with-minutes angle as fraction.cfg, here in a rules file, so the warning
    // names the file and rule line as fraction.rules[1].
    dir.write("fraction.rules", "pass circle 10, 47.6d 36.4m, -122.3d\n");
    // A hyphen in a source pattern is refused. The error shows the pattern and the rule line
    // whole.
    dir.write("call.rules", "pass src KD7BAD-*\n");
    std::vector<std::string> argv = tarnwicket_command();
    // The binary's own command comes first, then the case's words in order; the far case shows the
    // -c commands run in the order given.
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    process_options opt;
    opt.env = tarnwicket_env();
    // Relative file names in the -c commands resolve against the temporary directory.
    opt.cwd = dir.path();
    const process_result r = run_process(argv, opt);
    // Batch output starts with this two-line banner instead of the interactive start-up text and
    // prompt.
    EXPECT_EQ(r.out, "Tarnwicket PC Host V-Hold Utility Version 2.2b\n"
                     "Maintained by the Tarnwicket host utility developers\n" + c.out);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.status, c.status);
}

// The -c number counts -c options from 1. The far case fails at -c 2 because its warning appears
// only once configure supplies the station.
const std::string not_compiled = "tarnwicket: -c 1 failed (status 3): the Configuration did not compile\n";
// Batch form of the interactive failure summary, without the bell characters.
const std::string batch_failed = "Error: Configuration processing failed\n";

// The fraction case shows that a warning alone leaves status 0. The strict case shows the same
// warning failing with --strict, after the rules still report as processed. In the far case the
// rules compile cleanly, and the warning appears only after configure sets the station. It names
// far.rules[1], yet configure is the command that fails.
INSTANTIATE_TEST_SUITE_P(
    batch, batch_compile,
    testing::Values(
        batch_compile_case{"altitude_beyond_its_field",
                           {"-c", "configure wide.cfg"},
                           "Command> configure wide.cfg\n"
                           "Error: line 1: invalid Altitude argument range [-2147483648..2147483647]: 2147483648: "
                           "altitude 2147483648\n" + batch_failed,
                           not_compiled, 3},
        batch_compile_case{"octal_beacon_refused",
                           {"-c", "configure octal.cfg"},
                           "Command> configure octal.cfg\n"
                           "Error: line 1: invalid seconds argument range [0, 10..65535]: 8: beacon 010\n"
                           "\t010 is read as octal, 8: write 10 without the leading 0\n" + batch_failed,
                           not_compiled, 3},
        batch_compile_case{"number_after_the_last_unit",
                           {"-c", "configure minutes.cfg"},
                           "Command> configure minutes.cfg\n"
                           "Internal Error: pointer mismatch\n"
                           "Error: line 1: invalid Station Latitude argument: 47d 36.4: lat 47d 36.4\n"
                           "\twrite 47d36.4m\n" + batch_failed,
                           not_compiled, 3},
        batch_compile_case{"pasted_degree_sign",
                           {"-c", "configure pasted.cfg"},
                           "Command> configure pasted.cfg\n"
                           "Error: DMC format must have at least one of [DdMmCc] identifiers\n"
                           "\tor Dotted format: found illegal character: [s][D]DD.MM.[F*]\n"
                           "Error: line 1: invalid Station Latitude argument: 47\xC2\xB0" "36.4'N: lat 47\xC2\xB0" "36.4'N\n"
                           "\twrite 47d36.4mN\n" + batch_failed,
                           not_compiled, 3},
        batch_compile_case{"fraction_and_minutes_kept_with_a_warning",
                           {"-c", "configure fraction.cfg"},
                           "Command> configure fraction.cfg\n"
                           "Warning: line 1: 47.6d 36.4m is read as 48.206665: its minutes add to degrees that have "
                           "a fraction: write whole degrees with minutes, or degrees alone\n"
                           "Configuration items processed 1\n",
                           "", 0},
        batch_compile_case{"fraction_and_minutes_strict",
                           {"--strict", "-c", "rules fraction.rules"},
                           "Command> rules fraction.rules\n"
                           "Warning: fraction.rules[1]: 47.6d 36.4m is read as 48.206665: its minutes add to degrees "
                           "that have a fraction: write whole degrees with minutes, or degrees alone\n"
                           "Rules processed 1, implicit 0\n"
                           "Error: Rule processing failed: --strict takes a warning for an error\n",
                           "tarnwicket: -c 1 failed (status 3): a warning, with --strict\n", 3},
        batch_compile_case{"far_shape_named_with_its_rules_file",
                           {"--strict", "-c", "rules far.rules", "-c", "configure station.cfg"},
                           "Command> rules far.rules\n"
                           "Rules processed 1, implicit 0\n"
                           "Command> configure station.cfg\n"
                           "Configuration items processed 2\n"
                           "Warning: far.rules[1]: circle is 4961 miles from the station: a missing minus (or W, S), "
                           "or latitude and longitude swapped?\n"
                           "Error: Configuration processing failed: --strict takes a warning for an error\n",
                           "tarnwicket: -c 2 failed (status 3): a warning, with --strict\n", 3},
        batch_compile_case{"call_sign_pattern_shown_whole",
                           {"-c", "rules call.rules"},
                           "Command> rules call.rules\n"
                           "Error: call.rules[1]: Source has an invalid character '-': KD7BAD-*:\n"
                           "pass src KD7BAD-*\n"
                           "Error: Rule processing failed\n",
                           "tarnwicket: -c 1 failed (status 3): the Rules did not compile\n", 3}),
    [](const testing::TestParamInfo<batch_compile_case>& p) { return std::string(p.param.name); });

// Each angle example, written as a configuration line with any comment after it, must give the
// position the expected display shows.
TEST(angles_transcript, help_examples_in_a_configuration_file)
{
    // One example: the configuration line, plus the latitude and longitude text exactly as the
    // display pads them.
    const struct {
        const char* line;
        const char* lat;  // as the display prints them
        const char* lon;
    } examples[] = {
        {"lat 45:22:33", " 45.375832", "    0.00000"},
        {"lon -103:00:00", "  0.000000", " -103.00000"},
        {"lat -38:33:29.222", "-38.558117", "    0.00000"},
        {"lat 45:18:", " 45.299999", "    0.00000"},
        {"lat 45.22.64", " 45.377335", "    0.00000"},
        {"lon -103.00.", "  0.000000", " -103.00000"},
        {"lat -38.33.379", "-38.556316", "    0.00000"},
        {"lat N 39d 23.7m 33.9c\t# a North latitude", " 39.404415", "    0.00000"},
        {"lat 39d23.7m33.9C\t\t# the same thing", " 39.404415", "    0.00000"},
        {"lat 39.404415D\t\t# the same thing (approx.)", " 39.404415", "    0.00000"},
        {"lat n39.395d 33.9c\t\t# the same thing (approx.)", " 39.404419", "    0.00000"},
        {"lat -42.5d\t\t\t# South latitude or West longitude", "-42.500000", "    0.00000"},
        {"lat S 33d 51m 54.5c\t\t# a South latitude", "-33.865139", "    0.00000"},
        {"lon E 151d 12m 36c\t\t# its East longitude", "  0.000000", "  151.21001"},
        {"lon 12m 36c 151d E\t\t# the same longitude, minutes first", "  0.000000", "  151.21001"},
    };
    // One directory and one session for every example, each example in a file of its own.
    temp_dir dir;
    std::string input;
    std::string expected = expected_startup();
    int n = 0;
    for (const auto& e : examples) {
        // Pre-increment numbers the files from 1: example1.cfg, example2.cfg and so on.
        const std::string name = "example" + std::to_string(++n) + ".cfg";
        dir.write(name, std::string(e.line) + "\n");
        // Each configure is followed at once by a display, so every example's value is checked
        // right after its own file.
        input += "configure " + name + "\ndconfigure\n";
        // Each display shows 0 for the coordinate its example does not set, even after an earlier
        // example set it, so each configure starts again from the built-in record. Worked values:
        // 45:22:33 is 45 + 22/60 + 33/3600 = 45.37583; dotted 45.22.64 is 45 + 22.64/60 =
        // 45.37733; 39d 23.7m 33.9c is 39 + 0.395 + 0.00942 = 39.40442.
        expected += prompt + "Configuration items processed 1\n" + prompt +
                    display("Station Call\tNOTSET\tSSID 0\n", std::string("Base Lat ") + e.lat + "\tLon " + e.lon +
                                                                "    Altitude 0 meters\n");
    }
    const process_result r = run_tarnwicket(input, dir.path());
    // After the last display the session ends at end of input, which prints the prompt and a lone
    // newline.
    EXPECT_EQ(r.out, expected + prompt + "\n");
    EXPECT_EQ(r.status, 1);
}

// Prints the notation help, then checks that angles refuses a word after it.
TEST(angles_transcript, prints_the_notation_help)
{
    // The whole help text byte for byte, tabs included. Its DMC examples are the same lines the
    // configuration test above writes into files.
    const std::string help =
        "Colon, Dotted and DMC formats for Angles, Latitudes and Longitudes\n"
        "\n"
        "Colon format\n"
        "\n"
        "The Colon format is a fixed-position, colon-separated notation with an\n"
        "optional negative sign and optional fractional Seconds.  Two (2) colons are\n"
        "always required for this format!  No imbedded white space is allowed!\n"
        "\n"
        "\t [s]DD:MM:SS[.F*]\t\tfor Latitudes\n"
        "\t[s]DDD:MM:SS[.F*]\t\tfor Longitudes\n"
        "\n"
        "Where:\n"
        "\ts\t\tis an optional negative sign (-) representing South\n"
        "\t\t\tLatitudes or West Longitudes\n"
        "\tDD\t\tis 2 decimal digits representing Latitude in Degrees\n"
        "\tDDD\t\tis 3 decimal digits representing Longitude Degrees\n"
        "\tMM\t\tis 2 decimal digits representing Latitude or Longitude\n"
        "\t\t\tMinutes\n"
        "\tSS\t\tis 2 decimal digits representing Latitude or Longitude\n"
        "\t\t\twhole Seconds\n"
        "\t.F*\t\tis optional decimal point and 0 or more decimal digits\n"
        "\t\t\trepresenting Fractional seconds.\n"
        "\n"
        "Examples:\n"
        "\n"
        "\t45:22:33\t-103:00:00\t-38:33:29.222\t45:18:\n"
        "\n"
        "\n"
        "Dotted format\n"
        "\n"
        "The Dotted format is a fixed-position, period-separated notation with an\n"
        "optional negative sign and optional fractional Seconds.  Two (2) periods are\n"
        "always required for this format!  No imbedded white space is allowed!\n"
        "\n"
        "\t [s]DD.MM.[F*]\t\tfor Latitudes\n"
        "\t[s]DDD.MM.[F*]\t\tfor Longitudes\n"
        "\n"
        "Where:\n"
        "\ts\t\tis an optional negative sign (-) representing South\n"
        "\t\t\tLatitudes or West Longitudes\n"
        "\tDD\t\tis 2 decimal digits representing Latitude in Degrees\n"
        "\tDDD\t\tis 3 decimal digits representing Longitude Degrees\n"
        "\tMM\t\tis 2 decimal digits representing Latitude or Longitude\n"
        "\t\t\tMinutes\n"
        "\tF*\t\tis optional decimal point and 0 or more decimal digits\n"
        "\t\t\trepresenting Fractional Latitude or Longitude Minutes.\n"
        "\n"
        "Examples:\n"
        "\n"
        "\t45.22.64\t-103.00.\t-38.33.379\n"
        "\n"
        "\n"
        "DMC format\n"
        "\n"
        "The DMC format allows a wide range of means to specify any Latitude or\n"
        "Longitude.  Extensive error checks are made to ensure that the resulting\n"
        "specification does not exceed legal ranges nor conflicting directions are\n"
        "used.\n"
        "\n"
        "DMC stands for Degrees, Minutes and seConds.  S cannot be used for the seconds\n"
        "identifier because that is reserved for the S direction.\n"
        "\n"
        "Angle identifiers MUST follow the numeric real number (integer and decimal)\n"
        "but may be preceded with white space.  White space is any combination of\n"
        "spaces and tabs.  The angle identifiers are:\n"
        "\tD, d\tDegrees\n"
        "\tM, m\tMinutes\n"
        "\tC, c\tseConds\n"
        "\n"
        "The direction identifiers may be used before or after any one of the angle\n"
        "specifiers and are:\n"
        "\tN, n\tNorth\n"
        "\tS, s\tSouth\n"
        "\tE, e\tEast\n"
        "\tW, w\tWest\n"
        "\n"
        "Direction identifiers are optional.  Without them, or a negative angle\n"
        "specifier (see below), Latitudes are North and Longitudes are East.\n"
        "\n"
        "An alternative method for specifying direction identifiers is to use a\n"
        "negative sign (-) with ONE and only one of the degrees, minutes or seconds\n"
        "parts.  It is usually placed on the degree component but it could instead be\n"
        "on the minutes or seconds.  Negative sign can only be found ONCE and cannot be\n"
        "used in conjunction with the direction identifiers!\n"
        "\n"
        "Any legal combination of degrees, minutes and seconds can be used, including\n"
        "fractions for any or all parts.  They can be used in ANY order but usually are\n"
        "ordered degrees, minutes and seconds.\n"
        "\n"
        "Examples:\n"
        "\n"
        "\tN 39d 23.7m 33.9c\t# a North latitude\n"
        "\t39d23.7m33.9C\t\t# the same thing\n"
        "\t39.404415D\t\t# the same thing (approx.)\n"
        "\tn39.395d 33.9c\t\t# the same thing (approx.)\n"
        "\t-42.5d\t\t\t# South latitude or West longitude\n"
        "\tS 33d 51m 54.5c\t\t# a South latitude\n"
        "\tE 151d 12m 36c\t\t# its East longitude\n"
        "\t12m 36c 151d E\t\t# the same longitude, minutes first\n";
    // angles takes no word: one after it is refused, not ignored.
    const process_result r = run_tarnwicket("angles\na,extra words\n");
    // "a" is taken as the command, since the refusal is for an argument rather than an unknown
    // command. The comma works like a blank, so "extra" is the first word beyond the command and
    // the only one quoted. The help is followed by one more newline before the next prompt.
    EXPECT_EQ(r.out, expected_startup() + prompt + help + "\n" + prompt +
                         "\a\aError: unexpected argument: extra\n" + prompt + "\n");
    // Status 1: neither the help nor the refusal ends the session; end of input does.
    EXPECT_EQ(r.status, 1);
}

}  // namespace
