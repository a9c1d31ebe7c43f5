#include "tests/support/transcript.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <regex>

#include "tests/support/wine.h"

std::string expected_summary(const std::string& rates_line)
{
    return "\n\t\tCommand Summary:\n"
           "Command    Arguments            Comments\n"
           "help                            Displays this summary (alias ?)\n"
           ".                               Repeats the previous command\n"
           "angles                          Displays the Angles format used for Lat and Lon\n"
           "baud       baud                 Changes the baud rates on host and Tarnwicket\n"
           "\t\t\t\tonce connected. Default [ ]\n"
           "           Valid Baud Rates:\t" + rates_line + "\n\n"
           "configure  file_name            Reads a Configuration file\n"
           "dconfigure                      Displays the Configuration\n"
           "rules      file_name            Reads a Rules file\n"
           "drules                          Displays the Rules\n"
           "map        file_name            Writes a map of the Rules (SVG, or GeoJSON\n"
           "\t\t\t\tfor a name ending in .geojson)\n"
           "connect    port [baud|auto]     Connect to Tarnwicket at optional baud\n"
           "\t\t\t\t(8 bits No Parity 1 Stop)\n"
           "\t\t\t\tport: COMn, a device path, rfc2217://HOST:PORT\n"
           "\t\t\t\tor tcp://HOST:PORT; auto tries every baud\n"
           "disconnect                      Disconnect from the Tarnwicket\n"
           "ports                           Lists the serial ports found\n"
           "download                        Download Configuration and Rules to Tarnwicket\n"
           "firmware   port file_name       Update Tarnwicket firmware from firmware file\n"
           "serialtest iterations           Serial data test for the specified iterations\n"
           "station    [port] [diff]        Shows what was sent to a station, or with diff\n"
           "\t\t\t\twhat differs from it now\n"
           "exit                            Exits this program (aliases quit, x)\n";
}

std::string expected_startup()
{
    return "Tarnwicket PC Host V-Hold Utility Version 2.2b\n"
           "Maintained by the Tarnwicket host utility developers\n" +
           expected_summary() + "\n";
}

namespace {

// The memcheck lane: with TW_VALGRIND_DIR set, every run of the utility goes
// through valgrind, and a memory error, a leak or a descriptor still open at
// exit (other than the three standard ones and what the test handed down)
// fails the test that ran it.
std::string valgrind_log_dir()
{
    const char* dir = std::getenv("TW_VALGRIND_DIR");
    return dir != nullptr && !wine_lane() ? dir : "";
}

// Every descriptor of the utility's own is closed when it ends, the port of
// a session that ended connected included (exit and the end of input close it).
void check_valgrind_log(const std::string& log_path)
{
    const std::string log = read_file_bytes(log_path);
    static const std::regex open_fd("Open (file|AF_UNIX socket|socket) descriptor ([0-9]+):([^\\n]*)\\n"
                                    "(==[0-9]+==    <inherited from parent>)?");
    std::string leaked;
    for (std::sregex_iterator it(log.begin(), log.end(), open_fd), end; it != end; ++it) {
        if (std::stoi((*it)[2]) <= 2 || (*it)[4].matched)
            continue;
        leaked += (*it).str(0);
    }
    if (!leaked.empty())
        ADD_FAILURE() << "descriptors left open at exit:\n" << leaked << "\n(log " << log_path << ")";
    if (log.find("ERROR SUMMARY") != std::string::npos || log.find("definitely lost") != std::string::npos)
        ADD_FAILURE() << "valgrind found errors:\n" << log;
}

bool wine_lost_the_streams(const process_result& r)
{
    return wine_lane() && !r.timed_out && r.signal == 0 && r.status == 1 && r.out.empty() && r.err.empty();
}

}  // namespace

std::vector<std::string> tarnwicket_dialogue_command(std::string& log_path)
{
    std::vector<std::string> command = tarnwicket_command();
    const std::string dir = valgrind_log_dir();
    log_path.clear();
    if (dir.empty())
        return command;
    static std::atomic<int> runs{0};
    log_path = dir + "/run-" + std::to_string(getpid()) + "-" + std::to_string(runs++) + ".log";
    // Without the inlining tables of the libraries' debug information a run
    // starts in two thirds of the time (0.6 s instead of 0.9 s); a report
    // then names the function an error was inlined into, at its line.
    command.insert(command.begin(), {"/usr/bin/valgrind", "--quiet", "--error-exitcode=99", "--leak-check=full",
                                     "--errors-for-leak-kinds=definite,indirect", "--track-fds=yes",
                                     "--read-inline-info=no", "--log-file=" + log_path});
    return command;
}

void check_tarnwicket_log(const std::string& log_path)
{
    if (!log_path.empty())
        check_valgrind_log(log_path);
}

process_options tarnwicket_options(const std::string& input, const std::string& cwd,
                                   const std::vector<std::string>& env)
{
    process_options opt;
    opt.stdin_text = input;
    opt.cwd = cwd;
    opt.env = tarnwicket_env();
    opt.env.insert(opt.env.end(), env.begin(), env.end());
    return opt;
}

process_result run_tarnwicket(const std::string& input, const std::string& cwd,
                              const std::vector<std::string>& env)
{
    process_options opt = tarnwicket_options(input, cwd, env);
    std::vector<std::string> command = tarnwicket_command();
    const std::string dir = valgrind_log_dir();
    if (dir.empty()) {
        process_result r = run_process(command, opt);
        if (wine_lost_the_streams(r)) {
            // The utility prints its banner before it reads a line, and ends
            // with status 1 only at the end of input at the prompt; so a run
            // that ended with 1 and printed nothing at all never had its
            // standard streams. Wine has started it so once, on a machine
            // loaded by the whole test command, in thousands of runs. Such a
            // run read no command and did nothing, so running it again is
            // safe; a fault of the program's own would repeat and still fail.
            std::fprintf(stderr, "note: Wine started the utility without its standard streams; ran it again\n");
            r = run_process(command, opt);
        }
        return r;
    }

    std::string log_path;
    command = tarnwicket_dialogue_command(log_path);
    opt.timeout_seconds = 300;
    process_result r = run_process(command, opt);
    check_valgrind_log(log_path);
    return r;
}
