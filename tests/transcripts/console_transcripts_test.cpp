// The interpreter run as the real binary: whole standard output and exit
// status compared byte for byte.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "tests/support/console_texts.h"
#include "tests/support/firmware_dialogue.h"
#include "tests/support/transcript.h"
#include "tests/support/wine.h"

namespace {

struct transcript_case {
    const char* name;
    std::string input;
    std::string after_startup;  // everything printed after the start-up text
    int status;
};

void PrintTo(const transcript_case& c, std::ostream* os) { *os << c.name; }

class console_transcript : public testing::TestWithParam<transcript_case> {};

TEST_P(console_transcript, prints_exactly)
{
    const transcript_case& c = GetParam();
    process_result r = run_tarnwicket(c.input);
    EXPECT_EQ(r.out, expected_startup() + c.after_startup);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.err, "");
}

const std::string unknown_helpme = "\a\aError: unknown command: helpme\n";
const std::string long_line = "\a\aError: command line longer than 255 characters\n";

INSTANTIATE_TEST_SUITE_P(
    interpreter, console_transcript,
    testing::Values(
        transcript_case{"end_of_input", "", prompt + "\n", 1},
        transcript_case{"exit_prints_nothing", "x\n", prompt, 0},
        transcript_case{"exit_words", "EXIT\n", prompt, 0},
        transcript_case{"quit_prefix", "q\n", prompt, 0},
        transcript_case{"help_forms", "HELP\nHe\n?\n",
                        prompt + expected_summary() + prompt + expected_summary() + prompt +
                            expected_summary() + prompt + "\n",
                        1},
        transcript_case{"ambiguous_and_unknown", "d\nc\nco\ncon\nhelpme\n",
                        prompt + "\a\aError: ambiguous command: d\n" + prompt +
                            "\a\aError: ambiguous command: c\n" + prompt +
                            "\a\aError: ambiguous command: co\n" + prompt +
                            "\a\aError: ambiguous command: con\n" + prompt + unknown_helpme +
                            prompt + "\n",
                        1},
        transcript_case{"empty_line_keeps_repeat", "helpme\n\n.\n",
                        prompt + unknown_helpme + prompt + prompt + unknown_helpme + prompt + "\n", 1},
        transcript_case{"repeat_ignores_rest", "helpme\n.anything\n",
                        prompt + unknown_helpme + prompt + unknown_helpme + prompt + "\n", 1},
        transcript_case{"repeat_first_does_nothing", ".\n", prompt + prompt + "\n", 1},
        transcript_case{"separators_only_replace_previous", "helpme\n , ,\t\n.\n",
                        prompt + unknown_helpme + prompt + prompt + prompt + "\n", 1},
        transcript_case{"dot_not_first_is_internal_error", " .\n,.\n",
                        prompt + "\a\aInternal Error: command 33 is invalid!\n" + prompt +
                            "\a\aInternal Error: command 33 is invalid!\n" + prompt + "\n",
                        1},
        transcript_case{"last_line_without_newline", "helpme",
                        prompt + unknown_helpme + prompt + "\n", 1},
        transcript_case{"crlf_line_end", "helpme\r\n\r\nx\r\n",
                        prompt + unknown_helpme + prompt + prompt, 0},
        transcript_case{"word_longer_than_39_is_unknown",
                        "helphelphelphelphelphelphelphelphelphelp\n",
                        prompt + "\a\aError: unknown command: helphelphelphelphelphelphelphelphelphelp\n" +
                            prompt + "\n",
                        1},
        transcript_case{"operator_text_is_not_a_format", "%s%n%x\n",
                        prompt + "\a\aError: unknown command: %s%n%x\n" + prompt + "\n", 1},
        // Nothing of a line over 255 characters runs, neither its start nor
        // its rest, and "." does not repeat it.
        transcript_case{"long_line_refused_whole", std::string(255, 'q') + std::string(45, 'x') + "\n.\n",
                        prompt + long_line + prompt + prompt + "\n", 1},
        transcript_case{"long_line_rest_is_not_a_command", "configure " + std::string(250, 'a') + "exit\nx\n",
                        prompt + long_line + prompt, 0},
        transcript_case{"long_line_keeps_the_repeated_line", "helpme\n" + std::string(256, 'x') + "\n.\n",
                        prompt + unknown_helpme + prompt + long_line + prompt + unknown_helpme + prompt + "\n", 1},
        transcript_case{"long_line_without_newline", std::string(300, 'x'), prompt + long_line + prompt + "\n", 1},
        // 255 characters are a line, its line end not counted.
        transcript_case{"longest_line", std::string(255, 'q') + "\r\nx\n",
                        prompt + "\a\aError: unknown command: " + std::string(255, 'q') + "\n" + prompt, 0},
        // An answer over 255 characters is refused, so it confirms nothing,
        // and nothing of it runs as a command.
        transcript_case{"long_answer_is_no_yes", "firmware 3 none.hex\ny" + std::string(300, 'y') + "x\nhelpme\n",
                        prompt + firmware_dialogue::confirm + "\a\aError: answer longer than 255 characters\n" +
                            "Tarnwicket Firmware will NOT be updated!\n" + prompt + unknown_helpme + prompt + "\n",
                        1},
        // Control characters of a word are shown escaped.
        transcript_case{"control_characters_shown_escaped", "help\x1b[2J\nd\x07\n",
                        prompt + "\a\aError: unknown command: help\\x1b[2J\n" + prompt +
                            "\a\aError: unknown command: d\\x07\n" + prompt + "\n",
                        1}),
    [](const testing::TestParamInfo<transcript_case>& p) { return std::string(p.param.name); });

