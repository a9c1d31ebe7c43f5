// The real utility at a terminal, played by the test as the operator: Tab
// completes command words and file names, the up arrow recalls earlier
// lines, the history outlives the run (and keeps no answers), Ctrl-C drops
// the half-typed line, Ctrl-D ends the session, and a history that cannot
// be kept costs one warning and nothing else.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "console/line_editor.h"
#include "tests/support/console_texts.h"
#include "tests/support/terminal.h"

namespace {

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
    dir_.write("pos.cfg", "position 45d30m12.5cN 93d15m4cW\nlat 45.30.20833\n");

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

// The history file as the editor writes it: a header line, then one line
// per command with blanks and backslashes escaped. Decoded for the lines
// these tests type (words without blanks).
std::vector<std::string> history_lines(const std::string& file)
{
    std::vector<std::string> lines;
    const std::string text = read_file_bytes(file);
    for (size_t at = 0; at < text.size();) {
        const size_t end = text.find('\n', at);
        lines.push_back(text.substr(at, end - at));
        at = end == std::string::npos ? text.size() : end + 1;
    }
    if (!lines.empty() && lines.front() == "_HiStOrY_V2_")
        lines.erase(lines.begin());
    return lines;
}

std::string history_text(const std::vector<std::string>& lines)
{
    std::string text = "_HiStOrY_V2_\n";
    for (const std::string& line : lines)
        text += line + "\n";
    return text;
}

// Two consoles at once keep both sessions' lines, in the order they were
// typed, after the lines of earlier runs; the file stays at the line limit
// (the oldest go) and keeps the mode its owner gave it.
TEST_F(line_editing, two_consoles_at_once_keep_both_sessions)
{
    temp_dir state;
    mkdir(state.file("tarnwicket").c_str(), 0700);
    const std::string file = state.file("tarnwicket/history");
    std::vector<std::string> earlier;
    for (int i = 0; i < history_line_limit; i++)
        earlier.push_back("earlier" + std::to_string(i));
    state.write("tarnwicket/history", history_text(earlier));
    chmod(file.c_str(), 0640);

    const std::vector<std::string> env = {"XDG_STATE_HOME=" + state.path()};
    auto first = start(env);
    auto second = start(env);
    const std::vector<std::pair<terminal_process*, std::string>> typed = {
        {first.get(), "alpha1"}, {second.get(), "beta1"}, {first.get(), "alpha2"}, {second.get(), "beta2"}};
    for (const auto& [tw, line] : typed)
        ASSERT_TRUE(typed_shows(*tw, line + "\n", "unknown command: " + line + "\n" + prompt)) << tw->output();
    // The up arrow recalls the console's own last line, not the other's.
    ASSERT_TRUE(typed_shows(*first, up_arrow + "\n", "unknown command: alpha2\n" + prompt)) << first->output();
    for (terminal_process* tw : {first.get(), second.get()}) {
        tw->type("\x04");
        EXPECT_EQ(tw->finish(), 1) << tw->output();
        EXPECT_EQ(tw->output().find(history_warning), std::string::npos) << tw->output();
    }

    std::vector<std::string> expected(earlier.begin() + 5, earlier.end());
    expected.insert(expected.end(), {"alpha1", "beta1", "alpha2", "beta2", "alpha2"});
    EXPECT_EQ(history_lines(file), expected);
    struct stat st {};
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    // A new console recalls them all, in that order.
    auto third = start(env);
    EXPECT_TRUE(typed_shows(*third, up_arrow + up_arrow + "\n", "unknown command: beta2\n" + prompt))
        << third->output();
}

// A history that is a symbolic link, or a file of another user, is not
// written, with one warning: the file behind it keeps its bytes and mode,
// and the link stays a link.
TEST_F(line_editing, a_history_that_is_not_its_own_is_left_alone)
{
    const std::string notes = dir_.write("notes.txt", "the operator's own notes\n");
    chmod(notes.c_str(), 0644);
    const struct {
        const char* name;
        std::function<bool(const std::string& history)> make;  // false: cannot here
        std::string why;                                        // after the history's path
        std::string kept;                                       // the file to compare
    } cases[] = {
        {"symbolic link", [&](const std::string& h) { return symlink(notes.c_str(), h.c_str()) == 0; },
         " is a symbolic link", notes},
        // Only root can give a file away; the file is that user's.
        {"file of another user",
         [&](const std::string& h) {
             if (geteuid() != 0 || ::close(::open(h.c_str(), O_WRONLY | O_CREAT, 0644)) != 0)
                 return false;
             return chown(h.c_str(), 65534, 65534) == 0;
         },
         " belongs to another user", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        temp_dir state;
        mkdir(state.file("tarnwicket").c_str(), 0700);
        const std::string history = state.file("tarnwicket/history");
        if (!c.make(history))
            continue;  // not possible for this user
        const std::string kept = c.kept.empty() ? history : c.kept;
        struct stat before {};
        ASSERT_EQ(stat(kept.c_str(), &before), 0);
        const std::string bytes = read_file_bytes(kept);

        auto tw = start({"XDG_STATE_HOME=" + state.path()});
        ASSERT_TRUE(typed_shows(*tw, "helpme3\n", "unknown command: helpme3\n" + prompt)) << tw->output();
        EXPECT_TRUE(typed_shows(*tw, up_arrow + "\n", "unknown command: helpme3\n" + prompt)) << tw->output();
        tw->type("x\n");
        EXPECT_EQ(tw->finish(), 0) << tw->output();
        const std::string& out = tw->output();
        const std::string warning = history_warning + history + c.why + "\n";
        const size_t first = out.find(warning);
        EXPECT_NE(first, std::string::npos) << out;
        EXPECT_EQ(out.find(history_warning, first + 1), std::string::npos) << out;

        struct stat after {};
        ASSERT_EQ(lstat(history.c_str(), &after), 0);
        EXPECT_EQ(S_ISLNK(after.st_mode), c.kept == notes);
        ASSERT_EQ(stat(kept.c_str(), &after), 0);
        EXPECT_EQ(after.st_mode, before.st_mode);
        EXPECT_EQ(after.st_uid, before.st_uid);
        EXPECT_EQ(read_file_bytes(kept), bytes);
    }
}

}  // namespace
