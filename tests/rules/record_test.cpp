// The rule record as the device receives it, byte for byte, and the number
// reading and float conversion behind its radius and range slots.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>

#include "rules/decimal.h"
#include "rules/record.h"
#include "tests/support/rules_workspace.h"

namespace {

struct record_case {
    const char* line;
    int line_number;
    const char* bytes;
};

std::ostream& operator<<(std::ostream& os, const record_case& c) { return os << '"' << c.line << '"'; }


class record_bytes : public testing::TestWithParam<record_case> {};

// Each rule stands at its line number after blank and comment lines, which
// count as lines too.
TEST_P(record_bytes, match_the_wire_layout)
{
    const record_case& c = GetParam();
    std::string text;
    for (int i = 1; i < c.line_number; i++)
        text += i % 2 ? "\n" : "; filler\n";
    rules_workspace fx;
    compiled r = fx.compile(text + c.line + "\n");
    ASSERT_EQ(r.code, 0) << r.out;
    EXPECT_EQ(r.out, "Rules processed 1, implicit 0\n");
    EXPECT_EQ(hex(fx.rules.rule_table[0]), c.bytes);
    EXPECT_EQ(hex(fx.rules.rule_table[1]), hex(filter_rule{}));
}

INSTANTIATE_TEST_SUITE_P(
    worked, record_bytes,
    testing::Values(
        record_case{"pass src AB1CD-7", 3,
                    "41 42 31 43 44 00 07 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 33 48 03 00"},
        record_case{"drop circle 10, 45.5d, -122.75d", 12,
                    "00 00 20 41 00 00 00 00 36 42 00 00 00 80 F5 C2 00 00 00 00 00 00 00 00 34 04 0C 00"},
        record_case{"drop dst AB*", 5,
                    "41 42 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 32 14 05 00"},
        record_case{"pass destin *", 6,
                    "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 32 38 06 00"},
        record_case{"drop compass NE, 45.5d, -122.75d", 7,
                    "02 00 00 00 00 00 00 00 36 42 00 00 00 80 F5 C2 00 00 00 00 00 00 00 00 35 04 07 00"},
        // Four floats, the last at offset 18 (not 4-byte aligned).
        record_case{"pass rectangle 45d, -122d, 46d, -121d", 1,
                    "00 00 34 42 00 00 00 00 F4 C2 00 00 00 00 38 42 00 00 00 00 F2 C2 00 00 36 08 01 00"},
        // A sector without outer range leaves slot 3 zero.
        record_case{"pass sector 45d, 360d, 5", 2,
                    "00 00 34 42 00 00 00 00 B4 43 00 00 00 00 A0 40 00 00 00 00 00 00 00 00 37 08 02 00"}));

TEST(rule_kind_name, first_keyword_with_the_code)
{
    EXPECT_STREQ(rule_kind_name(50), "destin");
    EXPECT_STREQ(rule_kind_name(51), "source");
    EXPECT_STREQ(rule_kind_name(55), "sector");
    EXPECT_STREQ(rule_kind_name(0), "?");
    EXPECT_STREQ(rule_kind_name(56), "?");
}

struct decimal_case {
    const char* text;
    double value;
};

std::ostream& operator<<(std::ostream& os, const decimal_case& c) { return os << '"' << c.text << '"'; }


class decimal_reading : public testing::TestWithParam<decimal_case> {};

TEST_P(decimal_reading, reads_only_the_plain_decimal_form)
{
    const decimal_case& c = GetParam();
    EXPECT_EQ(read_decimal(c.text), c.value) << '"' << c.text << '"';
}

INSTANTIATE_TEST_SUITE_P(
    forms, decimal_reading,
    testing::Values(decimal_case{"10", 10}, decimal_case{" \t+2.5xyz", 2.5}, decimal_case{"-0.25", -0.25},
                    decimal_case{".5", 0.5}, decimal_case{"5.", 5}, decimal_case{"1.5e3", 1500},
                    decimal_case{"2E-2,", 0.02}, decimal_case{"10e", 10}, decimal_case{"10e+", 10},
                    decimal_case{"7e+x", 7}, decimal_case{"", 0}, decimal_case{"-", 0},
                    decimal_case{".", 0}, decimal_case{"abc", 0}, decimal_case{"0x10", 0},
                    decimal_case{"inf", 0}, decimal_case{"nan", 0}, decimal_case{"1e999", HUGE_VAL},
                    decimal_case{"-1e999", -HUGE_VAL}));

TEST(rule_float, rounds_like_ieee_without_overflowing)
{
    EXPECT_EQ(to_rule_float(39.123456), 39.123456f);
    EXPECT_EQ(to_rule_float(1e30), 1e30f);
    EXPECT_EQ(to_rule_float(static_cast<double>(FLT_MAX)), FLT_MAX);
    // Just above the largest float but below the halfway point: rounds down.
    EXPECT_EQ(to_rule_float(3.4028235e38), FLT_MAX);
    EXPECT_EQ(to_rule_float(1e39), INFINITY);
    EXPECT_EQ(to_rule_float(-1e300), -INFINITY);
    EXPECT_EQ(to_rule_float(HUGE_VAL), INFINITY);
}

}  // namespace
