// The rules compiler: one line at a time, then whole files.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include "console/file_messages.h"
#include "rules/record.h"
#include "tests/support/captured.h"
#include "tests/support/rules_workspace.h"

namespace {


const std::string zeros6 = "00 00 00 00 00 00";

struct line_case {
    const char* line;
    int code;
    std::string message;     // the diagnostic text inside the frame; "" when accepted
    std::string parser_out;  // what the angle parser prints before it
    std::string record;      // the record when accepted (line number 1)
};

std::ostream& operator<<(std::ostream& os, const line_case& c) { return os << '"' << c.line << '"'; }


line_case accepted(const char* line, std::string record) { return {line, 0, "", "", std::move(record)}; }
line_case refused_line(const char* line, int code, std::string message, std::string parser_out = "")
{
    return {line, code, std::move(message), std::move(parser_out), ""};
}

class single_line : public testing::TestWithParam<line_case> {};

TEST_P(single_line, compiles_or_fails_with_its_diagnostic)
{
    const line_case& c = GetParam();
    rules_workspace fx;
    compiled r = fx.compile(std::string(c.line) + "\n");
    EXPECT_EQ(r.code, c.code);
    if (c.code == 0) {
        EXPECT_EQ(r.out, "Rules processed 1, implicit 0\n");
        EXPECT_EQ(hex(fx.rules.rule_table[0]), c.record);
        EXPECT_EQ(fx.rules.rule_count, 1);
        EXPECT_TRUE(fx.rules.rules_processed);
    } else {
        EXPECT_EQ(r.out, c.parser_out + line_diagnostic(fx.path(), 1, c.message, c.line));
        EXPECT_EQ(fx.rules.rule_count, 0);
        EXPECT_FALSE(fx.rules.rules_processed);
    }
}

INSTANTIATE_TEST_SUITE_P(
    call_signs, single_line,
    testing::Values(
        refused_line("pass", -71, "missing arguments"),
        refused_line("pass # to be written", -5, "missing command"),
        refused_line("allow src AB", -3, "action allow invalid"),
        refused_line("passes src AB", -3, "action passes invalid"),
        refused_line("pass source", -13, "missing Source"),
        refused_line("pass src # AB", -12, "missing Source string"),
        refused_line("pass dst", -11, "missing Destination"),
        refused_line("pass dst ;AB", -8, "missing Destination string"),
        refused_line("pass s X", -7, "Ambiguous command: s"),
        refused_line("pass zz X", -7, "command zz invalid"),
        refused_line("pass src AB-16", -9, "invalid SSID range [0..15]: 16"),
        refused_line("pass src AB--1", -9, "invalid SSID range [0..15]: -1"),
        // Too long: shown whole, as written; the '*' and the SSID are not
        // counted.
        refused_line("pass src ABCDEFG-5", -11, "Source is too long: ABCDEFG-5"),
        refused_line("pass src ABCDEFG*", -11, "Source is too long: ABCDEFG*"),
        // The SSID is one whole decimal number.
        refused_line("pass src A-1x", -9, "invalid SSID: 1x"),
        refused_line("pass dst AB-0x5", -9, "invalid SSID: 0x5"),
        refused_line("pass src AB-1.5", -9, "invalid SSID: 1.5"),
        refused_line("pass dst ABCDEFGH*", -10, "Destination is too long: ABCDEFGH*"),
        refused_line("pass src AB-99999999999", -9, "invalid SSID range [0..15]: 99999999999"),
        // Before a '*' stand letters and digits only: a prefix with a '-'
        // would match no call sign.
        refused_line("pass src KD7BAD-*", -11, "Source has an invalid character '-': KD7BAD-*"),
        refused_line("pass dst AB-*", -10, "Destination has an invalid character '-': AB-*"),
        accepted("pass src AB1CDE*", "41 42 31 43 44 45 " + zeros6 + " " + zeros6 + " " + zeros6 + " 33 18 01 00"),
        // A call sign holds letters and digits: nothing else, no byte of
        // UTF-8, not even after the '*' where the text is not kept.
        refused_line("pass src AB.C", -11, "Source has an invalid character '.': AB.C"),
        refused_line("pass dst D\xc3\x89" "F", -10, "Destination has an invalid character \\xc3: D\xc3\x89" "F"),
        refused_line("pass src AB*\xc3\xa9", -11, "Source has an invalid character \\xc3: AB*\xc3\xa9"),
        refused_line("pass src \xe9-3", -11, "Source has an invalid character \\xe9: \xe9-3"),
        // Nothing before the '-' is no call sign: "*" is the pattern for any.
        refused_line("pass src -3", -13, "missing Source"),
        refused_line("pass dst -15", -11, "missing Destination"),
        refused_line("drop src -", -13, "missing Source"),
        accepted("PASS SRC ab1cd", "61 62 31 63 64 00 " + zeros6 + " " + zeros6 + " " + zeros6 + " 33 08 01 00"),
        accepted("d,\tsrc,X", "58 00 00 00 00 00 " + zeros6 + " " + zeros6 + " " + zeros6 + " 33 04 01 00"),
        accepted("pass src *ABC", zeros6 + " " + zeros6 + " " + zeros6 + " " + zeros6 + " 33 38 01 00"),
        accepted("pass src AB*-5", "41 42 00 00 00 00 " + zeros6 + " " + zeros6 + " " + zeros6 + " 33 18 01 00"),
        accepted("pass src AB-", "41 42 00 00 00 00 " + zeros6 + " " + zeros6 + " " + zeros6 + " 33 48 01 00"),
        accepted("pass src AB/P", "41 42 00 00 00 00 " + zeros6 + " " + zeros6 + " " + zeros6 + " 33 08 01 00"),
        accepted("pass dst ABCDEF-15", "41 42 43 44 45 46 0F 00 00 00 00 00 " + zeros6 + " " + zeros6 + " 32 48 01 00"),
        // The action word implicit stores its code 0x10, the mod_wildcard bit.
        accepted("i src AB-3", "41 42 00 00 00 00 03 00 00 00 00 00 " + zeros6 + " " + zeros6 + " 33 50 01 00"),
        accepted("implicit src AB*", "41 42 00 00 00 00 " + zeros6 + " " + zeros6 + " " + zeros6 + " 33 10 01 00")));

INSTANTIATE_TEST_SUITE_P(
    geometry, single_line,
    testing::Values(
        refused_line("pass circle", -25, "missing Radius"),
        refused_line("pass circle 10", -24, "missing Latitude"),
        refused_line("pass circle 5#,x", -17, "missing Latitude"),
        // A token that begins exactly at the comment character is not missing.
        refused_line("pass circle #5", -16, "invalid Circle Radius, must be > 0: 0.000000"),
        refused_line("pass circle 0, 45.5d, -122.75d", -16, "invalid Circle Radius, must be > 0: 0.000000"),
        refused_line("pass circle -1e999, 1d, 1d", -16, "invalid Circle Radius, must be > 0: -inf"),
        // Judged as stored in single precision, where these are 0.
        refused_line("pass circle 1e-50, 0d, 0d", -16, "invalid Circle Radius, must be > 0: 0.000000"),
        refused_line("pass circle 7e-46, 0d, 0d", -16, "invalid Circle Radius, must be > 0: 0.000000"),
        refused_line("pass circle 10, 45.5d,# far", -20, "missing Longitude"),
        // Radius and ranges are whole numbers: a unit or a word glued to one
        // is refused, not dropped.
        refused_line("pass circle 10km, 45d, 93dW", -16, "invalid Circle Radius: 10km"),
        refused_line("pass circle 1e, 45d, 93dW", -16, "invalid Circle Radius: 1e"),
        refused_line("pass sector 0d, 90d, 5nm", -62, "invalid or missing Inner Range"),
        refused_line("pass sector 0d, 90d, 5, 10x", -66, "invalid Outer Range: 10x"),
        refused_line("pass circle 10, 45d, 12d34W", -22, "invalid Longitude range [-180..180]: 12d34W: write 12d34mW",
                     "\a\aError: DMC format: no identifier for 34 before direction char W\n"),
        refused_line("pass circle 10, 90.5d, 0d", -19, "invalid Latitude range [-90..90]: 90.500000"),
        refused_line("pass circle 10, 0d, -180.5d", -22, "invalid Longitude range [-180..180]: -180.500000"),
        refused_line("pass circle 10, 45.5d, -122.75d # near home", -22,
                     "invalid Longitude range [-180..180]: -122.75d", "\a\aInternal Error: pointer mismatch\n"),
        refused_line("pass circle 10 45.5d -122.75d", -19, "invalid Latitude range [-90..90]: 45.5d -122.75d: separate the values with commas",
                     "\a\aError: DMC format: already have degrees (45.500000)\n"),
        refused_line("pass circle 10, 45.5d # near home", -19, "invalid Latitude range [-90..90]: 45.5d # near home",
                     "\a\aError: DMC format: invalid char: # (0x23)\n"),
        refused_line("pass compass", -37, "missing Compass Direction"),
        refused_line("pass compass NNE, 45.5d, -122.75d", -27, "invalid compass Direction NNE"),
        refused_line("pass compass N, 45.5d", -35, "missing Longitude"),
        refused_line("pass compass N, -91d, 0d", -31, "invalid Latitude range [-90..90]: -91.000000"),
        refused_line("pass rectangle", -53, "missing Latitude1"),
        refused_line("pass rectangle 45d, -122d, 46d", -50, "missing Longitude2"),
        refused_line("pass rectangle 45d, -122d, 46d, 181d", -49,
                     "invalid Longitude2 range [-180..180]: 181.000000"),
        refused_line("pass sector", -69, "missing Angle1"),
        refused_line("pass sector -1d, 90d, 5", -57, "invalid Angle1, range [0..360]: -1.000000"),
        refused_line("pass sector 0d, 90d", -67, "missing Inner Range"),
        refused_line("pass sector 0d, 90d, #5", -61, "missing Inner Range"),
        refused_line("pass sector 0d, 90d, .5", -62, "invalid or missing Inner Range"),
        refused_line("pass sector 0d, 90d, -5", -62, "invalid or missing Inner Range"),
        refused_line("pass sector 0d, 90d, 5, 5", -66, "invalid Outer Range, must be > Inner Range: 5.000000"),
        // Compared with the inner range as stored: 0.1 in single precision is
        // a little more than 0.1.
        refused_line("pass sector 0d, 90d, 0.1, 0.1", -66, "invalid Outer Range, must be > Inner Range: 0.100000"),
        // Above the inner range only beyond single precision: equal as stored.
        refused_line("pass sector 360d, 0d, 1, 1.00000001", -66,
                     "invalid Outer Range, must be > Inner Range: 1.000000"),
        refused_line("pass sector 0d, 90d, 1e38, 1.0000000001e38", -66,
                     "invalid Outer Range, must be > Inner Range: 100000000010000005455070858246233260032.000000"),
        // An angle is read whole: embedded white space is refused, not cut.
        refused_line("pass circle 10, 4 5:30:00, 0d", -19, "invalid Latitude range [-90..90]: 4 5:30:00",
                     "\a\aError: Colon format: invalid degrees: 4 5: [s][D]DD:MM:SS[.F*]\n"),
        // A refused angle is shown as written, with the form taken where the
        // slip is a common one.
        refused_line("pass circle 60, 47.6062, -122.3321", -19,
                     "invalid Latitude range [-90..90]: 47.6062: write 47.6062d for degrees",
                     "\a\aError: Dotted format: must have 2 periods: [s][D]DD.MM.[F*]\n"
                     "\tor DMC format must have at least one of [DdMmCc] identifiers\n"),
        // The hints of the configuration compiler, from the same helper.
        refused_line("pass circle 60, 47d 36.4, -122d", -19, "invalid Latitude range [-90..90]: 47d 36.4: write 47d36.4m",
                     "\a\aInternal Error: pointer mismatch\n"),
        refused_line("pass circle 60, 47\xC2\xB0" "36.4'N, -122d", -19,
                     "invalid Latitude range [-90..90]: 47\xC2\xB0" "36.4'N: write 47d36.4mN",
                     "\a\aError: DMC format must have at least one of [DdMmCc] identifiers\n"
                     "\tor Dotted format: found illegal character: [s][D]DD.MM.[F*]\n"),
        // One boundary rule for every notation, on the value as stored, and
        // the argument's own range beyond the parser's bound too.
        accepted("pass circle 10, 90:00:00.0001, -180.0000001d",
                 "00 00 20 41 00 00 00 00 B4 42 00 00 00 00 34 C3 00 00 " + zeros6 + " 34 08 01 00"),
        accepted("pass sector 360:00:00.0001, 0d, 1",
                 "00 00 B4 43 00 00 " + zeros6 + " 00 00 80 3F 00 00 " + zeros6 + " 37 08 01 00"),
        refused_line("pass circle 10, 90:00:00.1, 0d", -19, "invalid Latitude range [-90..90]: 90.000028"),
        refused_line("pass circle 10, 1000d, 0d", -19, "invalid Latitude range [-90..90]: 1000d"),
        refused_line("pass sector 400d, 0d, 1", -57, "invalid Angle1, range [0..360]: 400d"),
        accepted("pass circle 1e-45, 0d, 0d",
                 "01 00 00 00 00 00 " + zeros6 + " " + zeros6 + " " + zeros6 + " 34 08 01 00"),
        accepted("pass sector 360d, 0d, 1, 1.0000001",
                 "00 00 B4 43 00 00 " + zeros6 + " 00 00 80 3F 00 00 01 00 80 3F 00 00 37 08 01 00"),
        accepted("pass circle 10, 45.5d, -122.75d# near home",
                 "00 00 20 41 00 00 00 00 36 42 00 00 00 80 F5 C2 00 00 " + zeros6 + " 34 08 01 00"),
        // An exponent is part of a decimal number; blanks belong to an angle.
        accepted("pass circle 1e1, S 0d 30m, 180d",
                 "00 00 20 41 00 00 00 00 00 BF 00 00 00 00 34 43 00 00 " + zeros6 + " 34 08 01 00"),
        // The bounds are inclusive.
        accepted("pass circle 10, 90d, 180d",
                 "00 00 20 41 00 00 00 00 B4 42 00 00 00 00 34 43 00 00 " + zeros6 + " 34 08 01 00"),
        accepted("pass circle 1e999, 45.5d, -122.75d",
                 "00 00 80 7F 00 00 00 00 36 42 00 00 00 80 F5 C2 00 00 " + zeros6 + " 34 08 01 00"),
        accepted("pass compass ne, 45.5d, -122.75d",
                 "02 00 00 00 00 00 00 00 36 42 00 00 00 80 F5 C2 00 00 " + zeros6 + " 35 08 01 00"),
        accepted("P Re 45d,\t-122d,46d,-121d",
                 "00 00 34 42 00 00 00 00 F4 C2 00 00 00 00 38 42 00 00 00 00 F2 C2 00 00 36 08 01 00"),
        accepted("pass sector 0d, 360d, 5",
                 zeros6 + " 00 00 B4 43 00 00 00 00 A0 40 00 00 " + zeros6 + " 37 08 01 00"),
        accepted("pass sector 0d, 90d, 5, 6",
                 zeros6 + " 00 00 B4 42 00 00 00 00 A0 40 00 00 00 00 C0 40 00 00 37 08 01 00"),
        accepted("pass sector 0d, 90d, 5 #, 6",
                 zeros6 + " 00 00 B4 42 00 00 00 00 A0 40 00 00 " + zeros6 + " 37 08 01 00")));

// An angle whose degrees have a fraction and that gives minutes too is
// compiled as the notation reads it, with a warning naming the file and
// line (lines before a faulty one too).
// The compiler returns what is wrong on a line as values, never as words:
// the fault, the argument it concerns as the file format names it, and the
// text as written (the console escapes it) or the number read.
TEST(rules_line_fault, names_the_fault_its_argument_and_the_text_at_fault)
{
    struct fault_case {
        const char* line;
        rules_line_fault fault;
        const char* what;
        const char* token;
        double value;
    };
    const fault_case cases[] = {
        {"allow src AB", rules_line_fault::action_invalid, "", "allow", 0},
        {"pass src", rules_line_fault::missing, "Source", "", 0},
        {"pass dst AB\x01", rules_line_fault::invalid_character, "Destination", "AB\x01", 0},
        {"pass src AB-16", rules_line_fault::ssid_out_of_range, "", "", 16},
        {"pass circle 10, 91d, 0d", rules_line_fault::angle_out_of_range, "Latitude", "", 91},
        {"pass circle 10, 1x, 0", rules_line_fault::angle_refused, "Latitude", "1x", 0},
        {"pass sector 0d, -10d, 1", rules_line_fault::sector_angle_out_of_range, "Angle2", "", -10},
        {"pass circle 10km, 1, 0", rules_line_fault::radius_invalid, "", "10km", 0},
    };
    for (const fault_case& c : cases) {
        SCOPED_TRACE(c.line);
        rules_workspace fx;
        const compiled r = fx.compile(std::string(c.line) + "\n");
        ASSERT_EQ(r.diagnostic.fault, rules_fault::line);
        EXPECT_EQ(r.diagnostic.on_line, c.fault);
        EXPECT_STREQ(r.diagnostic.what, c.what);
        EXPECT_EQ(r.diagnostic.token, c.token);
        EXPECT_DOUBLE_EQ(r.diagnostic.value, c.value);
    }
}

TEST(rules_file, fraction_of_a_degree_with_minutes_is_warned_of)
{
    rules_workspace fx;
    const std::string warning = "is read as 48.206665: its minutes add to degrees that have a fraction: write whole "
                                "degrees with minutes, or degrees alone\n";
    compiled r = fx.compile("pass circle 10, 47.6d 36.4m, -122d\npass circle 10, 47d 36.4m, -122.5d 30c\n");
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, "\a\aWarning: " + fx.path() + "[1]: 47.6d 36.4m " + warning + "Rules processed 2, implicit 0\n");
    EXPECT_EQ(hex(fx.rules.rule_table[0]).substr(18, 12), "A0 D3 40 42 ") << "48.206665 as stored";

