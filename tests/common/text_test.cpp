#include <gtest/gtest.h>

#include <string>

#include "common/text.h"

namespace {

TEST(next_word, separators_chosen_per_argument)
{
    command_line cl;
    set_command_line(cl, "configure my file.txt,next");
    EXPECT_STREQ(next_word(cl, word_separators), "configure");
    EXPECT_STREQ(next_word(cl, file_name_separators), "my file.txt");
    EXPECT_STREQ(next_word(cl, file_name_separators), "next");
    EXPECT_EQ(next_word(cl, file_name_separators), nullptr);
}

TEST(next_word, only_the_ending_separator_is_consumed)
{
    command_line cl;
    set_command_line(cl, "configure  x.txt");
    next_word(cl, word_separators);
    EXPECT_STREQ(next_word(cl, file_name_separators), " x.txt");
}

TEST(next_word, commas_tabs_and_runs_split_alike)
{
    for (const char* line : {"connect,com3,9600", "connect\tcom3 9600", " , connect ,, com3\t\t9600 "}) {
        command_line cl;
        set_command_line(cl, line);
        EXPECT_STREQ(next_word(cl, word_separators), "connect") << line;
        EXPECT_STREQ(next_word(cl, word_separators), "com3") << line;
        EXPECT_STREQ(next_word(cl, word_separators), "9600") << line;
        EXPECT_EQ(next_word(cl, word_separators), nullptr) << line;
    }
}

TEST(leading_decimal, reads_like_the_console_expects)
{
    const struct {
        const char* text;
        int32_t value;
    } cases[] = {
        {"3", 3},          {"  \t-3x", -3},        {"+12", 12},         {"abc", 0},
        {"", 0},           {"- 5", 0},             {"0009600", 9600},   {"2147483647", 2147483647},
        {"2147483648", INT32_MAX},                  {"99999999999999999999999", INT32_MAX},
        {"-2147483648", INT32_MIN},                 {"-99999999999999999999", INT32_MIN},
    };
    for (const auto& c : cases)
        EXPECT_EQ(leading_decimal(c.text), c.value) << c.text;
}

TEST(copy_bounded, never_overruns_and_always_terminates)
{
    char buf[4];
    EXPECT_EQ(copy_bounded(buf, sizeof buf, "abcdef"), 3u);
    EXPECT_STREQ(buf, "abc");
    EXPECT_EQ(copy_bounded(buf, sizeof buf, nullptr), 0u);
    EXPECT_STREQ(buf, "");
}

}  // namespace
