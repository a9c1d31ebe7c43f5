#include "console/interpreter.h"

#include <cstring>

#include "angles/angles.h"
#include "common/text.h"
#include "config/config.h"
#include "console/connection.h"
#include "console/download_command.h"
#include "console/firmware_command.h"
#include "rules/rules.h"

namespace {

enum command_code : int32_t {
    cmd_download = 0,
    cmd_firmware = 1,
    cmd_baud = 5,
    cmd_exit = 8,
    cmd_help = 22,
    cmd_dconfigure = 23,
    cmd_drules = 24,
    cmd_angles = 26,
    cmd_configure = 28,
    cmd_rules = 29,
    cmd_connect = 30,
    cmd_disconnect = 31,
    cmd_repeat = 33,
    cmd_serialtest = 42,
};

constexpr size_t command_word_capacity = 40;  // longer words match no command

const char* const maker_line = "Maintained by the Tarnwicket host utility developers\n";

}  // namespace

const command_entry command_table[command_count] = {
    {1, cmd_help, "help", "", "Displays this summary (alias ?)"},
    {0, cmd_help, "?", "", "Displays this summary"},
    {1, cmd_repeat, ".", "", "Repeats the previous command"},
    {1, cmd_angles, "angles", "", "Displays the Angles format used for Lat and Lon"},
    {1, cmd_baud, "baud", "baud",
     "Changes the baud rates on host and Tarnwicket\n\t\t\t\tonce connected. Default [ ]"},
    {1, cmd_configure, "configure", "file_name", "Reads a Configuration file"},
    {1, cmd_dconfigure, "dconfigure", "", "Displays the Configuration"},
    {1, cmd_rules, "rules", "file_name", "Reads a Rules file"},
    {1, cmd_drules, "drules", "", "Displays the Rules"},
    {1, cmd_connect, "connect", "com_port [baud]",
     "Connect to Tarnwicket at optional baud\n\t\t\t\t(8 bits No Parity 1 Stop)"},
    {1, cmd_disconnect, "disconnect", "", "Disconnect from the Tarnwicket"},
    {1, cmd_download, "download", "", "Download Configuration and Rules to Tarnwicket"},
    {1, cmd_firmware, "firmware", "com_port file_name",
     "Update Tarnwicket firmware from firmware file"},
    {1, cmd_serialtest, "serialtest", "iterations", "Serial data test for the specified iterations"},
    {1, cmd_exit, "exit", "", "Exits this program (aliases quit, x)"},
    {0, cmd_exit, "quit", "", "Same as exit"},
    {0, cmd_exit, "x", "", "Same as exit"},
};

const int32_t valid_baud_rates[valid_baud_count] = {4800, 9600, 19200, 38400, 57600};

bool is_valid_baud_rate(int32_t rate)
{
    for (int32_t r : valid_baud_rates)
        if (r == rate)
            return true;
    return false;
}

void print_command_summary(const program& prog)
{
    FILE* out = prog.out;
    const uint32_t default_rate = default_connect_rate(prog.station.config);
    std::fprintf(out, "\n\t\tCommand Summary:\n%-10s %-20s %s\n", "Command", "Arguments", "Comments");
    for (const command_entry& row : command_table) {
        if (row.in_summary == 0)
            continue;
        std::fprintf(out, "%-10s %-20s %s\n", row.name, row.arguments, row.comment);
        if (row.code != cmd_baud)
            continue;
        std::fprintf(out, "%-10s Valid Baud Rates:\t", "");
        for (int32_t rate : valid_baud_rates)
            std::fprintf(out, static_cast<uint32_t>(rate) == default_rate ? "[%ld] " : "%ld ",
                         static_cast<long>(rate));
        std::fprintf(out, "\n\n");
    }
}

namespace {

// The row the word selects, or nullptr after printing why there is none.
const command_entry* match_command(FILE* out, const char* word)
{
    const size_t n = std::strlen(word);
    const command_entry* found = nullptr;
    if (n < command_word_capacity) {
        for (const command_entry& row : command_table) {
            if (n > std::strlen(row.name) || !equal_ignore_case(word, row.name, n))
                continue;
            if (found != nullptr) {
                std::fprintf(out, "\a\aError: ambiguous command: %s\n", word);
                return nullptr;
            }
            found = &row;
        }
    }
    if (found == nullptr)
        std::fprintf(out, "\a\aError: unknown command: %s\n", word);
    return found;
}

// Runs one command; returns false when the program is to end.
bool dispatch(program& prog, const command_entry& row, command_line& args)
{
    FILE* out = prog.out;
    switch (row.code) {
    case cmd_download:
        download_command(prog, args);
        break;
    case cmd_firmware:
        firmware_command(prog, args);
        break;
    case cmd_baud:
        baud_command(prog, args);
        break;
    case cmd_exit:
        return false;
    case cmd_help:
        print_command_summary(prog);
        break;
    case cmd_dconfigure:
        dconfigure_command(out, prog.station);
        break;
    case cmd_drules:
        drules_command(out, prog.rules, prog.station.config);
        break;
    case cmd_angles:
        angles_command(out);
        break;
    case cmd_configure:
        configure_command(out, args, prog.station);
        break;
    case cmd_rules:
        rules_command(out, args, prog.rules, prog.station.config);
        break;
    case cmd_connect:
        connect_command(prog, args);
        break;
    case cmd_disconnect:
        disconnect_command(prog, args);
        break;
    case cmd_serialtest:
        serialtest_command(prog, args);
        break;
    default:
        std::fprintf(out, "\a\aInternal Error: command %d is invalid!\n", static_cast<int>(row.code));
        break;
    }
    return true;
}

}  // namespace

int run_console(program& prog)
{
    FILE* out = prog.out;
    prog.port.out = out;
    std::fprintf(out, "Tarnwicket PC Host V-Hold Utility %s\n", version_string);
    std::fputs(maker_line, out);
    reset_station_config(prog.station);
    print_command_summary(prog);
    std::fprintf(out, "\n");

    char line_buffer[256];
    char previous_line[256] = "";
    command_line cl;
    for (;;) {
        std::fprintf(out, "Command> ");
        if (!read_line(prog.in, line_buffer, sizeof line_buffer)) {
            std::fprintf(out, "\n");
            return 1;
        }
        // A line that is only its line end changes nothing, not even the
        // line that "." repeats.
        strip_line_end(line_buffer);
        if (line_buffer[0] == '\0')
            continue;
        if (line_buffer[0] == '.')
            copy_bounded(line_buffer, sizeof line_buffer, previous_line);
        else
            copy_bounded(previous_line, sizeof previous_line, line_buffer);

        set_command_line(cl, line_buffer);
        const char* word = next_word(cl, word_separators);
        if (word == nullptr)
            continue;
        const command_entry* row = match_command(out, word);
        if (row != nullptr && !dispatch(prog, *row, cl))
            return 0;
    }
}
