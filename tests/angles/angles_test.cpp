#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "angles/angles.h"
#include "console/file_messages.h"
#include "tests/support/captured.h"

namespace {

struct parsed {
    double value;
    std::string printed;
};

parsed parse(const char* inp)
{
    const angle_read read = dmctodeg(inp);
    captured out;
    print_angle_diagnostic(out.file(), read.diagnostic);
    return parsed{read.degrees, out.text()};
}

struct accepted_case {
    const char* text;
    double degrees;
};

TEST(dmctodeg, accepts_the_three_notations)
{
    const accepted_case cases[] = {
        // Colon: minutes and degrees whole, seconds may carry a fraction.
        {"45:22:33", 45.375833},
        {"-103:00:00", -103.0},
        {"-38:33:29.222", -38.558117},
        {"45:18:", 45.3},
        {"+45:30:00", 45.5},
        {"45:30:00.", 45.5},
        {" 45:30:00\t", 45.5},  // blanks around the text, as a rules file leaves them
        {"45::", 45.0},          // an empty component counts as 0
        // Dotted: the second period is the minutes' decimal point.
        {"45.22.64", 45.377333},
        {"-103.00.", -103.0},
        {"-38.33.379", -38.556317},
        {" 45.30. ", 45.5},
        // DMC: any order, blanks before identifiers, direction letters anywhere.
        {"N 39d 23.7m 33.9c", 39.404417},
        {"39d23.7m33.9C", 39.404417},
        {"39.404415D", 39.404415},
        {"-42.5d", -42.5},
        {"W30m93d", -93.5},
        {"12.5D", 12.5},
        {"103d 30m W", -103.5},
        {"12d\tN", 12.0},
        {"30m", 0.5},       // no D: zero degrees
        {"\t+7 d", 7.0},
        {".5d", 0.5},
        {"d30m", 0.5},
        {"12 d 30 m", 12.5},
        // A minus sign on degrees negates the whole value, even on zero degrees;
        // on minutes or seconds it subtracts only that component.
        {"0d30mS", -0.5},
        {"-0:30:00", -0.5},
        {"-0d30m", -0.5},
        {"0:-30:00", -0.5},
        {"10:-30:00", 9.5},
        {"10d-36c", 9.99},
        // Bounds.
        {"12d59.99m", 12.999833},
        {"360d", 360.0},
        {"-360d", -360.0},
        {"359d59m59.9c", 359.999972},
        // Long digit runs are read whole, with no work area to overrun.
        {"000000000000000000000000000000000012.5d", 12.5},
        {"12.50000000000000000000000000000000000001d", 12.5},
        {"0.000000000000000000000000000000000000000000000000000000000000001d", 0.0},
    };
    for (const accepted_case& c : cases) {
        const parsed r = parse(c.text);
        EXPECT_NEAR(r.value, c.degrees, 5e-7) << c.text;
        EXPECT_EQ(r.printed, "") << c.text;
    }
}

struct refused_case {
    const char* text;
    const char* message;
};

TEST(dmctodeg, refuses_with_one_message)
{
    const std::string long_degrees = "1" + std::string(300, '0') + "d";
    const std::string long_seconds = std::string(400, '9') + "c";
    const refused_case cases[] = {
        {"", "dmctodeg: Error: invalid param inp\n"},
        {"--5d", "\a\aError: too man minus signs: 2: only one is allowed\n"},
        {"-1:-2:-3", "\a\aError: too man minus signs: 3: only one is allowed\n"},
        {"12:34", "\a\aError: Colon format: must have 2 colons: [s][D]DD:MM:SS[.F*]\n"},
        {"1:2:3:4", "\a\aError: Colon format: must have 2 colons: [s][D]DD:MM:SS[.F*]\n"},
        {"1.2:3:4.5", "\a\aError: Colon format: too many periods: [s][D]DD:MM:SS[.F*]\n"},
        {"12:34:5x", "\a\aError: Colon format: has alpha characters: [s][D]DD:MM:SS[.F*]\n"},
        {"45", "\a\aError: Unrecognized format: must be one of Dotted, Colon or DMC\n"},
        {"12.5",
         "\a\aError: Dotted format: must have 2 periods: [s][D]DD.MM.[F*]\n"
         "\tor DMC format must have at least one of [DdMmCc] identifiers\n"},
        {"1.2.3.4",
         "\a\aError: Dotted format: must have 2 periods: [s][D]DD.MM.[F*]\n"
         "\tor DMC format must have at least one of [DdMmCc] identifiers\n"},
        {"45N",
         "\a\aError: DMC format must have at least one of [DdMmCc] identifiers\n"
         "\tor Dotted format: found illegal character: [s][D]DD.MM.[F*]\n"},
        {"-12dS", "\a\aError: DMC format: both minus (-) and direction char S cannot be specified\n"},
        {"w-12de", "\a\aError: DMC format: both minus (-) and direction char e cannot be specified\n"},
        {"12dNS", "\a\aError: DMC format: both direction chars N and S cannot be specified\n"},
        {"w12de", "\a\aError: DMC format: both direction chars e and w cannot be specified\n"},
        {"12d40d", "\a\aError: DMC format: already have degrees (12.000000)\n"},
        {"1m2d3.5m", "\a\aError: DMC format: already have minutes (1.000000)\n"},
        {"1.25c2C", "\a\aError: DMC format: already have seconds (1.250000)\n"},
        {"12x34d", "\a\aError: DMC format: invalid char: x (0x78)\n"},
        {"12d\xe9", "\a\aError: DMC format: invalid char: \xe9 (0xe9)\n"},
        {"12d%s", "\a\aError: DMC format: invalid char: % (0x25)\n"},
        {"12d34", "\a\aInternal Error: pointer mismatch\n"},
        // A number before a direction letter has no identifier: refused, not dropped.
        {"12d34W", "\a\aError: DMC format: no identifier for 34 before direction char W\n"},
        {"1e5d", "\a\aError: DMC format: no identifier for 1 before direction char e\n"},
        {"3m.74w", "\a\aError: DMC format: no identifier for .74 before direction char w\n"},
        {"12d 30 N", "\a\aError: DMC format: no identifier for 30 before direction char N\n"},
        {"12d+S", "\a\aError: DMC format: no identifier for + before direction char S\n"},
        {"12d60c", "\a\aError: sec 60.000000 is out of range [0..59.99]\n"},
        {"-60c", "\a\aError: sec -60.000000 is out of range [0..59.99]\n"},
        {"12d60m", "\a\aError: min 60.000000 is out of range [0..59.99]\n"},
        {"12:75:00", "\a\aError: min 75.000000 is out of range [0..59.99]\n"},
        {"361d", "\a\aError: deg 361.000000 is out of range [-180..180]\n"},
        {"-360d1c", "\a\aError: deg -360.000278 is out of range [-180..180]\n"},
        {"4294967296:00:00", "\a\aError: deg 4294967296.000000 is out of range [-180..180]\n"},
        // Beyond the float range a number is held at the largest float.
        {long_degrees.c_str(),
         "\a\aError: deg 340282346638528859811704183484516925440.000000 is out of range [-180..180]\n"},
        {long_seconds.c_str(),
         "\a\aError: sec 340282346638528859811704183484516925440.000000 is out of range [0..59.99]\n"},
    };
    for (const refused_case& c : cases) {
        const parsed r = parse(c.text);
        EXPECT_EQ(r.value, angle_error) << c.text;
        EXPECT_EQ(r.printed, c.message) << c.text;
    }
}

// A component is read whole or the angle is refused: nothing is read up to
// its first odd character and the rest ignored.
TEST(dmctodeg, refuses_a_component_with_characters_left_over)
{
    const std::string colon_tail = ": [s][D]DD:MM:SS[.F*]\n";
    const std::string dotted_tail = ": [s][D]DD.MM.[F*]\n";
    const struct {
        const char* text;
        std::string message;
    } cases[] = {
        // Embedded white space.
        {"4 5:30:00", "\a\aError: Colon format: invalid degrees: 4 5" + colon_tail},
        {"45: 30:00", "\a\aError: Colon format: invalid minutes:  30" + colon_tail},
        {"45:30:0 0", "\a\aError: Colon format: invalid seconds: 0 0" + colon_tail},
        {"- 45:30:00", "\a\aError: Colon format: invalid degrees: - 45" + colon_tail},
        {"4 5.30.", "\a\aError: Dotted format: invalid degrees: 4 5" + dotted_tail},
        {"45.3 0.5", "\a\aError: Dotted format: invalid minutes: 3 0.5" + dotted_tail},
        {"4 5d", "\a\aError: DMC format: invalid degrees: 4 5\n"},
        {"12d3 0m", "\a\aError: DMC format: invalid minutes: 3 0\n"},
        // A fraction where the notation has none, or a second decimal point.
        {"45:30.5:00", "\a\aError: Colon format: invalid minutes: 30.5" + colon_tail},
        {"45.7:30:00", "\a\aError: Colon format: invalid degrees: 45.7" + colon_tail},
        {"1.2.3d", "\a\aError: DMC format: invalid degrees: 1.2.3\n"},
        {"1d2.3.4c", "\a\aError: DMC format: invalid seconds: 2.3.4\n"},
        // Stray characters, a sign with no number, a control character.
        {"45:3*0:00", "\a\aError: Colon format: invalid minutes: 3*0" + colon_tail},
        {"45:30:0+0", "\a\aError: Colon format: invalid seconds: 0+0" + colon_tail},
        {"45.30*.", "\a\aError: Dotted format: invalid minutes: 30*." + dotted_tail},
        {"-:30:00", "\a\aError: Colon format: invalid degrees: -" + colon_tail},
        {"45:30:.", "\a\aError: Colon format: invalid seconds: ." + colon_tail},
        {"..", "\a\aError: Dotted format: invalid minutes: ." + dotted_tail},
        {"-d30m", "\a\aError: DMC format: invalid degrees: -\n"},
        {"4\x1b" "5:00:00", "\a\aError: Colon format: invalid degrees: 4\\x1b5" + colon_tail},
        {"12d\x1b[2J", "\a\aError: DMC format: invalid char: \\x1b (0x1b)\n"},
        // No digit at all.
        {"::", "\a\aError: no digits in angle: ::\n"},
        {" :: ", "\a\aError: no digits in angle:  :: \n"},
        {"d", "\a\aError: no digits in angle: d\n"},
        {"NdM", "\a\aError: no digits in angle: NdM\n"},
    };
    for (const auto& c : cases) {
        const parsed r = parse(c.text);
        EXPECT_EQ(r.value, angle_error) << c.text;
        EXPECT_EQ(r.printed, c.message) << c.text;
    }
}

TEST(dmctodeg, failure_value_survives_single_precision)
{
    EXPECT_EQ(static_cast<double>(static_cast<float>(angle_error)), angle_error);
    uint32_t bits;
    const float f = static_cast<float>(angle_error);
    std::memcpy(&bits, &f, sizeof bits);
    EXPECT_EQ(bits, 0x7F7FFFFFu);
}

// The usual slips get the form the parser takes; anything else gets no
// hint rather than a guess that reads as something else ("4 5d" is not 45).
TEST(angle_hint, names_the_form_taken_for_usual_slips)
{
    const struct {
        const char* written;
        bool several_values;
        const char* hint;
    } cases[] = {
        {"47.6", false, "write 47.6d for degrees"},
        {"-122.3321", true, "write -122.3321d for degrees"},
        {"47d 36.4", false, "write 47d36.4m"},
        {"N 47d 36.4", false, "write N47d36.4m"},
        {"47d36m 5", false, "write 47d36m5c"},
        {"12d 34 W", false, "write 12d34mW"},
        {"47\xC2\xB0" "36.4'N", false, "write 47d36.4mN"},
        {"47\xC2\xB0 36' 24\"N", false, "write 47d36m24cN"},
        {"47\xC2\xBA" "36'24''", false, "write 47d36m24c"},
        {"122\xC2\xB0" "20\xE2\x80\xB2" "5\xE2\x80\xB3W", false, "write 122d20m5cW"},
        {"47.6d -122.3d", true, "separate the values with commas"},
        {"47.6d -122.3d", false, ""},
        {"4 5d", false, ""},
        {"12d34m5c6", false, ""},
        {"47d 36.4 12", false, ""},
        {"abc", false, ""},
        {"", true, ""},
    };
    for (const auto& c : cases) {
        EXPECT_NE(dmctodeg(c.written).diagnostic.fault, angle_fault::none) << c.written;
        EXPECT_EQ(angle_hint(c.written, c.several_values), c.hint) << c.written;
    }
}

// Minutes after degrees that have a fraction add to them: said, so that
// the callers can warn; seconds after such degrees are the help's own form.
TEST(dmctodeg, tells_a_fraction_of_a_degree_given_with_minutes)
{
    const struct {
        const char* text;
        bool flagged;
    } cases[] = {
        {"47.6d 36.4m", true}, {"36.4m 47.6d", true}, {"S 0.5d 1m", true},     {"47d 36.4m", false},
        {"47.0d 36.4m", false}, {"n39.395d 33.9c", false}, {"47.6d", false}, {"47:36:24", false},
    };
    for (const auto& c : cases) {
        const angle_read read = dmctodeg(c.text);
        EXPECT_EQ(read.diagnostic.fault, angle_fault::none) << c.text;
        EXPECT_EQ(read.fraction_and_minutes, c.flagged) << c.text;
    }
    EXPECT_NEAR(dmctodeg("47.6d 36.4m").degrees, 48.206667, 1e-5);
}

// One boundary rule: the value as single precision stores it.
TEST(angle_within, judges_the_value_as_stored)
{
    EXPECT_TRUE(angle_within(90.0000001, -90, 90));
    EXPECT_TRUE(angle_within(90.0000000277, -90, 90));
    EXPECT_TRUE(angle_within(-180.0000001, -180, 180));
    EXPECT_FALSE(angle_within(90.00001, -90, 90));
    EXPECT_FALSE(angle_within(-360.000278, -360, 360));
    EXPECT_FALSE(angle_within(1e300, -360, 360));
    EXPECT_FALSE(angle_within(angle_error, -360, 360));
    EXPECT_FALSE(angle_within(std::nan(""), -360, 360));
    // The parser's own bound follows the same rule.
    EXPECT_EQ(parse("360:00:00.0001").printed, "");
    EXPECT_EQ(parse("-360:00:00.0001").printed, "");
}

// Every DMC example the help shows must itself be accepted; the last three
// are one position, the reordered longitude equal to the longitude.
TEST(angles_help, dmc_examples_parse)
{
    const std::string help = angles_help;
    size_t pos = help.find("Examples:\n\n", help.find("DMC format\n\n"));
    ASSERT_NE(pos, std::string::npos);
    pos += 11;
    std::vector<double> values;
    while (pos < help.size()) {
        const size_t eol = help.find('\n', pos);
        const std::string line = help.substr(pos, eol - pos);
        pos = eol + 1;
        ASSERT_EQ(line[0], '\t');
        const size_t comment = line.find("\t# ");
        ASSERT_NE(comment, std::string::npos) << line;
        const std::string example = line.substr(1, line.find('\t', 1) - 1);
        // Comments start at the same column: 8 + length, rounded up to tabs.
        const size_t tabs = line.find_first_not_of('\t', comment) - (1 + example.size());
        EXPECT_EQ((8 + example.size()) / 8 + tabs - 1, 3u) << line;
        const parsed r = parse(example.c_str());
        EXPECT_EQ(r.printed, "") << example;
        values.push_back(r.value);
    }
    ASSERT_EQ(values.size(), 8u);
    EXPECT_NEAR(values[0], 39.404417, 5e-7);
    EXPECT_LT(values[5], 0.0);  // a south latitude
    EXPECT_GT(values[6], 0.0);  // an east longitude
    EXPECT_EQ(values[6], values[7]);
}

}  // namespace
