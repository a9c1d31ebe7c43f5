// Lines of configuration, rules and firmware files that the real binary once
// read in part (a number up to its first odd character, an angle up to its
// first blank, a second value ignored, overlapping HEX data taken) and now
// refuses or reads whole: whole standard output and exit status compared.
#include <gtest/gtest.h>

#include <ostream>

#include "tests/support/console_texts.h"
#include "tests/support/firmware_dialogue.h"
#include "tests/support/transcript.h"

namespace {

const std::string config_failed = "\a\aError: Configuration processing failed\n";
const std::string rules_failed = "\a\aError: Rule processing failed\n";
const std::string firmware_failed =
    "\a\aError: Firmware file has some kind of error!\nError: Firmware update failed!\n\tTry again!\n";

struct file_case {
    const char* name;
    const char* file;  // name of the file, in the working folder
    std::string content;
    std::string input;
    std::string output;  // after the start-up text, up to the last prompt
};

void PrintTo(const file_case& c, std::ostream* os) { *os << c.name; }

// A configuration of one line refused with `messages`.
file_case conf(const char* name, const std::string& line, const std::string& messages)
{
    return {name, "s.cfg", line + "\n", "configure s.cfg\n", messages + config_failed};
}

// The configuration's own message for that one line.
std::string line1(const std::string& text) { return "\a\aError: line 1: " + text + "\n"; }

file_case rules(const char* name, const std::string& line, const std::string& message,
                const std::string& parser = "")
{
    return {name, "f.rules", line + "\n", "rules f.rules\n",
            parser + "\a\aError: f.rules[1]: " + message + ":\n" + line + "\n" + rules_failed};
}

file_case hex(const char* name, const std::string& content, const std::string& message)
{
    return {name, "fw.hex", content, "firmware 3 fw.hex\ny\n",
            firmware_dialogue::confirm + "\a\aError: " + message + " in Firmware file!\n" + firmware_failed};
}

class whole_values : public testing::TestWithParam<file_case> {};

TEST_P(whole_values, prints_exactly)
{
    const file_case& c = GetParam();
    temp_dir dir;
    dir.write(c.file, c.content);
    const process_result r = run_tarnwicket(c.input, dir.path());
    EXPECT_EQ(r.out, expected_startup() + prompt + c.output + prompt + "\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "");
}

const std::string data_0100 = ":10010000214601360121470136007EFE09D2190140";

INSTANTIATE_TEST_SUITE_P(
    refused, whole_values,
    testing::Values(
        // Angles: a direction after a colon angle, a number with no identifier.
        conf("lon_colon_angle_with_a_direction", "lon 103:30:00 W",
             "\a\aError: Colon format: has alpha characters: [s][D]DD:MM:SS[.F*]\n" +
                 line1("invalid Station Longitude argument: 103:30:00 W: lon 103:30:00 W")),
        conf("lon_digits_before_the_direction", "lon 12d34W",
             "\a\aError: DMC format: no identifier for 34 before direction char W\n" +
                 line1("invalid Station Longitude argument: 12d34W: lon 12d34W") + "\twrite 12d34mW\n"),
        conf("lat_digit_before_e", "lat 1e5d",
             "\a\aError: DMC format: no identifier for 1 before direction char e\n" +
                 line1("invalid Station Latitude argument: 1e5d: lat 1e5d")),
        conf("lat_fraction_before_the_direction", "lat 3m.74w",
             "\a\aError: DMC format: no identifier for .74 before direction char w\n" +
                 line1("invalid Station Latitude argument: 3m.74w: lat 3m.74w") + "\twrite 3m.74cw\n"),
        // Numbers: a unit, a word, a digit of no base, an exponent, a fraction.
        conf("beacon_10m", "beacon 10m", line1("invalid seconds argument: 10m: beacon 10m")),
        conf("beacon_10min", "beacon 10min", line1("invalid seconds argument: 10min: beacon 10min")),
        conf("ssid_12abc", "ssid 12abc", line1("invalid SSID argument: 12abc: ssid 12abc")),
        conf("ssid_abc", "ssid abc", line1("invalid SSID argument: abc: ssid abc")),
        conf("ssid_08", "ssid 08", line1("invalid SSID argument: 08: ssid 08")),
        conf("ssid_1e1", "ssid 1e1", line1("invalid SSID argument: 1e1: ssid 1e1")),
        conf("dupewin_5_9", "dupewin 5.9", line1("invalid seconds argument: 5.9: dupewin 5.9")),
        // A second value.
        conf("altitude_1_500", "altitude 1,500", line1("unexpected argument: 500: altitude 1,500")),
        conf("altitude_6000_ft", "altitude 6000 ft", line1("unexpected argument: ft: write altitude 6000f: altitude 6000 ft")),
        conf("ssid_5_7", "ssid 5 7", line1("unexpected argument: 7: ssid 5 7")),
        conf("host_19200_baud", "host 19200 baud", line1("unexpected argument: baud: write host 19200: host 19200 baud")),
        // Rules.
        rules("radius_in_km", "pass circle 10km, 45d, 93dW", "invalid Circle Radius: 10km"),
        rules("ssid_with_a_letter", "pass src A-1x", "invalid SSID: 1x"),
        rules("longitude_digits_before_the_direction", "pass circle 10, 45d, 12d34W",
              "invalid Longitude range [-180..180]: 12d34W: write 12d34mW",
              "\a\aError: DMC format: no identifier for 34 before direction char W\n"),
        // Firmware: two data records for the same addresses.
        hex("overlapping_data_records",
            ":020000040800F2\n" + data_0100 + "\n:04010C0001020304E5\n:00000001FF\n",
            "data record overlaps the one of line 2 (:04010C0001020304E5) for line 3")),
    [](const testing::TestParamInfo<file_case>& p) { return std::string(p.param.name); });

INSTANTIATE_TEST_SUITE_P(
    read_whole, whole_values,
    testing::Values(
        // Blanks inside angles, split from the next value by a comma.
        file_case{"rules_angles_with_blanks", "f.rules", "pass circle 1e1, N 45d 30m, W 122d 45m\n",
                  "rules f.rules\ndrules\n",
                  "Rules processed 1, implicit 0\n" + prompt +
                      "Rule count 1 plus Implicit\n\nAction Command   Mods Arguments\n"
                      "Pass   Implicit \n"
                      "Pass   circle    00   10.000 mi R, 45.500000  D Lat, -122.75000  D Lon \n"}),
    [](const testing::TestParamInfo<file_case>& p) { return std::string(p.param.name); });

}  // namespace
