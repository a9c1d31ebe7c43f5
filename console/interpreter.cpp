#include "console/interpreter.h"

#include <cstring>

#include <sys/stat.h>
#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include "common/env_expand.h"
#include "common/interrupt.h"
#include "common/open_line.h"
#include "common/prefix_match.h"
#include "common/shown_text.h"
#include "console/answer.h"
#include "console/connection.h"
#include "console/download_command.h"
#include "console/file_commands.h"
#include "console/firmware_command.h"
#include "console/line_editor.h"
#include "console/log_filter.h"
#include "console/map_command.h"
#include "console/ports_command.h"
#include "console/station_command.h"
#include "serial/baud.h"

namespace {

constexpr size_t command_word_capacity = 40;  // longer words match no command

// Operators' notes and scripts know the misplaced repeat by this number.
constexpr int repeat_command_number = 33;

const char* const command_prompt = "Command> ";

const char* const long_line_text = "\a\aError: command line longer than 255 characters\n";

const char* const maker_line = "Maintained by the Tarnwicket host utility developers\n";

command_outcome help_command(program& prog, command_line&)
{
    print_command_summary(prog);
    return {};
}

command_outcome exit_command(program& prog, command_line&)
{
    prog.exit_requested = true;
    return {};
}

// A "." that starts the line never reaches the table (the line is replaced
// by the previous one first); one found as a word after blanks lands here.
command_outcome misplaced_repeat_command(program& prog, command_line&)
{
    std::fprintf(prog.out, "\a\aInternal Error: command %d is invalid!\n", repeat_command_number);
    return failure(status_usage, "misplaced repeat");
}

constexpr connection_need no_need = connection_need::none;
constexpr connection_need connected = connection_need::connected;
constexpr connection_need disconnected = connection_need::disconnected;

}  // namespace

command_outcome refuse(FILE* out, int status, const char* reason)
{
    std::fprintf(out, "\a\aError: %s\n", reason);
    return failure(status, reason);
}

// The order is the summary's order and the order rows are tried in.
const command_entry command_table[command_count] = {
    {"help", help_command, no_need, "", true, "", "Displays this summary (alias ?)"},
    {"?", help_command, no_need, "", false, "", "Displays this summary"},
    {".", misplaced_repeat_command, no_need, "", true, "", "Repeats the previous command"},
    {"angles", angles_command, no_need, "", true, "", "Displays the Angles format used for Lat and Lon"},
    {"baud", baud_command, connected, "must be Connected before changing the Baud!", true, "baud",
     "Changes the baud rates on host and Tarnwicket\n\t\t\t\tonce connected. Default [ ]"},
    {"configure", configure_command, no_need, "", true, "file_name", "Reads a Configuration file"},
    {"dconfigure", dconfigure_command, no_need, "", true, "", "Displays the Configuration"},
    {"rules", rules_command, no_need, "", true, "file_name", "Reads a Rules file"},
    {"drules", drules_command, no_need, "", true, "", "Displays the Rules"},
    {"map", map_command, no_need, "", true, "file_name",
     "Writes a map of the Rules (SVG, or GeoJSON\n\t\t\t\tfor a name ending in .geojson)"},
    {"connect", connect_command, disconnected, "already Connected!", true, "port [baud]",
     "Connect to Tarnwicket at optional baud\n\t\t\t\t(8 bits No Parity 1 Stop)\n"
     "\t\t\t\tport: COMn, a device path or rfc2217://HOST:PORT"},
    // Not connected is no refusal here: see the handler.
    {"disconnect", disconnect_command, no_need, "", true, "", "Disconnect from the Tarnwicket"},
    {"ports", ports_command, no_need, "", true, "", "Lists the serial ports found"},
    {"download", download_command, connected, "not Connected!", true, "",
     "Download Configuration and Rules to Tarnwicket"},
    {"firmware", firmware_command, disconnected, "already Connected, Disconnect first!", true,
     "port file_name", "Update Tarnwicket firmware from firmware file"},
    {"serialtest", serialtest_command, connected, "not Connected!", true, "iterations",
     "Serial data test for the specified iterations"},
    {"station", station_command, no_need, "", true, "[port] [diff]",
     "Shows what was sent to a station, or with diff\n\t\t\t\twhat differs from it now"},
    {"exit", exit_command, no_need, "", true, "", "Exits this program (aliases quit, x)"},
    {"quit", exit_command, no_need, "", false, "", "Same as exit"},
    {"x", exit_command, no_need, "", false, "", "Same as exit"},
};

