// The "firmware" command up to the point where it would touch a device: its
// arguments, the operator's confirmation, and a file that cannot be read,
// through the real program.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "tests/support/console_texts.h"
#include "tests/support/firmware_dialogue.h"
#include "tests/support/transcript.h"

namespace {

using namespace firmware_dialogue;

struct command_case {
    const char* name;
    std::string input;
    std::string after_startup;
    int status;
};

// Test listings show the case name, not the bytes of the case.
void PrintTo(const command_case& c, std::ostream* os) { *os << c.name; }

class firmware_command_run : public testing::TestWithParam<command_case> {};

TEST_P(firmware_command_run, prints_exactly)
{
    const command_case& c = GetParam();
    process_result r = run_tarnwicket(c.input);
    EXPECT_EQ(r.out, expected_startup() + c.after_startup);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.err, "");
}

std::string invalid_port(const std::string& word)
{
    return "\a\aError: invalid COM port number (1..40): " + word + "\n";
}

INSTANTIATE_TEST_SUITE_P(
    arguments, firmware_command_run,
    testing::Values(
        command_case{"no_arguments", "firmware\nx\n",
                     prompt + "\a\aError: missing arguments: com_port file_name\n" + prompt, 0},
        command_case{"port_out_of_range", "f COM41 a.hex\nf 0 a.hex\nf port3 a.hex\nf com-3 a.hex\nx\n",
                     prompt + invalid_port("COM41") + prompt + invalid_port("0") + prompt +
                         invalid_port("port3") + prompt + invalid_port("com-3") + prompt,
                     0},
        // The word is quoted back with its control characters escaped.
        command_case{"port_word_shown_escaped", "f com\x1b[31m1 a.hex\nx\n",
                     prompt + invalid_port("com\\x1b[31m1") + prompt, 0},
        command_case{"no_file_name", "firmware 3\nfirmware com40,\nx\n",
                     prompt + "\a\aError: missing argument: file_name\n" + prompt +
                         "\a\aError: missing argument: file_name\n" + prompt,
                     0},
        // The rest of a long answer is not taken as the next command.
        command_case{"long_answer_does_not_leak", "firmware 3 none.hex\nno" + std::string(60, 'x') + "help\nx\n",
                     prompt + confirm + not_updated + prompt, 0},
        command_case{"file_cannot_be_opened", "firmware 3,no such.hex\ny\nx\n",
                     prompt + confirm + "\a\aError: cannot open no such.hex: No such file or directory\n" + failed +
                         prompt,
                     0},
        // A folder is not an empty image.
        command_case{"folder_given_as_the_file", "firmware 3 .\ny\nx\n",
                     prompt + confirm + "\a\aError: cannot open .: Is a directory\n" + failed + prompt, 0}),
    [](const testing::TestParamInfo<command_case>& p) { return std::string(p.param.name); });

}  // namespace
