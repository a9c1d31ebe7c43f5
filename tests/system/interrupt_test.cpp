// Stopping the real utility from outside while it works with the emulator
// on a pseudo-terminal: Ctrl-C typed at its terminal or sent as SIGINT to a
// piped session, SIGTERM and SIGHUP, and a closed output. An interrupted
// operation stops long before its own time-out, closes the port with
// "Disconnected" and keeps what was compiled; a piped session then ends with
// status 130; the port's settings are put back whichever way the program
// ends; a closed output never stops a download half way.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/console_texts.h"
#include "tests/support/download_reference.h"
#include "tests/support/emulator.h"
#include "tests/support/firmware_dialogue.h"
#include "tests/support/hex_image.h"
#include "tests/support/terminal.h"
#include "tests/support/transcript.h"
#include "tests/support/wine.h"

namespace {

// Well under every wait an interruption cuts short here (the ACK wait of
// 5 s, the loader prompt's 20 s, a file or an echo test without end).
constexpr int stop_bound_ms = 2000;

void pause_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// A directory with the compiler inputs, a firmware image and a FIFO whose
// writer the object holds open without ever writing its end.
class session_files {
public:
    session_files()
    {
        dir_.write("station.cfg", station_file);
        dir_.write("filters.txt", fifty_rules().file);
        dir_.write("fw.hex", make_hex_image(4));
        open_fifo("endless.cfg", "# this file never ends\n; nor does this one\n");
        // A comment is read to its end, whatever its length: this one has none.
        open_fifo("no_line_end.rules", "; a comment line that never ends " + std::string(1000, 'c'));
    }
    ~session_files()
    {
        for (int fd : fifo_writers_)
            close(fd);
    }
    session_files(const session_files&) = delete;
    session_files& operator=(const session_files&) = delete;
    const temp_dir& dir() const { return dir_; }

private:
    void open_fifo(const std::string& name, const std::string& start)
    {
        const std::string fifo = dir_.file(name);
        const int fd = mkfifo(fifo.c_str(), 0600) == 0 ? open(fifo.c_str(), O_RDWR | O_CLOEXEC) : -1;
        if (fd < 0)
            return;
        fifo_writers_.push_back(fd);
        (void)!write(fd, start.data(), start.size());
    }

