#include "console/interpreter.h"

#include <cstring>
#include <string>
#include <vector>

#include "common/interrupt.h"
#include "common/open_line.h"
#include "common/prefix_match.h"
#include "common/shown_text.h"
#include "console/answer.h"
#include "console/connection.h"
#include "console/download_command.h"
#include "console/file_commands.h"
#include "console/firmware_command.h"
#include "console/input_file.h"
#include "console/line_editor.h"
#include "console/map_command.h"
#include "console/ports_command.h"
#include "console/station_command.h"
#include "serial/baud.h"

namespace {

constexpr size_t command_word_capacity = 40;  // longer words match no command

// Operators' notes and scripts know the misplaced repeat by this number.
constexpr int repeat_command_number = 33;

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

const char command_prompt[] = "Command> ";

const char long_line_text[] = "\a\aError: command line longer than 255 characters\n";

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

// What the line editor completes: every command word in the table's
// order, and the file name among a command's words, as its row takes them.
int file_word_of(const char* command)
{
    const prefix_match<command_entry> match = find_command(command);
    if (match.outcome != match_outcome::unique)
        return 0;
    const char* file = std::strchr(match.row->takes, 'f');
    return file != nullptr ? static_cast<int>(file - match.row->takes) + 1 : 0;
}

command_words completion_words()
{
    command_words w;
    for (const command_entry& row : command_table)
        w.words.push_back(row.name);
    w.file_word = file_word_of;
    return w;
}


}  // namespace

int end_session(program& prog, int status)
{
    prog.device.close();
    remind_moved_rate(prog);
    return status;
}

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

int run_console(program& prog)
{
    FILE* out = prog.out;
    print_banner(prog);
    print_command_summary(prog);
    std::fprintf(out, "\n");

    const bool terminal = is_terminal(prog.in);
    const bool editing = terminal && start_line_editing(prog.in, out, stderr, completion_words());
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
