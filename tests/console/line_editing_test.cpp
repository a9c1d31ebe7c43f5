// The real utility at a terminal, played by the test as the operator: Tab
// completes command words and file names, the up arrow recalls earlier
// lines, the history outlives the run (and keeps no answers), Ctrl-C drops
// the half-typed line, Ctrl-D ends the session, and a history that cannot
// be kept costs one warning and nothing else.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "console/line_editor.h"
#include "tests/support/terminal.h"

namespace {

const std::string prompt = "Command> ";
const std::string up_arrow = "\x1b[A";
const std::string history_warning = "Warning: command history not kept: ";

class line_editing : public testing::Test {
protected:
    void SetUp() override
    {
        if (!line_editing_built())
            GTEST_SKIP() << "built without libedit";
        dir_.write("station.cfg", "ssid 3\n");
        dir_.write("fw.hex", ":00000001FF\n");
        mkdir(dir_.file("sub").c_str(), 0755);
        dir_.write("sub/inner.cfg", "ssid 4\nssid 5\n");
    }

    // The utility started in the folder with the files, its history in
    // `state` (the terminal's own temporary one when empty).
    std::unique_ptr<terminal_process> start(const std::vector<std::string>& env = {})
    {
        process_options opt;
        opt.cwd = dir_.path();
        opt.env = env;
        opt.env.push_back("TERM=xterm");
        auto tw = std::make_unique<terminal_process>(std::vector<std::string>{tarnwicket_binary()}, opt);
        EXPECT_NE(tw->wait_for(prompt), std::string::npos) << tw->output();
        return tw;
    }

    // Types `keys` and waits for `text` to appear after what was shown so
    // far, read as the terminal shows it.
    static bool typed_shows(terminal_process& tw, const std::string& keys, const std::string& text)
    {
        const size_t from = tw.shown().size();
        tw.type(keys);
        return tw.wait_for_shown(text, from, 10000) != std::string::npos;
    }