void print_command_summary(const program& prog)
{
    FILE* out = prog.out;
    const uint32_t default_rate = default_connect_rate(prog.station.config);
    std::fprintf(out, "\n\t\tCommand Summary:\n%-10s %-20s %s\n", "Command", "Arguments", "Comments");
    for (const command_entry& row : command_table) {
        if (!row.in_summary)
            continue;
        std::fprintf(out, "%-10s %-20s %s\n", row.name, row.arguments, row.comment);
        // The rates the baud command takes, right under it.
        if (row.handler != &baud_command)
            continue;
        std::fprintf(out, "%-10s Valid Baud Rates:\t", "");
        for (const baud_entry& baud : baud_table)
            if (baud.monitor_rate)
                std::fprintf(out, baud.rate == default_rate ? "[%ld] " : "%ld ", static_cast<long>(baud.rate));
        std::fprintf(out, "\n\n");
    }
}

namespace {

// The row the word selects, or nullptr after printing why there is none
// (`outcome` says it too).
const command_entry* match_command(program& prog, const char* word, command_outcome& outcome)
{
    FILE* out = prog.out;
    prefix_match<command_entry> match{match_outcome::none, nullptr};
    if (std::strlen(word) < command_word_capacity)
        match = match_prefix(word, command_table, &command_entry::name);
    switch (match.outcome) {
    case match_outcome::ambiguous:
        std::fprintf(out, "\a\aError: ambiguous command: %s\n", shown_text(word).c_str());
        outcome = failure(status_usage, "ambiguous command");
        break;
    case match_outcome::none:
        std::fprintf(out, "\a\aError: unknown command: %s\n", shown_text(word).c_str());
        outcome = failure(status_usage, "unknown command");
        break;
    case match_outcome::unique:
        break;
    }
    return match.row;
}

// The row's connection column, checked before its handler runs.
command_outcome run_row(program& prog, const command_entry& row, command_line& args)
{
    const bool connected_now = prog.device.connected();
    switch (row.needs) {
    case connection_need::none:
        break;
    case connection_need::connected:
        if (!connected_now) {
            std::fprintf(prog.out, "\a\aError: %s\n", row.refusal);
            return failure(status_device, "not connected");
        }
        break;
    case connection_need::disconnected:
        if (connected_now) {
            std::fprintf(prog.out, "\a\aError: %s\n", row.refusal);
            return failure(status_usage, "already connected");
        }
        break;
    }
    return row.handler(prog, args);
}

}  // namespace

