// The rules display, compared whole.
#include <gtest/gtest.h>

#include "tests/support/rules_workspace.h"

namespace {

// Every table display starts with a blank line and this column row; the no-rules message in the
// first test has neither.
const std::string header = "\nAction Command   Mods Arguments\n";

TEST(rules_display, no_rules_shows_the_implicit_action)
{
    rules_workspace fx;
    // A new workspace has compiled nothing, so the display is a single sentence naming the
    // implicit action, Pass.
    EXPECT_EQ(fx.display(), "No Rules are configured!  Implicit Rule Action is Pass\n");

    // A failed compile shows no rules, even though slots hold data, and the
    // implicit action from before it, not the one its earlier lines set.
    ASSERT_NE(fx.compile("drop implicit\npass src AB\npass bogus\n").code, 0);
    EXPECT_EQ(fx.display(), "No Rules are configured!  Implicit Rule Action is Pass\n");
}

TEST(rules_display, worked_example)
{
    rules_workspace fx;
    // Four rule lines and one implicit line: the implicit line is not counted in "Rule count 4",
    // but it is shown as the first row, ahead of the rules in file order.
    ASSERT_EQ(fx.compile("drop implicit\n"
                         "pass src AB1CD-7\n"
                         "pass destin *\n"
                         "drop circle 10, 45.5d, -122.75d\n"
                         "pass sector 45d, 135d, 0\n")
                  .code,
              0);
    // A sector given one range shows its outer range as 0.000, and the Mods column shows two hex
    // digits, here 40, 30 or 00, while the action appears only in its own column.
    EXPECT_EQ(fx.display(),
              "Rule count 4 plus Implicit\n" + header +
                  "Drop   Implicit \n"
                  "Pass   source    40   AB1CD-7   \n"
                  "Pass   destin    30   *   \n"
                  "Drop   circle    00   10.000 mi R, 45.500000  D Lat, -122.75000  D Lon \n"
                  "Pass   sector    00   45.000 D Ang1, 135.000 D Ang2, 0.000 In R, 0.000 Out R\n");
}

// One accepted line, and the row it should add after the implicit row.
struct shown_case {
    const char* line;
    std::string shown;
};

std::ostream& operator<<(std::ostream& os, const shown_case& c) { return os << '"' << c.line << '"'; }


class rule_shown : public testing::TestWithParam<shown_case> {};

TEST_P(rule_shown, as_one_table_line)
{
    rules_workspace fx;
    compiled r = fx.compile(std::string(GetParam().line) + "\n");
    // A refused line stops the case here, with the compiler's output in the failure message.
    ASSERT_EQ(r.code, 0) << r.out;
    // The line sets no implicit action, so the implicit row reads Pass.
    EXPECT_EQ(fx.display(), "Rule count 1 plus Implicit\n" + header + "Pass   Implicit \n" + GetParam().shown);
}

// Values are shown as stored in single precision: 39.123456d shows as 39.123455, and 1e30 prints
// its float digits; a one-letter compass direction is padded to two columns, as in "N  Dir".
INSTANTIATE_TEST_SUITE_P(
    kinds, rule_shown,
    testing::Values(
        shown_case{"pass dst AB", "Pass   destin    00   AB   \n"},
        shown_case{"drop src ABCDEF-15", "Drop   source    40   ABCDEF-15   \n"},
        shown_case{"pass source ABCDEF*", "Pass   source    10   ABCDEF*   \n"},
        // The action word implicit leaves no action code, and its 0x10 reads
        // as mod_wildcard.
        shown_case{"implicit src AB-3", "?      source    50   AB*   \n"},
        shown_case{"pass compass NE, 45.5d, -122.75d",
                   "Pass   compass   00   NE Dir, 45.500000  D Lat, -122.75000  D Lon \n"},
        shown_case{"pass compass n, -45.5d, 2d", "Pass   compass   00   N  Dir, -45.500000 D Lat, 2.00000     D Lon \n"},
        shown_case{"pass rectangle 39.123456d, -122d, 46d, -121.5d",
                   "Pass   rectangle 00   39.123455  D Lat1, -122.00000  D Lon1, 46.000000  D Lat2, "
                   "-121.50000  D Lon2\n"},
        // Radii and ranges have no upper bound; the texts grow with them.
        shown_case{"pass circle 1e30, 0d, 0d",
                   "Pass   circle    00   1000000015047466219876688855040.000 mi R, 0.000000   D Lat, "
                   "0.00000     D Lon \n"},
        shown_case{"pass circle 1e999, 0d, 0d",
                   "Pass   circle    00   inf mi R, 0.000000   D Lat, 0.00000     D Lon \n"},
        shown_case{"pass sector 0d, 360d, 1e38, 1e999",
                   "Pass   sector    00   0.000 D Ang1, 360.000 D Ang2, "
                   "99999996802856924650656260769173209088.000 In R, inf Out R\n"}));

}  // namespace