    temp_dir dir_;
    std::vector<int> fifo_writers_;
};

struct interrupt_case {
    const char* name;
    std::vector<std::string> emulator;  // emulator options
    std::string setup;                  // compiled before, one command a line
    std::string check;                  // shows the compiled state
    std::string operation;              // the lines that start the long operation
    std::string ready;                  // printed once it runs ("" none)
    int settle_ms;                      // then this long before the interruption
    std::string stopped;                // what the session ends with once stopped
    bool blocked_in_a_pipe = false;     // the program waits in a read of the FIFO
};

void PrintTo(const interrupt_case& c, std::ostream* os) { *os << c.name; }

const std::string compiled = "configure station.cfg\nrules filters.txt\n";

std::vector<interrupt_case> interrupt_cases()
{
    return {
        {"serialtest_with_a_large_count", {}, compiled, "dconfigure\n",
         "connect com1 9600\nserialtest 1000000\n", "......", 0, interrupted_line + "Disconnected\n"},
        {"download_to_a_paced_device", {"--pace"}, compiled, "dconfigure\n", "connect com1 9600\ndownload\n",
         "Downloading Configuration succeeded\n", 100, interrupted_line + "Disconnected\n"},
        {"firmware_loader_prompt_wait", {"--no-enq"}, compiled, "dconfigure\n", "firmware 1 fw.hex\ny\n\n",
         "continue...", 500,
         interrupted_line + "Disconnected\n" + firmware_dialogue::stays_in_loader + firmware_dialogue::failed},
        {"compiling_a_fifo_that_never_ends", {}, "rules filters.txt\n", "drules\n", "configure endless.cfg\n", "",
         300, interrupted_line + "\a\aError: Configuration processing failed\n", true},
        {"compiling_a_fifo_that_never_ends_a_line", {}, "configure station.cfg\n", "dconfigure\n",
         "rules no_line_end.rules\n", "", 300, interrupted_line + "\a\aError: Rule processing failed\n", true},
        {"checking_a_firmware_fifo_that_never_ends", {}, compiled, "dconfigure\n", "firmware 1 endless.cfg\ny\n",
         "[n]: ", 300, interrupted_line + firmware_dialogue::failed, true},
    };
}

class interrupted_operation : public testing::TestWithParam<interrupt_case> {};

// Ctrl-C typed at the terminal: the operation stops, the prompt comes back,
// and the compiled state reads as before.
TEST_P(interrupted_operation, at_a_terminal_returns_to_the_prompt_with_the_compiled_state)
{
    const interrupt_case& c = GetParam();
    if (wine_lane())
        GTEST_SKIP() << "the Windows build runs without a terminal of this kind under Wine";
    session_files files;
    emulator_process emu(c.emulator);
    process_options opt;
    opt.cwd = files.dir().path();
    opt.env = {emu.com_env(1)};
    terminal_process tw({tarnwicket_binary()}, opt);
    size_t at = tw.wait_for(prompt);
    ASSERT_NE(at, std::string::npos) << tw.output();
    auto command = [&](const std::string& line) {
        const size_t from = tw.output().size();
        tw.type(line);
        at = tw.wait_for(prompt, from);
        EXPECT_NE(at, std::string::npos) << tw.output();
        return at == std::string::npos ? std::string() : tw.output().substr(from, at - from);
    };
    for (size_t line = 0; line < c.setup.size(); line = c.setup.find('\n', line) + 1)
        command(c.setup.substr(line, c.setup.find('\n', line) + 1 - line));
    const std::string before = command(c.check);

    const size_t from = tw.output().size();
    tw.type(c.operation);
    if (!c.ready.empty()) {
        ASSERT_NE(tw.wait_for(c.ready, from, 30000), std::string::npos) << tw.output();
    }
    pause_ms(c.settle_ms);
    tw.type("\x03");
    const size_t stopped = tw.wait_for(c.stopped + prompt, from, stop_bound_ms);
    EXPECT_NE(stopped, std::string::npos) << tw.output().substr(from);
    EXPECT_EQ(command(c.check), before);
    tw.type("x\n");
    EXPECT_EQ(tw.finish(), 0);
}

// SIGINT to a session reading a script: the operation stops the same way and
// the program ends with status 130, running nothing after it. Under Wine the
// signal reaches the Windows build as a console Ctrl-C event.
TEST_P(interrupted_operation, from_a_script_ends_the_program_with_status_130)
{
    const interrupt_case& c = GetParam();
    if (wine_lane() && c.blocked_in_a_pipe)
        GTEST_SKIP() << "a ReadFile blocked on a pipe is not ended by the console's control handler";
    session_files files;
    emulator_process emu(c.emulator);
    process_options opt;
    opt.cwd = files.dir().path();
    opt.env = tarnwicket_env();
    opt.env.push_back(emu.com_env(1));
    std::string valgrind_log;
    child_process tw(tarnwicket_dialogue_command(valgrind_log), opt);
    tw.send(c.setup + c.operation + c.check + "x\n");
    // The console is running (under valgrind it takes a while to start):
    // the prompt the operation is read at has been printed.
    size_t at = 0;
    for (size_t line = 0; line <= static_cast<size_t>(std::count(c.setup.begin(), c.setup.end(), '\n')); line++) {
        at = tw.wait_for(prompt, at, 30000);
        ASSERT_NE(at, std::string::npos) << tw.output();
    }
    if (!c.ready.empty()) {
        ASSERT_NE(tw.wait_for(c.ready, 0, 30000), std::string::npos) << tw.output();
    }
    pause_ms(c.settle_ms);
    const auto start = std::chrono::steady_clock::now();
    tw.signal(SIGINT);
    EXPECT_NE(tw.wait_for(c.stopped, 0, stop_bound_ms), std::string::npos) << tw.output();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(stop_bound_ms));
    EXPECT_EQ(tw.finish(10000), 130);
    check_tarnwicket_log(valgrind_log);
    const std::string& out = tw.output();
    ASSERT_GE(out.size(), c.stopped.size());
    EXPECT_EQ(out.substr(out.size() - c.stopped.size()), c.stopped) << out;
}

INSTANTIATE_TEST_SUITE_P(interrupt, interrupted_operation, testing::ValuesIn(interrupt_cases()),
                         [](const testing::TestParamInfo<interrupt_case>& i) { return i.param.name; });

