#include "console/interpreter.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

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
constexpr bool first = true;   // a command of the first table
constexpr bool later = false;  // one added since

}  // namespace

command_outcome refuse(FILE* out, int status, const char* reason)
{
    std::fprintf(out, "\a\aError: %s\n", reason);
    return failure(status, reason);
}

// The order is the summary's order and the order rows are tried in.
const command_entry command_table[command_count] = {
    {"help", help_command, no_need, "", true, "", "Displays this summary (alias ?)", "", first},
    {"?", help_command, no_need, "", false, "", "Displays this summary", "", first},
    {".", misplaced_repeat_command, no_need, "", true, "", "Repeats the previous command", "", first},
    {"angles", angles_command, no_need, "", true, "", "Displays the Angles format used for Lat and Lon", "", first},
    {"baud", baud_command, connected, "must be Connected before changing the Baud!", true, "baud",
     "Changes the baud rates on host and Tarnwicket\n\t\t\t\tonce connected. Default [ ]", "w", first},
    {"configure", configure_command, no_need, "", true, "file_name", "Reads a Configuration file", "f", first},
    {"dconfigure", dconfigure_command, no_need, "", true, "", "Displays the Configuration", "", first},
    {"rules", rules_command, no_need, "", true, "file_name", "Reads a Rules file", "f", first},
    {"drules", drules_command, no_need, "", true, "", "Displays the Rules", "", first},
    {"map", map_command, no_need, "", true, "file_name",
     "Writes a map of the Rules (SVG, or GeoJSON\n\t\t\t\tfor a name ending in .geojson)", "f", later},
    {"connect", connect_command, disconnected, "already Connected!", true, "port [baud|auto]",
     "Connect to Tarnwicket at optional baud\n\t\t\t\t(8 bits No Parity 1 Stop)\n"
     "\t\t\t\tport: COMn, a device path, rfc2217://HOST:PORT\n"
     "\t\t\t\tor tcp://HOST:PORT; auto tries every baud",
     "pw", first},
    // Not connected is no refusal here: see the handler.
    {"disconnect", disconnect_command, no_need, "", true, "", "Disconnect from the Tarnwicket", "", first},
    {"ports", ports_command, no_need, "", true, "", "Lists the serial ports found", "", later},
    {"download", download_command, connected, "not Connected!", true, "",
     "Download Configuration and Rules to Tarnwicket", "", first},
    {"firmware", firmware_command, disconnected, "already Connected, Disconnect first!", true,
     "port file_name", "Update Tarnwicket firmware from firmware file", "pf", first},
    {"serialtest", serialtest_command, connected, "not Connected!", true, "iterations",
     "Serial data test for the specified iterations", "w", first},
    {"station", station_command, no_need, "", true, "[port] [diff]",
     "Shows what was sent to a station, or with diff\n\t\t\t\twhat differs from it now", "pw", later},
    {"exit", exit_command, no_need, "", true, "", "Exits this program (aliases quit, x)", "", first},
    {"quit", exit_command, no_need, "", false, "", "Same as exit", "", first},
    {"x", exit_command, no_need, "", false, "", "Same as exit", "", first},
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

// The rows of one origin that `word` begins, as match_prefix finds them.
prefix_match<command_entry> match_rows(const char* word, bool first_table)
{
    const size_t length = std::strlen(word);
    prefix_match<command_entry> found{match_outcome::none, nullptr};
    for (const command_entry& row : command_table) {
        if (row.first_table != first_table || !begins_name(word, length, row.name))
            continue;
        if (found.row != nullptr)
            return {match_outcome::ambiguous, nullptr};
        found = {match_outcome::unique, &row};
    }
    return found;
}

}  // namespace

prefix_match<command_entry> find_command(const char* word)
{
    if (std::strlen(word) >= command_word_capacity)
        return {match_outcome::none, nullptr};
    const prefix_match<command_entry> of_first = match_rows(word, true);
    return of_first.outcome != match_outcome::none ? of_first : match_rows(word, false);
}

