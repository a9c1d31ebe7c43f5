// The "download" command: the operator's confirmations, the transfer, and the
// end of the connection once the device has left its monitor.
#include <cstdio>

#include "console/answer.h"
#include "console/connection.h"
#include "console/program.h"
#include "download/download.h"

namespace {

constexpr size_t answer_capacity = 256;  // one console line, at most 255 characters

// Reads the operator's answer to a confirmation prompt already printed.
// Only an answer beginning with y or Y goes on.
bool confirmed(FILE* out, FILE* in)
{
    char answer[answer_capacity];
    if (!read_answer(in, out, answer, sizeof answer)) {
        std::fprintf(out, "\n");
        std::fprintf(out, "\a\aDownload Aborted!\n");
        return false;
    }
    if (answer[0] == 'y' || answer[0] == 'Y')
        return true;
    std::fprintf(out, "\a\aDownload Aborted!\n");
    return false;
}

}  // namespace

void download_command(program& prog, command_line&)
{
    FILE* out = prog.out;
    if (prog.link.link_state == 0) {
        std::fprintf(out, "\a\aError: not Connected!\n");
        return;
    }
    if (prog.station.last_compile_failed) {
        std::fprintf(out, "\a\aWarning: the last Configuration file failed to compile!\n"
                          "Do you want to download the Configuration as dconfigure shows it? (yes|no) [no]: ");
        if (!confirmed(out, prog.in))
            return;
    } else if (!prog.station.config_processed) {
        std::fprintf(out, "\a\aWarning: Configuration file has not yet been processed!\n"
                          "Do you want to use the Default Configuration? (yes|no) [no]: ");
        if (!confirmed(out, prog.in))
            return;
    }
    if (!prog.rules.rules_processed) {
        std::fprintf(out, "\n\a\aWarning: Rules file has not yet been processed!\n"
                          "Do you  want to use the Implicit Rule only without specific rules?\n"
                          "(yes|no) [no]: ");
        if (!confirmed(out, prog.in))
            return;
    }
    serial_port& port = prog.line();
    static const char command[] = "download\n";
    const int written = port.write(command, static_cast<int>(sizeof command - 1));
    if (written == port_interrupted) {
        report_disconnected(prog);
        return;
    }
    if (written <= 0) {
        // The port that refused the command is of no further use: the
        // operator connects again rather than being told "already Connected".
        std::fprintf(out, "\a\aError: wrote Download command, got error on port %s\n", port.name());
        report_disconnected(prog);
        return;
    }
    const int r = dwn_transfer(out, port, prog.timing.download, prog.station.config, prog.rules);
    // A lost port has said why; any other failure is summed up here.
    if (r != 0 && r != dwn_port_lost)
        std::fprintf(out, "\a\aError: Download failed: %d\n", r);
    // The device has left its monitor for the receiver; whatever happened,
    // the operator connects again before talking to it.
    report_disconnected(prog);
}