    r = fx.compile("drop sector 0.5d 30m, 90d, 1\npass zz\n");
    EXPECT_EQ(r.code, -7);
    EXPECT_EQ(r.out, "\a\aWarning: " + fx.path() +
                         "[1]: 0.5d 30m is read as 1.000000: its minutes add to degrees that have a fraction: write "
                         "whole degrees with minutes, or degrees alone\n" +
                         line_diagnostic(fx.path(), 2, "command zz invalid", "pass zz"));
}

struct implicit_case {
    const char* line;
    uint16_t action;
};

std::ostream& operator<<(std::ostream& os, const implicit_case& c) { return os << '"' << c.line << '"'; }


class implicit_line : public testing::TestWithParam<implicit_case> {};

TEST_P(implicit_line, sets_the_implicit_action_without_a_record)
{
    rules_workspace fx;
    compiled r = fx.compile(std::string(GetParam().line) + " and the rest is ignored\n");
    EXPECT_EQ(r.code, 0) << r.out;
    EXPECT_EQ(r.out, "Rules processed 0, implicit 1\n");
    EXPECT_EQ(fx.rules.implicit_action, GetParam().action);
    EXPECT_EQ(fx.rules.rule_count, 0);
    EXPECT_EQ(hex(fx.rules.rule_table[0]), hex(filter_rule{}));
}

