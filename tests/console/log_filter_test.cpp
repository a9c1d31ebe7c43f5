/*
 * Checks the console's log filter and its time stamp. The first test feeds text in pieces split
 * mid-line through filter_log_text, carrying one state across them. The second sets TZ for each
 * case, calls tzset, formats a fixed instant, and then puts TZ back.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "console/log_filter.h"

namespace {

// Written in pieces that end and start anywhere in a line, as printf hands
// them over: bells gone, each line stamped once at its start.
TEST(log_filter, drops_bells_and_stamps_each_line_once)
{
    // From the cases, the first option drops bells and the second stamps each line.
    struct {
        log_filter_options options;
        const char* expected;
    } cases[] = {
        {{true, false}, "Command> x\nError: bad\nhalf line"},
        {{true, true}, "T Command> x\nT Error: bad\nT half line"},
        {{false, true}, "T Command> x\nT \a\aError: bad\nT half line"},
    };
    for (const auto& c : cases) {
        // A fresh state for each case, since it carries across pieces whether the next byte starts
        // a line.
        log_filter_state state{c.options};
        std::string out;
        for (const char* piece : {"Command> ", "x\n\a\aErr", "or: bad\n", "half ", "line"})
            out += filter_log_text(state, piece, std::string(piece).size(), "T");
        EXPECT_EQ(out, c.expected);
    }
}

TEST(log_filter, stamp_is_local_time_with_the_offset)
{
#ifdef _WIN32
    GTEST_SKIP() << "time zones set by TZ are POSIX";
#else
    // Copied into before, since the pointer getenv returns may not outlive the setenv calls.
    const char* saved = std::getenv("TZ");
    const std::string before = saved != nullptr ? saved : "";
    const std::time_t when = 1797149702;  // 2026-12-13T08:15:02Z
    const struct {
        const char* tz;
        const char* stamp;
    } cases[] = {{"UTC0", "2026-12-13T08:15:02+00:00"},
                 {"XST-5:30", "2026-12-13T13:45:02+05:30"},
                 {"YST7", "2026-12-13T01:15:02-07:00"}};
    // A POSIX TZ offset is west-positive: XST-5:30 is 08:15:02 plus 5:30, which is 13:45:02
    // +05:30.
    for (const auto& c : cases) {
        setenv("TZ", c.tz, 1);
        tzset();
        EXPECT_EQ(log_time_stamp(when), c.stamp) << c.tz;
    }
    if (saved != nullptr)
        setenv("TZ", before.c_str(), 1);
    else
        unsetenv("TZ");
    // Restored and reread so that later tests see the original zone.
    tzset();
#endif
}

}  // namespace
