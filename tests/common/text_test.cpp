#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "common/interrupt.h"
#include "common/prefix_match.h"
#include "common/shown_text.h"
#include "common/source_line.h"
#include "common/text.h"
#include "console/file_messages.h"
#include "tests/support/captured.h"
#include "tests/support/console_texts.h"
#include "tests/support/process.h"

namespace {

// A run of the shared file loop over `in`, with its failure as the
// compilers' callers word it.
struct source_run {
    int result = 0;
    source_failure failure;
    std::string said;
};

template <typename F>
source_run run_source_lines(FILE* in, const char* name, source_line& line, F compile_line)
{
    source_run run;
    run.result = compile_source_lines(in, line, run.failure, compile_line);
    captured out;
    print_source_failure(out.file(), name, run.failure);
    run.said = out.text();
    return run;
}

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

// A quoted word keeps its separators and loses its quotes; a quote that
// does not end the word refuses it rather than guess where it ends.
TEST(next_quotable_word, quotes_hold_separators)
{
    const struct {
        const char* line;
        const char* word;  // nullptr: none
        bool bad_quote;
        const char* next;  // the word after it
    } cases[] = {
        {"c \"/dev/my port,1\" 9600", "/dev/my port,1", false, "9600"},
        {"c \"/dev/a\",9600", "/dev/a", false, "9600"},
        {"c \"COM3\"", "COM3", false, nullptr},
        {"c \"\" 9600", "", false, "9600"},
        {"c /dev/a 9600", "/dev/a", false, "9600"},
        {"c \"/dev/a 9600", nullptr, true, nullptr},
        {"c \"/dev/a\"9600", nullptr, true, nullptr},
        {"c  ", nullptr, false, nullptr},
    };
    for (const auto& c : cases) {
        command_line cl;
        set_command_line(cl, c.line);
        next_word(cl, word_separators);
        bool bad_quote = true;
        const char* word = next_quotable_word(cl, word_separators, bad_quote);
        EXPECT_EQ(bad_quote, c.bad_quote) << c.line;
        if (c.word == nullptr) {
            EXPECT_EQ(word, nullptr) << c.line;
            continue;
        }
        ASSERT_NE(word, nullptr) << c.line;
        EXPECT_STREQ(word, c.word) << c.line;
        const char* next = next_word(cl, word_separators);
        if (c.next == nullptr)
            EXPECT_EQ(next, nullptr) << c.line;
        else
            EXPECT_STREQ(next, c.next) << c.line;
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

// The configuration file's numbers: 0x for hexadecimal, a leading 0 for
// octal. `rest` is where reading stopped (the altitude's feet suffix is
// looked for there).
TEST(read_integer, prefixed_forms_and_where_they_stop)
{
    const struct {
        const char* text;
        int32_t value;
        const char* rest;
    } cases[] = {
        {"15", 15, ""},           {"0x0F", 15, ""},          {"0XfFz", 255, "z"},     {"017", 15, ""},
        {"09", 0, "9"},           {"0", 0, ""},              {"0x", 0, "x"},          {"0xg", 0, "xg"},
        {" \t-0x10g", -16, "g"},  {"+010", 8, ""},           {"100f", 100, "f"},      {"-f", 0, "f"},
        {"abc", 0, "abc"},        {"0x80000000", INT32_MAX, ""},                       {"-0x80000000", INT32_MIN, ""},
        {"0x100000003", INT32_MAX, ""},                     {"-077777777777", INT32_MIN, ""},
    };
    for (const auto& c : cases) {
        const integer_read r = read_integer(c.text, number_form::prefixed);
        EXPECT_EQ(r.value, c.value) << c.text;
        EXPECT_STREQ(r.end, c.rest) << c.text;
    }
    // The decimal form takes neither prefix.
    EXPECT_EQ(read_integer("0x1F", number_form::decimal).value, 0);
    EXPECT_EQ(read_integer("017", number_form::decimal).value, 17);
}

// A number argument is the whole word or nothing: whatever read_integer
// would leave over, and a word with no digit, make it no number.
TEST(whole_integer, only_a_complete_number_is_one)
{
    const struct {
        const char* text;
        number_form form;
        bool whole;
        int32_t value;
    } cases[] = {
        {"0x0F", number_form::prefixed, true, 15},  {"017", number_form::prefixed, true, 15},
        {"0", number_form::prefixed, true, 0},      {"-5", number_form::decimal, true, -5},
        {"017", number_form::decimal, true, 17},    {"99999999999", number_form::decimal, true, INT32_MAX},
        {"08", number_form::prefixed, false, 0},    {"0x", number_form::prefixed, false, 0},
        {"0x1F", number_form::decimal, false, 0},   {"12abc", number_form::prefixed, false, 0},
        {"1e1", number_form::decimal, false, 0},    {"5.9", number_form::decimal, false, 0},
        {"abc", number_form::decimal, false, 0},    {"-", number_form::decimal, false, 0},
        {"", number_form::decimal, false, 0},       {"5 ", number_form::decimal, false, 0},
    };
    for (const auto& c : cases) {
        int32_t value = 0;
        EXPECT_EQ(whole_integer(c.text, c.form, value), c.whole) << c.text;
        EXPECT_EQ(value, c.value) << c.text;
    }
    int32_t untouched = 7;
    EXPECT_FALSE(whole_integer(nullptr, number_form::decimal, untouched));
    EXPECT_EQ(untouched, 7);
}

struct named_row {
    const char* word;
    int id;
};

const named_row named_rows[] = {{"drop", 1},   {"dropmangld", 2}, {"destin", 3},
                                {"dst", 3},    {"pass", 4},       {"source", 5},
                                {"src", 5}};

TEST(match_prefix, unique_none_and_ambiguous)
{
    const struct {
        const char* word;
        match_outcome outcome;
        int id;
    } cases[] = {
        {"pass", match_outcome::unique, 4},      {"p", match_outcome::unique, 4},
        {"PaS", match_outcome::unique, 4},       {"dropm", match_outcome::unique, 2},
        {"de", match_outcome::unique, 3},        {"passes", match_outcome::none, 0},
        {"x", match_outcome::none, 0},           {"d", match_outcome::ambiguous, 0},
        // Spelled in full, but it also begins dropmangld.
        {"drop", match_outcome::ambiguous, 0},
        {"ds", match_outcome::unique, 3},
        // Two aliases of one meaning still make it ambiguous.
        {"s", match_outcome::ambiguous, 0},
    };
    for (const auto& c : cases) {
        const prefix_match<named_row> m = match_prefix(c.word, named_rows);
        EXPECT_EQ(m.outcome, c.outcome) << c.word;
        EXPECT_EQ(m.row != nullptr ? m.row->id : 0, c.id) << c.word;
    }
}

// The name member may be called anything.
TEST(match_prefix, name_member_is_chosen_by_the_caller)
{
    struct command {
        int code;
        const char* name;
    };
    static const command commands[] = {{1, "exit"}, {2, "x"}};
    const prefix_match<command> m = match_prefix("X", commands, &command::name);
    ASSERT_EQ(m.outcome, match_outcome::unique);
    EXPECT_EQ(m.row->code, 2);
}

// What each line of a file reads as, with its number and where its comment
// starts. LF, CR LF and a lone CR each end one line.
TEST(read_source_line, lines_numbers_and_comments)
{
    temp_dir dir;
    const std::string text =
        std::string("call ab # x\r\n\r\n;all\nab") + '\0' + "cd;\n/\rz\r\rcr only\rlast\r";
    const std::string path = dir.write("lines.txt", text);
    FILE* f = std::fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    const struct {
        const char* text;
        size_t comment_start;
    } expected[] = {
        {"call ab # x", 8}, {"", source_line::no_comment}, {";all", 0},
        {"ab", source_line::no_comment}, {"/", 0}, {"z", source_line::no_comment},
        {"", source_line::no_comment}, {"cr only", source_line::no_comment}, {"last", source_line::no_comment},
    };
    source_line line;
    for (const auto& e : expected) {
        ASSERT_EQ(read_source_line(f, line), source_read::line) << e.text;
        EXPECT_STREQ(line.words.text, e.text);
        EXPECT_STREQ(line.as_read, e.text);
        EXPECT_EQ(line.comment_start, e.comment_start) << e.text;
        EXPECT_EQ(line.number, static_cast<int32_t>(&e - expected) + 1) << e.text;
        EXPECT_FALSE(line.too_long) << e.text;
        EXPECT_EQ(line.has_nul, std::string(e.text) == "ab") << e.text;
    }
    EXPECT_EQ(read_source_line(f, line), source_read::end);
    std::fclose(f);
}

// A line is one line whatever its length: a comment line is kept to its
// first 255 characters, any other line over 255 is marked too long, and the
// next line keeps its own number either way.
TEST(read_source_line, long_lines_are_one_line)
{
    const struct {
        std::string line;
        bool too_long;
    } cases[] = {
        {std::string(255, 'x'), false},
        {std::string(256, 'x'), true},
        {"#" + std::string(254, 'x') + "call evil", false},
        {" \t,;" + std::string(400, 'x'), false},
        {"call ab #" + std::string(300, 'x'), true},
        {std::string(10, 'x') + '\0' + std::string(300, 'x'), true},
    };
    for (const auto& c : cases) {
        temp_dir dir;
        for (const char* end : {"\n", "\r\n", "\r"}) {
            const std::string path = dir.write("long.txt", c.line + end + "next" + end);
            FILE* f = std::fopen(path.c_str(), "rb");
            ASSERT_NE(f, nullptr);
            source_line line;
            ASSERT_EQ(read_source_line(f, line), source_read::line);
            EXPECT_EQ(line.too_long, c.too_long) << c.line.substr(0, 12);
            EXPECT_EQ(std::string(line.as_read), c.line.substr(0, std::min<size_t>(255, std::strlen(c.line.c_str()))));
            ASSERT_EQ(read_source_line(f, line), source_read::line);
            EXPECT_STREQ(line.as_read, "next");
            EXPECT_EQ(line.number, 2);
            EXPECT_EQ(read_source_line(f, line), source_read::end);
            std::fclose(f);
        }
    }
}

// The shared file loop stops at a long line with its message and never
// hands the line, or a piece of it, to the compiler.
TEST(compile_source_lines, stops_at_a_long_line)
{
    temp_dir dir;
    const std::string path = dir.write("long.txt", "one\n#" + std::string(300, 'c') + "\nthree " +
                                                       std::string(300, 'x') + "\nfour\n");
    FILE* f = std::fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    source_line line;
    std::vector<std::string> compiled;
    const source_run run = run_source_lines(f, "long.txt", line, [&](source_line& l) {
        compiled.push_back(l.as_read);
        return 0;
    });
    std::fclose(f);
    EXPECT_EQ(run.result, source_line_too_long);
    EXPECT_EQ(run.said, "\a\aError: line 3: line longer than 255 characters\n");
    ASSERT_EQ(compiled.size(), 2u);
    EXPECT_EQ(compiled[0], "one");
}

// What the shared loop makes of the bytes of a file: a NUL byte anywhere
// refuses its line (also in a comment, also past 255 characters), shown
// escaped; a UTF-8 mark at the very start is skipped; a UTF-16 or UTF-32
// mark refuses the file before any line is compiled.
TEST(compile_source_lines, nul_bytes_and_byte_order_marks)
{
    const std::string comment_with_late_nul = "#" + std::string(299, 'c') + std::string(1, '\0');
    const struct {
        const char* name;
        std::string content;
        int result;
        std::vector<std::string> compiled;
        std::string said;
    } cases[] = {
        {"nul_mid_line", std::string("ssid 3\ncall ab1\0cde\nbeacon 60\n", 27), source_nul_byte, {"ssid 3"},
         "\a\aError: line 2: NUL byte in the line: call ab1\\x00cde\n"},
        {"nul_in_a_comment", std::string("; a\x1b\0b\r\nssid 3\n", 14), source_nul_byte, {},
         "\a\aError: line 1: NUL byte in the line: ; a\\x1b\\x00b\n"},
        {"nul_beyond_a_long_comment", comment_with_late_nul + "\nssid 3\n", source_nul_byte, {},
         "\a\aError: line 1: NUL byte in the line: " + comment_with_late_nul.substr(0, 255) + "\n"},
        {"nul_in_a_long_line", std::string(1, '\0') + std::string(300, 'x') + "\n", source_nul_byte, {},
         "\a\aError: line 1: NUL byte in the line: \\x00" + std::string(254, 'x') + "\n"},
        {"utf8_mark", "\xEF\xBB\xBFssid 3\nbeacon 60\n", 0, {"ssid 3", "beacon 60"}, ""},
        {"utf8_mark_of_an_empty_file", "\xEF\xBB\xBF", 0, {}, ""},
        {"utf8_mark_not_at_the_start", "ssid 3\n\xEF\xBB\xBFssid 4\n", 0, {"ssid 3", "\xEF\xBB\xBFssid 4"}, ""},
        {"part_of_a_utf8_mark", "\xEF\xBBssid\n", 0, {"\xEF\xBBssid"}, ""},
        {"utf16_little_endian", std::string("\xFF\xFEs\0s\0", 6), source_wide_encoding, {},
         "\a\aError: f.cfg: file is UTF-16: save it as ASCII or UTF-8\n"},
        {"utf16_big_endian", std::string("\xFE\xFF\0s", 4), source_wide_encoding, {},
         "\a\aError: f.cfg: file is UTF-16: save it as ASCII or UTF-8\n"},
        {"utf32_little_endian", std::string("\xFF\xFE\0\0s\0\0\0", 8), source_wide_encoding, {},
         "\a\aError: f.cfg: file is UTF-32: save it as ASCII or UTF-8\n"},
        {"utf32_big_endian", std::string("\0\0\xFE\xFF\0\0\0s", 8), source_wide_encoding, {},
         "\a\aError: f.cfg: file is UTF-32: save it as ASCII or UTF-8\n"},
    };
    for (const auto& c : cases) {
        temp_dir dir;
        FILE* f = std::fopen(dir.write("f.cfg", c.content).c_str(), "rb");
        ASSERT_NE(f, nullptr);
        source_line line;
        std::vector<std::string> compiled;
        const source_run run = run_source_lines(f, "f.cfg", line, [&](source_line& l) {
            compiled.push_back(l.as_read);
            return 0;
        });
        std::fclose(f);
        EXPECT_EQ(run.result, c.result) << c.name;
        EXPECT_EQ(compiled, c.compiled) << c.name;
        EXPECT_EQ(run.said, c.said) << c.name;
    }
}

// A line that is refused at its 256th byte is refused then, not once its
// end comes: a pipe that never ends the line (its writer still there, with
// nothing more to say) does not hold the compile. A comment line is read to
// its end, whatever its length.
TEST(compile_source_lines, refuses_a_long_line_without_waiting_for_its_end)
{
    const struct {
        std::string start;
        bool waits_for_the_end;
    } cases[] = {{std::string(300, 'x'), false}, {"#" + std::string(300, 'c'), true}};
    for (const auto& c : cases) {
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        ASSERT_EQ(write(fds[1], c.start.data(), c.start.size()), static_cast<ssize_t>(c.start.size()));
        // The line's end, late: a reader that waits for it gets it here.
        std::thread late_end([w = fds[1]] {
            std::this_thread::sleep_for(std::chrono::milliseconds(1500));
            (void)!write(w, "\n", 1);
            close(w);
        });
        FILE* in = fdopen(fds[0], "rb");
        ASSERT_NE(in, nullptr);
        std::setvbuf(in, nullptr, _IONBF, 0);
        source_line line;
        source_failure failure;
        const auto start = std::chrono::steady_clock::now();
        const int result = compile_source_lines(in, line, failure, [](source_line&) { return 0; });
        const auto took = std::chrono::steady_clock::now() - start;
        late_end.join();
        std::fclose(in);
        EXPECT_EQ(result, c.waits_for_the_end ? 0 : source_line_too_long);
        EXPECT_EQ(took >= std::chrono::milliseconds(1000), c.waits_for_the_end);
    }
}

// Quoted text shows every control character but tab as \xHH.
TEST(shown_text, escapes_control_characters_only)
{
    EXPECT_EQ(shown_text("call \x1b[2JAB\r\a\x7f"), "call \\x1b[2JAB\\x0d\\x07\\x7f");
    EXPECT_EQ(shown_text("tab\tstays, \xc3\xa9 too \\ and ~"), "tab\tstays, \xc3\xa9 too \\ and ~");
    EXPECT_EQ(shown_text("a\0b", 3), "a\\x00b");
    EXPECT_EQ(shown_text(nullptr), "");
}

TEST(read_source_line, words_after_the_comment_start)
{
    source_line line;
    set_command_line(line.words, "icon ;x # y");
    line.comment_start = 5;
    const char* icon = next_word(line.words, " ");
    const char* first = next_word(line.words, " ");
    const char* second = next_word(line.words, " ");
    EXPECT_FALSE(after_comment(line, icon));
    EXPECT_FALSE(after_comment(line, first));  // begins on the comment character
    EXPECT_TRUE(after_comment(line, second));
}

// A file read through to its end compiles; one the operator interrupts
// (before it starts, or part way) fails, says so once and compiles no
// further line.
TEST(compile_source_lines, stops_at_the_line_where_the_operator_interrupted)
{
    temp_dir dir;
    const std::string path = dir.write("five.txt", "a\nb\nc\nd\ne\n");
    const struct {
        int interrupt_at;  // the line whose compile the interruption comes in; 0 never, -1 before
        int result;
        int compiled;
        std::string said;
    } cases[] = {
        {0, 0, 5, ""},
        {-1, source_cannot_read, 0, interrupted_line},
        {3, source_cannot_read, 3, interrupted_line},
    };
    for (const auto& c : cases) {
        clear_interrupt();
        if (c.interrupt_at < 0)
            request_interrupt();
        FILE* in = std::fopen(path.c_str(), "r");
        ASSERT_NE(in, nullptr);
        source_line line;
        int compiled = 0;
        const source_run run = run_source_lines(in, "five.txt", line, [&](source_line&) {
            if (++compiled == c.interrupt_at)
                request_interrupt();
            return 0;
        });
        std::fclose(in);
        EXPECT_EQ(run.result, c.result) << c.interrupt_at;
        EXPECT_EQ(compiled, c.compiled) << c.interrupt_at;
        EXPECT_EQ(run.said, c.said) << c.interrupt_at;
    }
    clear_interrupt();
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