    temp_dir dir_;
};

struct completion_case {
    const char* name;
    std::string keys;   // typed at the prompt, Tab included
    std::string shown;  // what the completed line then shows or does
};

void PrintTo(const completion_case& c, std::ostream* os) { *os << c.name; }

class tab_completion : public line_editing, public testing::WithParamInterface<completion_case> {};

TEST_P(tab_completion, completes_what_the_command_takes)
{
    const completion_case& c = GetParam();
    auto tw = start();
    EXPECT_TRUE(typed_shows(*tw, c.keys, c.shown)) << tw->output();
}

INSTANTIATE_TEST_SUITE_P(
    console, tab_completion,
    testing::Values(
        // A command word, from the start of the line only.
        completion_case{"command_word", "dcon\t", "dconfigure "},
        completion_case{"command_word_in_capitals", "DISC\t", "disconnect "},
        // A file name: what runs is the completed name.
        completion_case{"configure_file", "configure stat\t\n", "Configuration items processed 1\n"},
        completion_case{"file_in_a_folder", "conf sub/in\t\n", "Configuration items processed 2\n"},
        // firmware takes its file name second.
        completion_case{"firmware_file_second", "firmware 1 fw\t", "firmware 1 fw.hex"},
        // A file that does not exist is offered nothing; the line runs as typed.
        completion_case{"no_such_file", "configure nothere\t\n", "Error: cannot open nothere: No such file or directory\n"},
        // A word no file-taking command expects is not a file name.
        completion_case{"port_is_no_file", "firmware stat\t\n", "invalid COM port number (1..40): stat\n"}),
    [](const testing::TestParamInfo<completion_case>& p) { return std::string(p.param.name); });

// File names in the operator's character set: typed and completed, they
// open the file whose bytes were typed, whatever the locale says (in the C
// locale too, and a byte that is no UTF-8 as well). Each run is fresh, its
// history in a folder of its own.
TEST_F(line_editing, non_ascii_file_names_open_as_typed)
{
    dir_.write("St\xC3\xA4tion.cfg", "ssid 3\n");
    dir_.write("L\xE4nge.cfg", "ssid 4\nssid 5\n");
    const struct {
        const char* locale;
        std::string keys;
        std::string shown;
    } cases[] = {
        {"C.UTF-8", "configure St\xC3\xA4tion.cfg\n", "Configuration items processed 1\n"},
        {"C.UTF-8", "configure St\xC3\xA4\t\n", "Configuration items processed 1\n"},
        {"C", "configure St\xC3\xA4tion.cfg\n", "Configuration items processed 1\n"},
        {"C", "configure St\t\n", "Configuration items processed 1\n"},
        {"POSIX", "configure L\xE4nge.cfg\n", "Configuration items processed 2\n"},
        {"C.UTF-8", "configure L\xE4nge.cfg\n", "Configuration items processed 2\n"},
    };
    for (const auto& c : cases) {
        temp_dir state;
        auto tw = start({"LC_ALL=" + std::string(c.locale), "XDG_STATE_HOME=" + state.path()});
        EXPECT_TRUE(typed_shows(*tw, c.keys, c.shown)) << c.locale << ": " << tw->output();
        tw->type("x\n");
        EXPECT_EQ(tw->finish(), 0) << tw->output();
    }
}

// The editor takes the operator's character set, nothing else: under a
// locale whose decimal separator is a comma, numbers are read and printed
// as in the C locale. The system has no such locale installed, so one is
// made for the test in its temporary folder (LOCPATH).
TEST_F(line_editing, numbers_ignore_a_comma_locale)
{
    temp_dir locales;
    const std::string made = locales.file("de_DE.UTF-8");
    const process_result def = run_process({"/bin/sh", "-c", "localedef -i de_DE -f UTF-8 \"$0\"", made}, {});
    process_options check;
    check.env = {"LOCPATH=" + locales.path(), "LC_ALL=de_DE.UTF-8"};
    if (def.status != 0 || run_process({"/usr/bin/printf", "%.1f", "1.5"}, check).out != "1,5")
        GTEST_SKIP() << "no locale with a decimal comma could be made: " << def.err;
    dir_.write("pos.cfg", "position 45d30m12.5cN 93d15m4cW\naltitude 12.5\n");

    std::string seen[2];
    const std::vector<std::string> envs[2] = {{"LC_ALL=C"}, {"LC_ALL=de_DE.UTF-8", "LOCPATH=" + locales.path()}};
    for (int i = 0; i < 2; i++) {
        temp_dir state;
        std::vector<std::string> env = envs[i];
        env.push_back("XDG_STATE_HOME=" + state.path());
        auto tw = start(env);
        const size_t from = tw->shown().size();
        EXPECT_TRUE(typed_shows(*tw, "configure pos.cfg\n", prompt)) << tw->output();
        EXPECT_TRUE(typed_shows(*tw, "dconfigure\n", prompt)) << tw->output();
        seen[i] = tw->shown().substr(from);
        tw->type("x\n");
        EXPECT_EQ(tw->finish(), 0) << tw->output();
    }
    EXPECT_NE(seen[0].find("Base Lat  45.503471\tLon   -93.25111"), std::string::npos) << seen[0];
    EXPECT_EQ(seen[1], seen[0]);
}

// The up arrow brings back the previous line, also in the next run, from a
// history file only its owner may read; answers to questions stay out of it.
TEST_F(line_editing, history_is_recalled_and_kept_across_runs)
{
    temp_dir state;
    const std::vector<std::string> env = {"XDG_STATE_HOME=" + state.path()};
    {
        auto tw = start(env);
        ASSERT_TRUE(typed_shows(*tw, "helpme1\n", "unknown command: helpme1\n" + prompt)) << tw->output();
        ASSERT_TRUE(typed_shows(*tw, up_arrow + "\n", "unknown command: helpme1\n" + prompt)) << tw->output();
        ASSERT_TRUE(typed_shows(*tw, "firmware 1 none.hex\n", "[n]: ")) << tw->output();
        ASSERT_TRUE(typed_shows(*tw, "secretanswer\n", "NOT be updated!\n" + prompt)) << tw->output();
        tw->type("x\n");
        EXPECT_EQ(tw->finish(), 0) << tw->output();
        EXPECT_EQ(tw->output().find(history_warning), std::string::npos) << tw->output();
    }
    const std::string file = state.file("tarnwicket/history");
    struct stat st {};
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    const std::string kept = read_file_bytes(file);
    EXPECT_NE(kept.find("helpme1"), std::string::npos) << kept;
    EXPECT_EQ(kept.find("secretanswer"), std::string::npos) << kept;

    // Back past "x" and the firmware line to the first line.
    auto tw = start(env);
    EXPECT_TRUE(typed_shows(*tw, up_arrow + up_arrow + up_arrow + "\n", "unknown command: helpme1\n" + prompt))
        << tw->output();
}

// Ctrl-C drops the half-typed "hel": what runs next is only what follows
// (had "hel" stayed, the error would name "helpme").
TEST_F(line_editing, ctrl_c_discards_the_typed_line)
{
    auto tw = start();
    ASSERT_TRUE(typed_shows(*tw, "hel", "hel")) << tw->output();
    ASSERT_TRUE(typed_shows(*tw, "\x03", prompt)) << tw->output();
    EXPECT_TRUE(typed_shows(*tw, "pme\n", "Error: unknown command: pme\n" + prompt)) << tw->output();
    tw->type("\x04");
    EXPECT_EQ(tw->finish(), 1) << tw->output();
}

TEST_F(line_editing, ctrl_d_on_an_empty_line_ends_with_status_1)
{
    auto tw = start();
    tw->type("\x04");
    EXPECT_EQ(tw->finish(), 1) << tw->output();
    const std::string& out = tw->output();
    EXPECT_EQ(out.substr(out.size() - 1), "\n");
    EXPECT_EQ(out.find("Error"), std::string::npos) << out;
}

// A history that cannot be kept: one warning at the start, and the console
// works as ever, recalling lines within the run.
TEST_F(line_editing, an_unusable_history_location_gives_one_warning)
{
    const std::string not_a_folder = dir_.write("plain-file", "");
    const struct {
        std::vector<std::string> env;
        std::string warning;
    } cases[] = {
        {{"XDG_STATE_HOME=" + not_a_folder},
         history_warning + "cannot create " + not_a_folder + "/tarnwicket: Not a directory\n"},
        // putenv without "=" removes the variable.
        {{"XDG_STATE_HOME", "HOME"}, history_warning + "neither XDG_STATE_HOME nor HOME is set\n"},
    };
    for (const auto& c : cases) {
        auto tw = start(c.env);
        EXPECT_TRUE(typed_shows(*tw, "helpme2\n", "unknown command: helpme2\n" + prompt)) << tw->output();
        EXPECT_TRUE(typed_shows(*tw, up_arrow + "\n", "unknown command: helpme2\n" + prompt)) << tw->output();
        tw->type("x\n");
        EXPECT_EQ(tw->finish(), 0) << tw->output();
        const std::string& out = tw->output();
        const size_t first = out.find(c.warning);
        EXPECT_NE(first, std::string::npos) << out;
        EXPECT_EQ(out.find(history_warning, first + 1), std::string::npos) << out;
    }
}

}  // namespace