// SIGTERM and SIGHUP stop a compile blocked on a FIFO (one of comment lines,
// one whose comment line never ends) as Ctrl-C does, say which signal it
// was (no operator typed anything), and end the program with its status.
TEST(ending_signal, stops_a_compile_that_waits_for_a_fifo)
{
    if (wine_lane())
        GTEST_SKIP() << "POSIX signals and FIFOs";
    const struct {
        int sig;
        const char* command;
        std::string stopped;
    } cases[] = {
        {SIGTERM, "configure endless.cfg\n",
         "\a\aError: stopped by SIGTERM\n\a\aError: Configuration processing failed\n"},
        {SIGHUP, "rules no_line_end.rules\n", "\a\aError: stopped by SIGHUP\n\a\aError: Rule processing failed\n"},
    };
    for (const auto& c : cases) {
        session_files files;
        process_options opt;
        opt.cwd = files.dir().path();
        child_process tw({tarnwicket_binary()}, opt);
        tw.send(std::string(c.command) + "x\n");
        ASSERT_NE(tw.wait_for(prompt, 0, 30000), std::string::npos) << tw.output();
        pause_ms(300);
        tw.signal(c.sig);
        EXPECT_NE(tw.wait_for(c.stopped, 0, stop_bound_ms), std::string::npos) << tw.output();
        EXPECT_EQ(tw.finish(10000), 128 + c.sig) << c.command;
        const std::string& out = tw.output();
        ASSERT_GE(out.size(), c.stopped.size());
        EXPECT_EQ(out.substr(out.size() - c.stopped.size()), c.stopped) << out;
    }
}

// Ctrl-C typed at a random instant of a download, again and again in one
// session: each time the download stops, says so once, closes the port,
// and the next prompt works (the next connect and download run). An
// interruption lost between the port's check of the flag and its handling
// of the wake-up would leave a download running to its end instead.
TEST(interrupt_at_a_random_instant, of_a_download_always_stops_it)
{
    if (wine_lane())
        GTEST_SKIP() << "the Windows build runs without a terminal of this kind under Wine";
    session_files files;
    emulator_process emu({"--pace"});
    process_options opt;
    opt.cwd = files.dir().path();
    opt.env = {emu.com_env(1)};
    terminal_process tw({tarnwicket_binary()}, opt);
    ASSERT_NE(tw.wait_for(prompt), std::string::npos) << tw.output();
    auto command = [&](const std::string& line, const std::string& ends_with) {
        const size_t from = tw.output().size();
        tw.type(line);
        const size_t said = tw.wait_for(ends_with, from);
        return said == std::string::npos ? said : tw.wait_for(prompt, said);
    };
    ASSERT_NE(command("configure station.cfg\n", "Configuration items processed"), std::string::npos) << tw.output();
    ASSERT_NE(command("rules filters.txt\n", "Rules processed"), std::string::npos) << tw.output();
    // One whole download tells how long one takes here (the paced line sets
    // most of it); the instants fall within its first 60%. A later download
    // can still run faster than this one did on a loaded machine: a round
    // whose download had ended before its instant tests nothing and is not
    // counted, and most rounds must count.
    ASSERT_NE(command("connect com1 9600\n", "Connected at 9600\n"), std::string::npos) << tw.output();
    const auto start = std::chrono::steady_clock::now();
    ASSERT_NE(command("download\n", "Downloading Rules succeeded\n"), std::string::npos) << tw.output();
    const auto whole = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    std::mt19937 random(std::random_device{}());
    std::uniform_int_distribution<int> instant(0, static_cast<int>(whole.count() * 6 / 10));
    // Each round costs a connect (2.4 s here) and a part of a
    // download: 15 rounds keep the test under a minute.
    int counted = 0;
    const int rounds = 15;
    for (int round = 0; round < rounds; round++) {
        ASSERT_NE(command("connect com1 9600\n", "Connected at 9600\n"), std::string::npos)
            << "round " << round << ": " << tw.output();
        const size_t from = tw.output().size();
        tw.type("download\n");
        // The line has been read once the editor has echoed its end.
        ASSERT_NE(tw.wait_for("download\n", from), std::string::npos) << tw.output();
        const int at_ms = instant(random);
        pause_ms(at_ms);
        if (tw.wait_for("Downloading Rules succeeded\n", from, 5) != std::string::npos) {
            ASSERT_NE(tw.wait_for("Disconnected\n" + prompt, from), std::string::npos) << tw.output();
            continue;
        }
        counted++;
        tw.type("\x03");
        const size_t stopped = tw.wait_for(interrupted_line + "Disconnected\n" + prompt, from, stop_bound_ms + at_ms);
        ASSERT_NE(stopped, std::string::npos)
            << "round " << round << ", Ctrl-C after " << at_ms << " ms: " << tw.output().substr(from);
        const std::string said = tw.output().substr(from, stopped - from);
        EXPECT_EQ(said.find(interrupted_line), said.rfind(interrupted_line)) << said;
        EXPECT_EQ(said.find("Downloading Rules succeeded"), std::string::npos) << said;
    }
    EXPECT_GE(counted, rounds * 2 / 3) << "most downloads ended before their instant";
    tw.type("x\n");
    EXPECT_EQ(tw.finish(), 0);
}