INSTANTIATE_TEST_SUITE_P(words, implicit_line,
                         testing::Values(implicit_case{"pass implicit", implicit_pass},
                                         implicit_case{"implicit pass", implicit_pass},
                                         implicit_case{"drop implicit", implicit_drop},
                                         implicit_case{"implicit drop", implicit_drop},
                                         implicit_case{"implicit implicit", implicit_pass},
                                         implicit_case{"drop pass", implicit_pass},
                                         implicit_case{"pass drop", implicit_drop},
                                         implicit_case{"D I", implicit_drop}));

TEST(rules_file, blank_and_comment_lines_compile_to_nothing)
{
    rules_workspace fx;
    fx.rules.implicit_action = implicit_drop;
    compiled r = fx.compile("\n# comment\n  / also\n\t; and this\n , \n");
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, "Rules processed 0, implicit 0\n");
    EXPECT_EQ(fx.rules.implicit_action, implicit_pass);
    EXPECT_EQ(fx.rules.rule_count, 0);
    EXPECT_TRUE(fx.rules.rules_processed);
}

TEST(rules_file, records_follow_file_order_and_implicit_lines_replace_each_other)
{
    rules_workspace fx;
    compiled r = fx.compile("drop implicit\npass src A\n\ndrop dst B\npass implicit\ndrop implicit\n");
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, "Rules processed 2, implicit 3\n");
    EXPECT_EQ(fx.rules.rule_count, 2);
    EXPECT_EQ(fx.rules.implicit_action, implicit_drop);
    EXPECT_EQ(hex(fx.rules.rule_table[0]).substr(0, 2), "41");
    EXPECT_EQ(rule_line_number(fx.rules.rule_table[0]), 2);
    EXPECT_EQ(hex(fx.rules.rule_table[1]).substr(0, 2), "42");
    EXPECT_EQ(rule_line_number(fx.rules.rule_table[1]), 4);
    EXPECT_EQ(hex(fx.rules.rule_table[2]), hex(filter_rule{}));
}