const char* unexpected_word(const command_entry& row, const command_line& args, command_line& scratch)
{
    // The words are split on a copy, as the handler will split them: next
    // word writes the end of each word into the line.
    scratch = args;
    for (const char* kind = row.takes; *kind != '\0'; kind++) {
        switch (*kind) {
        case 'p': {
            bool bad_quote = false;
            next_quotable_word(scratch, word_separators, bad_quote);
            if (bad_quote)
                return nullptr;  // the handler says what is wrong with the quote
            break;
        }
        case 'f':
            next_word(scratch, file_name_separators);
            break;
        default:
            next_word(scratch, word_separators);
            break;
        }
    }
    return next_word(scratch, word_separators);
}

namespace {

// The reason a failure names on standard error for a word refused by
// run_row: outcomes carry their reason by pointer, and one command runs at a
// time.
std::string unexpected_reason;

// The row the word selects, or nullptr after printing why there is none
// (`outcome` says it too).
const command_entry* match_command(program& prog, const char* word, command_outcome& outcome)
{
    FILE* out = prog.out;
    const prefix_match<command_entry> match = find_command(word);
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
// A word beyond the command's arguments refuses the line before anything
// else, whatever the connection: the line is wrong as written.
command_outcome run_row(program& prog, const command_entry& row, command_line& args)
{
    command_line scratch;
    if (const char* extra = unexpected_word(row, args, scratch)) {
        unexpected_reason = "unexpected argument: " + shown_text(extra);
        return refuse(prog.out, status_usage, unexpected_reason.c_str());
    }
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

// Where the reading of a script stands between its lines. The script is
// read from its descriptor in blocks, as much as is there at each read, and
// its lines are cut from the block here: one read (and one wait) a byte
// would make a long line cost seconds. A read never waits for more than
// what is there, so a FIFO's line runs as soon as it has arrived.
struct script_reader {
    static constexpr size_t block_size = 64 * 1024;

    explicit script_reader(FILE* script) : in(script), block(block_size) {}

    FILE* in;
    bool at_start = true;       // nothing read yet: a byte order mark may come
    bool after_return = false;  // the last line ended with CR: an LF next is its end too
    bool skip_rest = false;     // the last line was refused before its end: the rest is no line
    std::vector<char> block;
    size_t next = 0;  // the next byte of the block to hand out
    size_t end = 0;   // how much of the block holds bytes read
    bool ended = false;  // the end of the script (or a failed read) was met
};

// The next byte of the script, or EOF at its end or once the operator has
// interrupted the wait for it.
int next_script_byte(script_reader& reader)
{
    if (reader.next < reader.end)
        return static_cast<unsigned char>(reader.block[reader.next++]);
    if (reader.ended || !wait_for_input(reader.in))
        return EOF;
#ifdef _WIN32
    const int got = _read(_fileno(reader.in), reader.block.data(), static_cast<unsigned>(reader.block.size()));
#else
    ssize_t got = 0;
    while ((got = read(fileno(reader.in), reader.block.data(), reader.block.size())) < 0 && errno == EINTR &&
           !interrupt_requested()) {
    }
#endif
    if (got <= 0) {
        reader.ended = true;
        return EOF;
    }
    reader.next = 0;
    reader.end = static_cast<size_t>(got);
    return static_cast<unsigned char>(reader.block[reader.next++]);
}

const char byte_order_mark[] = "\xEF\xBB\xBF";
constexpr size_t byte_order_mark_length = sizeof byte_order_mark - 1;

// One line of a script. LF, CR and CR LF each end a line, whichever editor
// wrote the file; a UTF-8 byte order mark before the first line is no part
// of it. A NUL byte refuses the line: it would cut the command short
// without a word. A line longer than the buffer holds is refused as soon as
// its first byte too many is in, and the rest of it is passed over by the
// next call, never held: a line of megabytes, or a script that never ends
// its line, costs no more than its reading.
script_read read_script_line(script_reader& reader, char* buf, size_t capacity)
{
    int c = EOF;
    if (reader.skip_rest) {
        while ((c = next_script_byte(reader)) != EOF && c != '\n' && c != '\r') {
        }
        if (c == EOF)
            return script_read::end;
        reader.skip_rest = false;
        reader.after_return = c == '\r';
    }
    size_t length = 0;
    bool any = false;
    bool nul = false;
    // The mark is read into the line like any bytes, then dropped whole.
    bool mark_possible = reader.at_start && capacity > byte_order_mark_length;
    reader.at_start = false;
    while ((c = next_script_byte(reader)) != EOF) {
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
        if (length + 1 >= capacity) {
            reader.skip_rest = true;
            buf[0] = '\0';
            return script_read::too_long;
        }
        buf[length++] = static_cast<char>(c);
        if (mark_possible && length == byte_order_mark_length) {
            mark_possible = false;
            if (std::memcmp(buf, byte_order_mark, byte_order_mark_length) == 0)
                length = 0;
        }
    }
    if (!any)
        return script_read::end;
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
const char* const long_line_reason = "command line longer than 255 characters";
const char* const nul_line_reason = "NUL character in command line";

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
        return failure(status_usage, long_line_reason);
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

// Why the batch line `line` (not blank, no comment) cannot run as written,
// or "" when it can as far as can be told before the run: too long, before
// or after its ${NAME}s are replaced, a variable that cannot be replaced, a
// word beyond its command's arguments. What only the run can tell (an
// unknown or ambiguous command word, a file, the device) is left to it; a
// line that starts with "." repeats one checked already.
std::string line_refusal(const std::string& line)
{
    if (line.size() > command_line::capacity - 1)
        return long_line_reason;
    const env_expansion e = expand_environment(line);
    if (!e.ok)
        return shown_text(e.problem.c_str());
    if (e.text.size() > command_line::capacity - 1)
        return long_line_reason;
    if (e.text[0] == '.')
        return "";
    command_line cl;
    set_command_line(cl, e.text.c_str());
    const char* word = next_word(cl, word_separators);
    if (word == nullptr)
        return "";
    const prefix_match<command_entry> match = find_command(word);
    if (match.outcome != match_outcome::unique)
        return "";
    command_line scratch;
    const char* extra = unexpected_word(*match.row, cl, scratch);
    return extra != nullptr ? "unexpected argument: " + shown_text(extra) : "";
}

// Says on standard error that the command at `where` cannot run as written;
// the status of such a run.
int report_refused(const std::string& where, const std::string& reason)
{
    std::fprintf(stderr, "tarnwicket: %s failed (status %d): %s\n", where.c_str(), status_usage, reason.c_str());
    return status_usage;
}

// Every -c command, or every line of a script that is a regular file (which
// is then read again from its start), checked as line_refusal does:
// status_ok, or status_usage after naming each line that cannot run, before
// anything is printed or sent. Nothing is sent unless every line is known
// whole: a line found too long after the download went out would leave the
// station half done.
int check_ahead(const batch_run& run)
{
    int status = status_ok;
    for (size_t i = 0; i < run.commands.size(); i++) {
        if (does_nothing(run.commands[i].c_str()))
            continue;
        const std::string refused = line_refusal(run.commands[i]);
        if (!refused.empty())
            status = report_refused("-c " + std::to_string(i + 1), refused);
    }
    if (!run.commands.empty() || run.script == nullptr || !script_rereadable(run.script))
        return status;
    script_reader reader{run.script};
    char line[command_line::capacity];
    unsigned long line_number = 0;
    for (script_read got; (got = read_script_line(reader, line, sizeof line)) != script_read::end;) {
        ++line_number;
        const std::string where = run.script_name + " line " + std::to_string(line_number);
        if (got == script_read::too_long)
            status = report_refused(where, long_line_reason);
        else if (got == script_read::nul)
            status = report_refused(where, nul_line_reason);
        else if (!does_nothing(line)) {
            const std::string refused = line_refusal(line);
            if (!refused.empty())
                status = report_refused(where, refused);
        }
    }
    if (interrupt_requested())
        return status;  // the run says so
    // A regular file that cannot be read again is not run half.
#ifdef _WIN32
    if (_lseek(_fileno(run.script), 0, SEEK_SET) != 0)
        status = status_usage;
#else
    if (lseek(fileno(run.script), 0, SEEK_SET) != 0)
        status = status_usage;
#endif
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
            outcome = failure(status_usage, long_line_reason);
            break;
        case script_read::nul:
            std::fprintf(out, "%s\n", command_prompt);
            std::fputs(nul_line_text, out);
            outcome = failure(status_usage, nul_line_reason);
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