// The utility at a terminal of its own, at its first prompt (`at` is just
// after it).
class interrupt_at_the_prompt : public testing::Test {
protected:
    void SetUp() override
    {
        if (wine_lane())
            GTEST_SKIP() << "the Windows build has no terminal of this kind under Wine";
        terminal.emplace(std::vector<std::string>{tarnwicket_binary()});
        at = terminal->wait_for(prompt);
        ASSERT_NE(at, std::string::npos) << terminal->output();
    }
    std::optional<terminal_process> terminal;
    size_t at = 0;
};

TEST_F(interrupt_at_the_prompt, ctrl_c_discards_the_line_being_typed)
{
    terminal_process& tw = *terminal;
    // Round after round, so that the Ctrl-C meets the editor at every point
    // of its read, among them after poll saw keys that the terminal then
    // dropped as it raised the signal: the prompt must come back at once,
    // not wait for another key.
    for (int round = 0; round < 200; round++) {
        tw.type("bogus words");
        tw.type("\x03");
        at = tw.wait_for(prompt, at, 5000);
        ASSERT_NE(at, std::string::npos) << "round " << round << ": " << tw.output().substr(tw.output().size() - 200);
    }
    // Had the typed words survived, "bogus wordsx" would be an unknown
    // command and the program would still be running.
    tw.type("x\n");
    EXPECT_EQ(tw.finish(5000), 0);
    EXPECT_EQ(tw.output().find("unknown command"), std::string::npos) << tw.output();
    EXPECT_EQ(tw.output().find(interrupted_line), std::string::npos) << tw.output();
}

// What the kernel shows of a process in /proc/PID/NAME.
std::string proc_text(pid_t pid, const char* name)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/" + name);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The bytes the process has written so far.
unsigned long long bytes_written(pid_t pid)
{
    const std::string io = proc_text(pid, "io");
    const size_t at = io.find("wchar: ");
    return at == std::string::npos ? 0 : std::stoull(io.substr(at + 7));
}

// The size of the write the process is in, or 0 when it is in none. Under
// qemu-user or valgrind this is the host's write that stands for the
// program's, of the same size.
unsigned long write_in_progress(pid_t pid)
{
    long number = -1;
    unsigned long fd = 0, buffer = 0, size = 0;
    const std::string call = proc_text(pid, "syscall");
    if (std::sscanf(call.c_str(), "%ld %lx %lx %lx", &number, &fd, &buffer, &size) != 4 || number != SYS_write)
        return 0;
    return size;
}

// Waits until the program sleeps in a write of its answers because the
// terminal takes no more. A Ctrl-C sent then meets the answer, never the
// line editor reading the next typed-ahead line, which it would discard
// (as it must): the editor writes its echo and its prompt a byte at a
// time, the answers a line at a time, so a program stuck in a one-byte
// write is given room for a little more and looked at again.
bool wait_until_stuck_in_an_answer(terminal_process& tw)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    unsigned long long written = bytes_written(tw.pid());
    while (std::chrono::steady_clock::now() < end) {
        pause_ms(200);
        const unsigned long long now_written = bytes_written(tw.pid());
        const bool stuck = now_written == written;
        written = now_written;
        const unsigned long size = write_in_progress(tw.pid());
        if (stuck && size > 1)
            return true;
        if (stuck && size == 1)
            tw.read_some(0);
    }
    return false;
}