namespace {

bool is_terminal(FILE* in)
{
#ifdef _WIN32
    const int fd = _fileno(in);
    return fd >= 0 && _isatty(fd) != 0;
#else
    const int fd = fileno(in);
    return fd >= 0 && isatty(fd) != 0;
#endif
}

// How the session ends, whichever way: the port is closed, which lets what
// was written leave the line and gives the device its settings back.
int end_session(program& prog, int status)
{
    prog.device.close();
    remind_moved_rate(prog);
    return status;
}

// The status the session ends with once an interruption reached the prompt,
// or -1 to go on with a fresh prompt: an operator at a terminal gets the
// prompt back; a script (input that is not a terminal) ends with status
// 130, and an ending signal (SIGTERM, SIGHUP, SIGQUIT, ...) ends the program
// whatever the input.
int status_after_interrupt(bool terminal)
{
    const int ending = ending_signal();
    if (ending != 0)
        return 128 + ending;
    if (!terminal)
        return interrupted_status;
    clear_interrupt();
    return -1;
}

void print_banner(program& prog)
{
    FILE* out = prog.out;
    line_ended(out);  // nothing of an earlier session on a stream at this address
    std::fprintf(out, "Tarnwicket PC Host V-Hold Utility %s\n", version_string);
    std::fputs(maker_line, out);
    reset_station_config(prog.station);
}

// Runs one line as typed at the prompt (not empty): "." first repeats the
// previous line, which is kept in `previous_line` (capacity bytes). Returns
// how the command ended.
command_outcome run_line(program& prog, char* line_buffer, char* previous_line)
{
    constexpr size_t capacity = command_line::capacity;
    if (line_buffer[0] == '.')
        copy_bounded(line_buffer, capacity, previous_line);
    else
        copy_bounded(previous_line, capacity, line_buffer);
    command_line cl;
    set_command_line(cl, line_buffer);
    const char* word = next_word(cl, word_separators);
    if (word == nullptr)
        return {};
    command_outcome outcome;
    const command_entry* row = match_command(prog, word, outcome);
    return row != nullptr ? run_row(prog, *row, cl) : outcome;
}

}  // namespace

int run_console(program& prog)
{
    FILE* out = prog.out;
    print_banner(prog);
    print_command_summary(prog);
    std::fprintf(out, "\n");

    const bool terminal = is_terminal(prog.in);
    const bool editing = terminal && start_line_editing(prog.in, out, stderr);
    char line_buffer[command_line::capacity];
    char previous_line[command_line::capacity] = "";
    while (!prog.exit_requested) {
        console_read got = console_read::end;
        if (editing) {
            got = edit_line(command_prompt, line_buffer, sizeof line_buffer, true);
        } else {
            std::fputs(command_prompt, out);
            got = read_line(prog.in, line_buffer, sizeof line_buffer, wait_for_input);
        }
        // Ctrl-C at the prompt discards the line being typed (the terminal,
        // or the line editor, has already dropped what was typed of it).
        if (interrupt_arrives(got == console_read::end ? 100 : 0)) {
            std::clearerr(prog.in);
            std::fprintf(out, "\n");
            const int status = status_after_interrupt(terminal);
            if (status >= 0)
                return end_session(prog, status);
            continue;
        }
        if (got == console_read::end) {
            std::fprintf(out, "\n");
            return end_session(prog, 1);
        }
        // Nothing of an over-long line runs: a cut one would run its first
        // 255 characters and then the rest as a command of its own.
        if (got == console_read::too_long) {
            std::fputs(long_line_text, out);
            continue;
        }
        // A line that is only its line end changes nothing, not even the
        // line that "." repeats.
        if (line_buffer[0] == '\0')
            continue;
        if (editing)
            remember_line(line_buffer);
        run_line(prog, line_buffer, previous_line);
        if (interrupt_requested()) {
            // Whatever the command was doing has stopped and said so; one
            // that was between waits says it here.
            report_interrupt(out);
            std::clearerr(prog.in);
            const int status = status_after_interrupt(terminal);
            if (status >= 0)
                return end_session(prog, status);
        }
    }
    return end_session(prog, 0);
}