// A word beyond what a command takes refuses the whole line, for every
// command, before its connection is looked at and before anything opens: the
// connect line would otherwise open com1 at 57600 with 9600 ignored.
TEST(console_transcript, every_command_refuses_a_word_beyond_its_arguments)
{
    const struct {
        const char* line;
        const char* shown;  // the word as the refusal quotes it
    } cases[] = {
        {"help # note", "#"},
        {"? x", "x"},
        {"angles x", "x"},
        {"baud 9600 extra", "extra"},
        {"configure a.cfg, extra", "extra"},
        {"dconfigure x", "x"},
        {"rules r.rules\tx", "x"},
        {"drules x", "x"},
        {"map m.svg, x", "x"},
        {"connect com1 57600 9600", "9600"},
        {"connect com1 auto 9600", "9600"},
        {"disconnect now", "now"},
        {"ports x", "x"},
        {"download x", "x"},
        {"firmware com1 fw.hex, x", "x"},
        {"serialtest 1 2", "2"},
        {"station com1 diff x", "x"},
        {" . x", "x"},
        {"exit now", "now"},
        {"quit now", "now"},
        {"x now", "now"},
        {"s 1 \x1b[2J", "\\x1b[2J"},
    };
    std::string input;
    std::string expected = expected_startup();
    for (const auto& c : cases) {
        input += std::string(c.line) + "\n";
        expected += prompt + "\a\aError: unexpected argument: " + c.shown + "\n";
    }
    const process_result r = run_tarnwicket(input);
    EXPECT_EQ(r.out, expected + prompt + "\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "");
}

}  // namespace

namespace {

// Output that cannot be written (here a full device) is said once on
// standard error, and the program ends with the output-error status whether
// the session ended with exit or at the end of its input.
TEST(console_output, unwritable_output_ends_with_an_error_status)
{
    for (const char* input : {"help\nx\n", "help\n"}) {
        process_options opt;
        opt.stdin_text = input;
        opt.env = tarnwicket_env();
        std::vector<std::string> command{"/bin/sh", "-c", "exec \"$@\" >/dev/full", "sh"};
        for (const std::string& word : tarnwicket_command())
            command.push_back(word);
        const process_result r = run_process(command, opt);
        EXPECT_EQ(r.status, 74) << input;
        EXPECT_EQ(r.err, "tarnwicket: error writing standard output\n") << input;
    }
}

}  // namespace