// An operator who scrolls back stops the terminal from taking output; a
// Ctrl-C that arrives while the program waits for room must lose none of
// it, nor turn the session's status into a failed output.
TEST_F(interrupt_at_the_prompt, while_output_waits_for_the_terminal_loses_none_of_it)
{
    terminal_process& tw = *terminal;
    // Far more than a pseudo-terminal holds (about 64 KB): the program
    // waits in its write until the test reads again.
    constexpr int helps = 100;
    std::string typed;
    for (int i = 0; i < helps; i++)
        typed += "help\n";
    tw.type(typed);
    ASSERT_TRUE(wait_until_stuck_in_an_answer(tw)) << proc_text(tw.pid(), "syscall");
    // Each while the same write waits.
    for (int i = 0; i < 3; i++) {
        kill(tw.pid(), SIGINT);
        pause_ms(100);
    }
    const size_t first = at;
    for (int i = 0; i < helps && at != std::string::npos; i++)
        at = tw.wait_for(prompt, at);
    ASSERT_NE(at, std::string::npos) << tw.output().substr(tw.output().size() - 2000);
    tw.type("x\n");
    EXPECT_EQ(tw.finish(5000), 0);
    EXPECT_EQ(tw.output().find("error writing standard output"), std::string::npos);
    // Every answer whole: each the same as the first, once the one report
    // of the interruption is taken out.
    std::string answers = tw.output().substr(first, at - first);
    const size_t report = answers.find(interrupted_line);
    ASSERT_NE(report, std::string::npos);
    answers.erase(report, interrupted_line.size());
    EXPECT_EQ(answers.find(interrupted_line), std::string::npos);
    const std::string one = answers.substr(0, answers.find(prompt) + prompt.size());
    std::string whole;
    for (int i = 0; i < helps; i++)
        whole += one;
    EXPECT_EQ(answers, whole);
}

// The termios settings of a pseudo-terminal, as the test reads them on its
// own descriptor of the device.
struct line_settings {
    termios t{};
    bool operator==(const line_settings& o) const
    {
        return t.c_iflag == o.t.c_iflag && t.c_oflag == o.t.c_oflag && t.c_cflag == o.t.c_cflag &&
               t.c_lflag == o.t.c_lflag && cfgetispeed(&t) == cfgetispeed(&o.t) &&
               cfgetospeed(&t) == cfgetospeed(&o.t) && std::equal(t.c_cc, t.c_cc + NCCS, o.t.c_cc);
    }
};

std::ostream& operator<<(std::ostream& os, const line_settings& s)
{
    return os << std::hex << "iflag " << s.t.c_iflag << " oflag " << s.t.c_oflag << " cflag " << s.t.c_cflag
              << " lflag " << s.t.c_lflag << std::dec << " speed " << cfgetospeed(&s.t);
}

struct ending_case {
    const char* name;
    std::string input;
    bool close_input;
    std::string ready;  // signalled once this is printed
    int signal;         // 0: none
    int status;
};

void PrintTo(const ending_case& c, std::ostream* os) { *os << c.name; }

class settings_restored : public testing::TestWithParam<ending_case> {};