// A compile starts from a clean table once its file is open, and a faulty
// line publishes nothing, keeps the implicit action its earlier lines set
// and stops the reading there.
TEST(rules_file, failure_publishes_nothing)
{
    rules_workspace fx;
    ASSERT_EQ(fx.compile("pass src A\npass src B\npass src C\ndrop implicit\n").code, 0);
    ASSERT_EQ(fx.rules.rule_count, 3);

    const std::string bad = "drop implicit\npass src AB\npass src AB-16\npass src CD\n";
    compiled r = fx.compile(bad);
    EXPECT_EQ(r.code, -9);
    EXPECT_EQ(r.out, line_diagnostic(fx.path(), 3, "invalid SSID range [0..15]: 16", "pass src AB-16"));
    EXPECT_EQ(fx.rules.rule_count, 0);
    EXPECT_FALSE(fx.rules.rules_processed);
    EXPECT_EQ(fx.rules.implicit_action, implicit_drop);
    EXPECT_EQ(rule_line_number(fx.rules.rule_table[0]), 2);
    // The faulty line's own fields stay as far as they were written; the
    // slot after it was never reached, and what the earlier compile left
    // there is gone.
    EXPECT_EQ(rule_kind(fx.rules.rule_table[1]), kind_source);
    EXPECT_EQ(rule_line_number(fx.rules.rule_table[1]), 3);
    EXPECT_EQ(hex(fx.rules.rule_table[2]), hex(filter_rule{}));
}