namespace {

enum class script_read { line, end, too_long, nul };

// Where the reading of a script stands between its lines.
struct script_reader {
    FILE* in;
    bool at_start = true;        // nothing read yet: a byte order mark may come
    bool after_return = false;   // the last line ended with CR: an LF next is its end too
};

const char byte_order_mark[] = "\xEF\xBB\xBF";
constexpr size_t byte_order_mark_length = sizeof byte_order_mark - 1;

// One line of a script. LF, CR and CR LF each end a line, whichever editor
// wrote the file; a UTF-8 byte order mark before the first line is no part
// of it. A NUL byte refuses the line: it would cut the command short
// without a word. The whole line is read whatever it held, and nothing past
// its end (a FIFO's next line may not be written yet).
script_read read_script_line(script_reader& reader, char* buf, size_t capacity)
{
    size_t length = 0;
    bool any = false;
    bool nul = false;
    // The mark is read into the line like any bytes, then dropped whole.
    bool mark_possible = reader.at_start && capacity > byte_order_mark_length;
    int c = EOF;
    while (wait_for_input(reader.in) && (c = std::getc(reader.in)) != EOF) {
        const bool skipped = reader.after_return && c == '\n';
        reader.after_return = false;
        if (skipped)
            continue;
        any = true;
        if (c == '\n')
            break;
        if (c == '\r') {
            reader.after_return = true;
            break;
        }
        if (c == '\0')
            nul = true;
        if (length + 1 < capacity)
            buf[length] = static_cast<char>(c);
        length++;
        if (mark_possible && length == byte_order_mark_length) {
            mark_possible = false;
            if (std::memcmp(buf, byte_order_mark, byte_order_mark_length) == 0)
                length = 0;
        }
    }
    reader.at_start = false;
    if (!any)
        return script_read::end;
    if (length > capacity - 1) {
        buf[0] = '\0';
        return script_read::too_long;
    }
    buf[length] = '\0';
    return nul ? script_read::nul : script_read::line;
}

// Nothing to run: blank, or a comment.
bool does_nothing(const char* line)
{
    while (*line == ' ' || *line == '\t')
        line++;
    return *line == '\0' || *line == '#';
}

const char* const nul_line_text = "\a\aError: NUL character in command line\n";

// Replaces the ${NAME}s of the batch line in `line` (capacity bytes). A
// reference that cannot be replaced (checked ahead for -c and a regular
// file; here for a script read as it comes) is shown with the line as
// written, and its reason kept in `problem` for the failure's line.
command_outcome expand_line(FILE* out, char* line, std::string& problem)
{
    const env_expansion e = expand_environment(line);
    if (!e.ok) {
        std::fprintf(out, "%s%s\n", command_prompt, shown_text(line).c_str());
        problem = shown_text(e.problem.c_str());
        std::fprintf(out, "\a\aError: %s\n", problem.c_str());
        return failure(status_usage, problem.c_str());
    }
    if (e.text.size() > command_line::capacity - 1) {
        std::fprintf(out, "%s%s\n", command_prompt, shown_text(line).c_str());
        std::fputs(long_line_text, out);
        return failure(status_usage, "command line longer than 255 characters");
    }
    copy_bounded(line, command_line::capacity, e.text.c_str());
    return {};
}

}  // namespace

namespace {

// Names the command at `where` that failed on standard error, after
// everything printed before it has been written: where both go to one
// file, the line follows the command's own messages.
void say_failed(FILE* out, const std::string& where, int status, const char* reason)
{
    settle_log_filter(out);
    std::fprintf(stderr, "tarnwicket: %s failed (status %d): %s\n", where.c_str(), status, reason);
}

// Says on standard error that the command at `where` cannot run as
// written; the status of such a run.
int report_unexpanded(const std::string& where, const env_expansion& e)
{
    std::fprintf(stderr, "tarnwicket: %s failed (status %d): %s\n", where.c_str(), status_usage,
                 shown_text(e.problem.c_str()).c_str());
    return status_usage;
}

// Whether the script can be read twice: a regular file, which is then
// checked whole before anything runs. Standard input, a pipe or a FIFO is
// read once, as it comes, each line checked before it runs.
bool script_rereadable(FILE* script)
{
#ifdef _WIN32
    struct _stat st;
    return _fstat(_fileno(script), &st) == 0 && (st.st_mode & _S_IFMT) == _S_IFREG;
#else
    struct stat st;
    return fstat(fileno(script), &st) == 0 && S_ISREG(st.st_mode);
#endif
}

// The ${NAME}s of every -c command, or of every line of a script that is a
// regular file (which is then read again from its start): status_ok, or
// status_usage after naming each command that refers to a variable not
// set, before anything is printed or sent.
int check_ahead(const batch_run& run)
{
    int status = status_ok;
    for (size_t i = 0; i < run.commands.size(); i++) {
        const env_expansion e = expand_environment(run.commands[i]);
        if (!e.ok)
            status = report_unexpanded("-c " + std::to_string(i + 1), e);
    }
    if (!run.commands.empty() || run.script == nullptr || !script_rereadable(run.script))
        return status;
    script_reader reader{run.script};
    char line[command_line::capacity];
    unsigned long line_number = 0;
    for (script_read got; (got = read_script_line(reader, line, sizeof line)) != script_read::end;) {
        ++line_number;
        if (got != script_read::line || does_nothing(line))
            continue;
        const env_expansion e = expand_environment(line);
        if (!e.ok)
            status = report_unexpanded(run.script_name + " line " + std::to_string(line_number), e);
    }
    std::clearerr(run.script);
    if (std::fseek(run.script, 0, SEEK_SET) != 0)
        status = status_usage;  // a regular file that cannot be read again is not run half
    return status;
}

}  // namespace

