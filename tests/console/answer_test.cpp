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
    std::string printed = "";          // what the reader said on its output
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
    FILE* out = std::tmpfile();
    while (read_answer(in, out, buf.data(), buf.size()))
        got.emplace_back(buf.data());
    EXPECT_EQ(got, c.answers);
    EXPECT_EQ(buf[0], '\0');  // end of input leaves an empty answer
    std::string printed(static_cast<size_t>(std::ftell(out)), '\0');
    std::rewind(out);
    EXPECT_EQ(std::fread(&printed[0], 1, printed.size(), out), printed.size());
    EXPECT_EQ(printed, c.printed);
    std::fclose(out);
    std::fclose(in);
}

INSTANTIATE_TEST_SUITE_P(
    answer, read_answer_cases,
    testing::Values(answer_case{"lines", "yes\n\nno\n", 8, {"yes", "", "no"}},
                    answer_case{"overflow_is_discarded", "abcdefghij\nnext\n", 4, {"abc", "nex"}},
                    answer_case{"last_line_without_newline", "y", 8, {"y"}},
                    answer_case{"nothing", "", 8, {}},
                    // Over the line limit: refused whole, read as empty.
                    answer_case{"over_long_refused", "y" + std::string(255, 'x') + "\nok\n", 8, {"", "ok"},
                                "\a\aError: answer longer than 255 characters\n"}),
    [](const testing::TestParamInfo<answer_case>& p) { return std::string(p.param.label); });

}  // namespace