TEST_P(settings_restored, whichever_way_the_program_ends)
{
    const ending_case& c = GetParam();
    if (wine_lane())
        GTEST_SKIP() << "the settings restored are the POSIX port's";
    emulator_process emu;
    const int held = open(emu.port_path().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    // Settings no raw line has: cooked, echoing, at 2400.
    line_settings before;
    ASSERT_EQ(tcgetattr(held, &before.t), 0);
    before.t.c_lflag |= ICANON | ECHO | ISIG | IEXTEN;
    before.t.c_iflag |= ICRNL | IXON;
    before.t.c_oflag |= OPOST | ONLCR;
    cfsetispeed(&before.t, B2400);
    cfsetospeed(&before.t, B2400);
    ASSERT_EQ(tcsetattr(held, TCSANOW, &before.t), 0);
    ASSERT_EQ(tcgetattr(held, &before.t), 0);

    process_options opt;
    opt.env = {emu.com_env(1)};
    child_process tw({tarnwicket_binary()}, opt);
    tw.send(c.input);
    if (c.close_input)
        tw.close_input();
    if (!c.ready.empty()) {
        EXPECT_NE(tw.wait_for(c.ready, 0, 30000), std::string::npos) << tw.output();
    }
    if (c.signal != 0)
        tw.signal(c.signal);
    EXPECT_EQ(tw.finish(10000), c.status) << tw.output();
    line_settings after;
    ASSERT_EQ(tcgetattr(held, &after.t), 0);
    close(held);
    EXPECT_EQ(after, before);
}

INSTANTIATE_TEST_SUITE_P(
    ending, settings_restored,
    testing::Values(ending_case{"exit", "connect com1 9600\nx\n", false, "", 0, 0},
                    ending_case{"end_of_input", "connect com1 9600\n", true, "", 0, 1},
                    ending_case{"sigterm_during_serialtest", "connect com1 9600\nserialtest 1000000\n", false,
                                "......", SIGTERM, 128 + SIGTERM},
                    ending_case{"sighup_at_the_prompt_while_connected", "connect com1 9600\n", false,
                                "Connected at 9600\n" + version_line + prompt, SIGHUP, 128 + SIGHUP},
                    // The signals whose default action would end the program
                    // on the spot, the port left raw at the session's rate.
                    ending_case{"sigquit_during_serialtest", "connect com1 9600\nserialtest 1000000\n", false,
                                "......", SIGQUIT, 128 + SIGQUIT},
                    ending_case{"sigusr1_at_the_prompt_while_connected", "connect com1 9600\n", false,
                                "Connected at 9600\n" + version_line + prompt, SIGUSR1, 128 + SIGUSR1},
                    ending_case{"sigusr2_during_serialtest", "connect com1 9600\nserialtest 1000000\n", false,
                                "......", SIGUSR2, 128 + SIGUSR2},
                    ending_case{"sigalrm_at_the_prompt_while_connected", "connect com1 9600\n", false,
                                "Connected at 9600\n" + version_line + prompt, SIGALRM, 128 + SIGALRM}),
    [](const testing::TestParamInfo<ending_case>& i) { return i.param.name; });

// The output goes to a pipe whose reader leaves after the banner: the
// download still runs to its end and the device has every record.
TEST(closed_output, never_stops_a_download_half_way)
{
    if (wine_lane())
        GTEST_SKIP() << "SIGPIPE is a POSIX matter";
    session_files files;
    const temp_dir& dir = files.dir();
    emulator_process emu({"--save-dir", dir.path()});
    dir.write("input.txt", compiled + "connect com1 9600\ndownload\nx\n");
    process_options opt;
    opt.cwd = dir.path();
    opt.env = {emu.com_env(1), "TW=" + tarnwicket_binary()};
    const process_result r = run_process(
        {"/bin/bash", "-c", "{ \"$TW\" < input.txt; echo $? > status.txt; } | head -c 100 > /dev/null"}, opt);
    EXPECT_EQ(r.status, 0) << r.err;
    // The device got everything; the output that went nowhere is the
    // session's only fault, and its status says so.
    EXPECT_EQ(read_file_bytes(dir.file("status.txt")), "74\n");
    emu.stop();
    const reference_rules rules = fifty_rules();
    EXPECT_EQ(read_file_bytes(dir.file("conf.bin")), configuration_record(rules.implicit_action, rules.count));
    EXPECT_EQ(read_file_bytes(dir.file("rules.bin")), rules.records);
}

// Each 128-byte record takes 139 ms on the line at 19200, longer than the
// loader's 100 ms reply wait: the wait counts from when the record has left
// the line, so not one record times out.
TEST(paced_line, firmware_records_of_128_bytes_never_time_out)
{
    if (wine_lane())
        GTEST_SKIP() << "Wine's serial driver returns from a write before a pseudo-terminal's bytes could "
                        "have crossed a line";
    temp_dir dir;
    const std::string hex = make_hex_image(8, 128);
    dir.write("fw.hex", hex);
    emulator_process emu({"--pace", "--save-image", dir.file("image.txt")});
    const process_result r = run_tarnwicket("firmware 1 fw.hex\ny\n\n", dir.path(), {emu.com_env(1)});
    emu.stop();
    EXPECT_EQ(r.out.find("timed out"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Firmware update succeeded!"), std::string::npos) << r.out;
    EXPECT_EQ(read_file_bytes(dir.file("image.txt")), programmed_image(hex));
}

}  // namespace
