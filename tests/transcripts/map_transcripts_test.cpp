// The map command through the real binary: its messages byte for byte, and
// the picture the Windows build writes compared with the Linux one.
#include <gtest/gtest.h>

#include "tests/support/transcript.h"
#include "tests/support/wine.h"

namespace {

const std::string prompt = "Command> ";

TEST(map_transcript, errors_notes_and_far_shapes)
{
    temp_dir dir;
    dir.write("station.cfg", "lat 45.5d\nlon -122.75d\n");
    dir.write("far.rules", "pass circle 10, 45.9d, -122.75d\ndrop circle 10, 45.9d, 122.75d\n");

    process_result r = run_tarnwicket("map\n"
                                      "map missing/map.svg\n"
                                      "map first.svg\n"
                                      "configure station.cfg\n"
                                      "map second.svg\n"
                                      "rules far.rules\n"
                                      "m third.svg\n"
                                      "x\n",
                                      dir.path());
    EXPECT_EQ(r.out,
              expected_startup() +
                  prompt + "\a\aError: missing argument: file_name\n" +
                  prompt + "\a\aError: cannot write missing/map.svg: No such file or directory\n" +
                  prompt + "Map written to first.svg\n"
                           "Nothing compiled yet: the map shows the default Configuration and the implicit Rule\n"
                           "No station position (0, 0): the map is drawn without the station\n" +
                  prompt + "Configuration items processed 2\n" +
                  prompt + "Map written to second.svg\n"
                           "Rules not processed: the map shows the implicit Rule only\n" +
                  prompt + "Rules processed 2, implicit 0\n" +
                  prompt + "Map written to third.svg\n"
                           "\a\aWarning: line 2: circle is 4961 miles from the station: a missing minus (or W, S), "
                           "or latitude and longitude swapped?\n" +
                  prompt);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    for (const char* name : {"first.svg", "second.svg", "third.svg"})
        EXPECT_EQ(read_file_bytes(dir.file(name)).rfind("<?xml", 0), 0u) << name;
}

// The shipped examples describe one station and its own rules: the map of
// them draws the station among its shapes, with no far-shape warning (those
// have the fixture above).
TEST(map_transcript, shipped_examples_map_without_warnings)
{
    temp_dir dir;
    const process_result r = run_tarnwicket("configure " + source_dir() + "/examples/station.cfg\nrules " +
                                                source_dir() + "/examples/filters.rules\nmap map.svg\nx\n",
                                            dir.path());
    EXPECT_EQ(r.out, expected_startup() + prompt + "Configuration items processed 21\n" + prompt +
                         "Rules processed 9, implicit 1\n" + prompt + "Map written to map.svg\n" + prompt);
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(read_file_bytes(dir.file("map.svg")).find("Station AB1CDE-7 at 45.503471, -93.251114"),
              std::string::npos);
}

// Under the Wine lane the utility is the Windows build: it must write the
// same bytes as the Linux build for the same files.
TEST(map_transcript, same_picture_from_every_build)
{
    temp_dir linux_dir, tested_dir;
    const std::string commands_for = "configure " + source_dir() + "/examples/station.cfg\nrules " +
                                     source_dir() + "/examples/filters.rules\nmap map.svg\nx\n";
    process_options opt;
    opt.stdin_text = commands_for;
    opt.cwd = linux_dir.path();
    const process_result on_linux = run_process({tarnwicket_binary()}, opt);
    ASSERT_EQ(on_linux.status, 0) << on_linux.out;
    const process_result tested = run_tarnwicket(commands_for, tested_dir.path());
    ASSERT_EQ(tested.status, 0) << tested.out;

    const std::string linux_svg = read_file_bytes(linux_dir.file("map.svg"));
    EXPECT_NE(linux_svg.find("</svg>\n"), std::string::npos);
    EXPECT_TRUE(linux_svg == read_file_bytes(tested_dir.file("map.svg")))
        << (wine_lane() ? "the Windows build" : "a second run") << " wrote another picture";
}

}  // namespace