int run_batch(program& prog, const batch_run& run)
{
    FILE* out = prog.out;
    const int checked = check_ahead(run);
    if (checked != status_ok)
        return end_session(prog, checked);
    print_banner(prog);
    int status = status_ok;
    char line_buffer[command_line::capacity];
    char previous_line[command_line::capacity] = "";
    size_t next_command = 0;
    unsigned long line_number = 0;
    std::string where;
    std::string problem;  // the reason of a line whose ${NAME} could not be replaced
    script_reader reader{run.script};
    while (!prog.exit_requested) {
        script_read got = script_read::end;
        if (!run.commands.empty()) {
            if (next_command == run.commands.size())
                break;
            const std::string& command = run.commands[next_command++];
            where = "-c " + std::to_string(next_command);
            got = command.size() > command_line::capacity - 1 ? script_read::too_long : script_read::line;
            copy_bounded(line_buffer, sizeof line_buffer, got == script_read::line ? command.c_str() : "");
        } else {
            got = read_script_line(reader, line_buffer, sizeof line_buffer);
            where = run.script_name + " line " + std::to_string(++line_number);
        }
        if (interrupt_arrives(got == script_read::end ? 100 : 0))
            break;
        if (got == script_read::end)
            break;
        command_outcome outcome;
        switch (got) {
        case script_read::too_long:
            std::fprintf(out, "%s\n", command_prompt);
            std::fputs(long_line_text, out);
            outcome = failure(status_usage, "command line longer than 255 characters");
            break;
        case script_read::nul:
            std::fprintf(out, "%s\n", command_prompt);
            std::fputs(nul_line_text, out);
            outcome = failure(status_usage, "NUL character in command line");
            break;
        case script_read::end:  // ended the loop above
        case script_read::line:
            if (does_nothing(line_buffer))
                continue;
            outcome = expand_line(out, line_buffer, problem);
            if (!outcome.ok())
                break;
            // As the error lines quote it: an escape sequence in a script
            // must not drive the terminal that shows the run.
            std::fprintf(out, "%s%s\n", command_prompt, shown_text(line_buffer).c_str());
            outcome = run_line(prog, line_buffer, previous_line);
            break;
        }
        if (interrupt_requested()) {
            report_interrupt(out);
            break;
        }
        if (outcome.ok())
            continue;
        say_failed(out, where, outcome.status, outcome.reason);
        if (status == status_ok)
            status = outcome.status;
        if (!run.keep_going)
            break;
    }
    // An interruption ends the run whatever --keep-going says (the operator
    // asked to stop), and is told as any failure is, so that a log filter
    // for failed commands sees it too.
    if (interrupt_requested()) {
        const int stopped = status_after_interrupt(false);
        say_failed(out, where, stopped, interruption_reason());
        return end_session(prog, stopped);
    }
    return end_session(prog, status);
}