TEST(rules_file, unopenable_file_changes_nothing)
{
    rules_workspace fx;
    ASSERT_EQ(fx.compile("drop implicit\npass src A\n").code, 0);
    const rules_result result = rules_process(fx.rules, "/nonexistent/x.rules");
    EXPECT_EQ(result.code, -2);
    captured out;
    print_rules_result(out.file(), "/nonexistent/x.rules", result, fx.rules);
    EXPECT_EQ(out.text(), "\a\aError: cannot open /nonexistent/x.rules: " + std::string(std::strerror(ENOENT)) + "\n");
    EXPECT_EQ(fx.rules.rule_count, 1);
    EXPECT_EQ(fx.rules.implicit_action, implicit_drop);
    EXPECT_TRUE(fx.rules.rules_processed);
}

// A file that opens but cannot be read (a folder, on POSIX systems) must not
// pass for an empty rules file.
TEST(rules_file, read_failure_is_not_an_empty_file)
{
    rules_workspace fx;
    temp_dir folder;
    const rules_result result = rules_process(fx.rules, folder.path().c_str());
    EXPECT_EQ(result.code, -2);
    EXPECT_EQ(result.diagnostic.open.error, EISDIR);
    EXPECT_FALSE(fx.rules.rules_processed);
}

std::string call_sign_lines(int n)
{
    std::string text;
    for (int i = 0; i < n; i++)
        text += "pass src A" + std::to_string(i) + "\n";
    return text;
}

