// The rules and drules commands run through the real binary: whole standard
// output and exit status compared byte for byte.
#include <gtest/gtest.h>

#include "tests/support/console_texts.h"
#include "tests/support/transcript.h"

namespace {

const std::string table_header = "\nAction Command   Mods Arguments\n";

TEST(rules_transcript, compile_display_and_failures)
{
    temp_dir dir;
    dir.write("good.rules",
              "drop implicit\n"
              "pass src AB1CD-7\n"
              "pass destin *\n"
              "drop circle 10, 45.5d, -122.75d\n"
              "pass sector 45d, 135d, 0\n");
    dir.write("bad.rules", "drop implicit\npass src AB\npass src AB-16\npass src CD\n");

    // "dr" and "r" are the short forms of drules and rules. A bare "rules" with no file name gives
    // the missing-argument error, and the final "x" ends the console.
    process_result r = run_tarnwicket(
        "drules\nrules\nrules good.rules\ndrules\nrules bad.rules\ndr\nr missing.rules\nx\n", dir.path());

    // Each error line starts with two bell characters. good.rules holds five lines and is reported
    // as "processed 4, implicit 1", so the implicit line is counted apart from the four rules. The
    // circle's bare radius 10 is shown as 10.000 mi. After bad.rules fails, no rules remain, yet
    // the implicit action reads Drop.
    EXPECT_EQ(r.out,
              expected_startup() +
                  prompt + "No Rules are configured!  Implicit Rule Action is Pass\n" +
                  prompt + "\a\aError: missing argument: file_name\n" +
                  prompt + "Rules processed 4, implicit 1\n" +
                  prompt + "Rule count 4 plus Implicit\n" + table_header +
                  "Drop   Implicit \n"
                  "Pass   source    40   AB1CD-7   \n"
                  "Pass   destin    30   *   \n"
                  "Drop   circle    00   10.000 mi R, 45.500000  D Lat, -122.75000  D Lon \n"
                  "Pass   sector    00   45.000 D Ang1, 135.000 D Ang2, 0.000 In R, 0.000 Out R\n" +
                  prompt + "\a\aError: bad.rules[3]: invalid SSID range [0..15]: 16:\npass src AB-16\n"
                           "\a\aError: Rule processing failed\n" +
                  prompt + "No Rules are configured!  Implicit Rule Action is Drop\n" +
                  prompt + "\a\aError: cannot open missing.rules: No such file or directory\n\a\aError: Rule processing failed\n" +
                  prompt);
    // Leaving with "x" gives status 0, even after rule errors.
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
}

// The example shipped with the sources compiles and shows every kind.
TEST(rules_transcript, shipped_example)
{
    // The source tree is the working folder, so the relative path examples/filters.rules resolves.
    process_result r = run_tarnwicket("rules examples/filters.rules\ndrules\n", source_dir());
    EXPECT_EQ(r.out,
              expected_startup() + prompt + "Rules processed 9, implicit 1\n" +
                  prompt + "Rule count 9 plus Implicit\n" + table_header +
                  "Drop   Implicit \n"
                  "Pass   source    40   N0CALL-9   \n"
                  "Pass   source    10   KD7*   \n"
                  "Drop   destin    00   BEACON   \n"
                  "Pass   destin    30   *   \n"
                  "Pass   circle    00   25.000 mi R, 45.500000  D Lat, -93.25000   D Lon \n"
                  "Drop   compass   00   NE Dir, 45.500000  D Lat, -93.25000   D Lon \n"
                  "Pass   rectangle 00   45.000000  D Lat1, -94.00000   D Lon1, 46.000000  D Lat2, "
                  "-93.00000   D Lon2\n"
                  "Pass   sector    00   45.000 D Ang1, 135.000 D Ang2, 0.000 In R, 30.000 Out R\n"
                  "Drop   sector    00   200.000 D Ang1, 250.000 D Ang2, 10.000 In R, 0.000 Out R\n" +
                  prompt + "\n");
    // The input has no "x", so the console meets end of input. It prints a line end after the last
    // prompt and ends with status 1.
    EXPECT_EQ(r.status, 1);
}

}  // namespace
