// The one reader of operator answers: what it keeps, what it discards, and
// where the next read starts.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "console/answer.h"

namespace {

struct answer_case {
    const char* label;
    std::string input;
    size_t capacity;
    std::vector<std::string> answers;  // successive reads until end of input
};

class read_answer_cases : public testing::TestWithParam<answer_case> {};

TEST_P(read_answer_cases, keeps_a_line_and_discards_its_overflow)
{
    const answer_case& c = GetParam();
    FILE* in = std::tmpfile();
    std::fwrite(c.input.data(), 1, c.input.size(), in);
    std::rewind(in);
    std::vector<std::string> got;
    std::vector<char> buf(c.capacity);
    while (read_answer(in, buf.data(), buf.size()))
        got.emplace_back(buf.data());
    EXPECT_EQ(got, c.answers);
    EXPECT_EQ(buf[0], '\0');  // end of input leaves an empty answer
    std::fclose(in);
}

INSTANTIATE_TEST_SUITE_P(
    answer, read_answer_cases,
    testing::Values(answer_case{"lines", "yes\n\nno\n", 8, {"yes", "", "no"}},
                    answer_case{"overflow_is_discarded", "abcdefghij\nnext\n", 4, {"abc", "nex"}},
                    answer_case{"last_line_without_newline", "y", 8, {"y"}},
                    answer_case{"nothing", "", 8, {}}),
    [](const testing::TestParamInfo<answer_case>& p) { return std::string(p.param.label); });

}  // namespace