TEST(rule_limit, fifty_lines_fit_with_the_implicit_ones_counted)
{
    rules_workspace fx;
    compiled r = fx.compile(call_sign_lines(50));
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, "Rules processed 50, implicit 0\n");
    EXPECT_EQ(hex(fx.rules.rule_table[49]).substr(0, 8), "41 34 39");

    // Once 50 lines are in, every further rule line fails before its
    // keyword is looked at.
    for (const char* extra : {"pass src B", "pass implicit", "pass bogus"}) {
        r = fx.compile(call_sign_lines(50) + extra + "\n");
        EXPECT_EQ(r.code, -6);
        EXPECT_EQ(r.out, line_diagnostic(fx.path(), 51, "rule limit (50) exceeded", extra));
        EXPECT_EQ(fx.rules.rule_count, 0);
    }

    // A failed file's "drop implicit" must not outlive it: the implicit
    // action goes back to what it was before the compile.
    r = fx.compile("drop implicit\n" + call_sign_lines(49) + "pass src B\n");
    EXPECT_EQ(r.code, -6);
    EXPECT_EQ(r.out, line_diagnostic(fx.path(), 51, "rule limit (50) exceeded", "pass src B"));
    EXPECT_EQ(fx.rules.implicit_action, implicit_pass);
    EXPECT_FALSE(fx.rules.rules_processed);
    ASSERT_EQ(fx.compile("drop implicit\n").code, 0);
    EXPECT_EQ(fx.compile("pass implicit\npass bogus\n").code, -7);
    EXPECT_EQ(fx.rules.implicit_action, implicit_drop);
    EXPECT_EQ(fx.rules.rule_count, 0);
}

// A comment line is skipped whatever its length; any other line over 255
// characters fails the compile, naming its line, and no piece of it is
// compiled.
TEST(line_reading, long_lines_are_comments_or_faults)
{
    rules_workspace fx;
    compiled r = fx.compile("pass src A\n#" + std::string(254, 'x') + "pass src EVIL\n; " +
                            std::string(1000, 'y') + "\npass src D-99\n");
    EXPECT_EQ(r.code, -9);
    EXPECT_EQ(r.out, line_diagnostic(fx.path(), 4, "invalid SSID range [0..15]: 99", "pass src D-99"));
    EXPECT_EQ(rule_line_number(fx.rules.rule_table[1]), 4);

    const std::string exactly_255 = "pass src A" + std::string(245, ' ');
    r = fx.compile(exactly_255 + "\npass src B" + std::string(246, ' ') + "\npass src C\n");
    EXPECT_EQ(r.code, -72);
    EXPECT_EQ(r.out, "\a\aError: line 2: line longer than 255 characters\n");
    EXPECT_FALSE(fx.rules.rules_processed);
    EXPECT_EQ(fx.rules.rule_count, 0);

    ASSERT_EQ(fx.compile(exactly_255 + "\n").code, 0);
    EXPECT_EQ(fx.rules.rule_count, 1);
}

// LF, CR LF and a lone CR each end a line.
TEST(line_reading, every_line_end_ends_a_line)
{
    for (const char* end : {"\n", "\r\n", "\r"}) {
        rules_workspace fx;
        const std::string e = end;
        compiled r = fx.compile("pass src AB" + e + "pass src CD-3" + e + "pass src EF-16" + e);
        EXPECT_EQ(r.out, line_diagnostic(fx.path(), 3, "invalid SSID range [0..15]: 16", "pass src EF-16"));
        EXPECT_EQ(hex(fx.rules.rule_table[0]).substr(0, 17), "41 42 00 00 00 00");
        EXPECT_EQ(fx.rules.rule_table[1].bytes[rule_ssid_offset], 3);
    }
    rules_workspace fx;
    EXPECT_EQ(fx.compile("drop implicit\rpass src AB\r\npass src CD\n\rpass src EF").out,
              "Rules processed 3, implicit 1\n");
}

// File text in a diagnostic shows its control characters escaped, and a
// call-sign pattern with one is refused: it would reach the device.
TEST(line_reading, control_characters_are_shown_escaped)
{
    rules_workspace fx;
    EXPECT_EQ(fx.compile("pass src AB\x1b" "C\n").out,
              line_diagnostic(fx.path(), 1, "Source has an invalid character \\x1b: AB\\x1bC", "pass src AB\\x1bC"));
    EXPECT_EQ(fx.compile("pass dst \x7f\n").code, -10);
    EXPECT_EQ(fx.compile("\x1b[2J src A\n").out,
              line_diagnostic(fx.path(), 1, "action \\x1b[2J invalid", "\\x1b[2J src A"));
    EXPECT_EQ(fx.compile("pass compass \x1b" "N, 0d, 0d\n").out,
              line_diagnostic(fx.path(), 1, "invalid compass Direction \\x1bN", "pass compass \\x1bN, 0d, 0d"));
}

// The record keeps 16 bits of the line number; the diagnostic shows it whole.
TEST(line_reading, line_numbers_beyond_16_bits)
{
    rules_workspace fx;
    const std::string blanks(65536, '\n');
    compiled r = fx.compile(blanks + "pass src A\n");
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(rule_line_number(fx.rules.rule_table[0]), 1);
    r = fx.compile(blanks + "pass src A-16\n");
    EXPECT_EQ(r.out, line_diagnostic(fx.path(), 65537, "invalid SSID range [0..15]: 16", "pass src A-16"));
}

TEST(line_reading, file_text_is_never_a_format)
{
    rules_workspace fx;
    compiled r = fx.compile("%s%n %x\n");
    EXPECT_EQ(r.out, line_diagnostic(fx.path(), 1, "action %s%n invalid", "%s%n %x"));
}

}  // namespace
