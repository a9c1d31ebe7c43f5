// The "firmware" command: the operator's go-ahead, the file verified before
// the device is touched, and the loader dialogue of firmware/ run on the
// port, with the operator's last Enter between interrupting the monitor and
// resetting it.
#include "console/firmware_command.h"

#include <cstdio>

#include "common/interrupt.h"
#include "common/operator_file.h"
#include "console/answer.h"
#include "console/connection.h"
#include "console/program.h"
#include "firmware/firmware.h"

namespace {

constexpr int32_t max_com_port = 40;
constexpr int update_minutes = 5;  // promised in the warning

// The last word before the device is reset: from here the operator cannot
// decline, and end of input goes on too. An image too large for the
// promise of the warning gets its own estimate, so that nobody cuts the
// power of a loader that is merely slow.
void wait_for_enter(program& prog, const hex_image& image)
{
    std::fprintf(prog.out,
                 "\n\a\aWARNING! The Tarnwicket Firmware is about to be updated!\n"
                 "This will take less than %d minutes.\n",
                 update_minutes);
    const uint32_t seconds = fw_upload_seconds(image);
    if (seconds > static_cast<uint32_t>(update_minutes) * 60)
        std::fprintf(prog.out, "This image will take about %lu s (%lu minutes) at %ld baud.\n",
                     static_cast<unsigned long>(seconds), static_cast<unsigned long>((seconds + 59) / 60),
                     static_cast<long>(fw_loader_rate));
    std::fprintf(prog.out,
                 "Do NOT interrupt the process once started!\n"
                 "If power is interrupted during this process you may not be able\n"
                 "to communicate with the Tarnwicket due to firmware corruption.\n"
                 "If this happens correct the power problem and restart this entire process.\n\n"
                 "Type the Enter key when you are ready to continue...");
    char answer[sizeof prog.link.port_buffer];
    read_answer(prog.in, prog.out, answer, sizeof answer);
}

// Reads and checks the whole file once, then closes it: what is uploaded is
// the image checked, never a second reading of a file that may have changed
// since (rewritten while the operator confirms) or gives nothing the second
// time (a pipe).
int read_checked_image(FILE* out, const char* file_name, hex_image& image)
{
    FILE* fp = open_operator_file(out, file_name);
    if (fp == nullptr)
        return -2;
    const int total = read_hex_image(out, fp, image);
    std::fclose(fp);
    if (total < 1) {
        // A reading the operator stopped has said so; the file is not at fault.
        if (!interrupt_requested())
            std::fprintf(out, "\a\aError: Firmware file has some kind of error!\n");
        return -4;
    }
    return 0;
}

// Once the reset has reached the device it runs its loader, which waits for
// an upload until the device is powered off; only a complete upload brings
// it back to its monitor.
void warn_left_in_loader(FILE* out)
{
    std::fprintf(out, "\a\aWarning: the Tarnwicket stays in its firmware loader: run firmware again!\n");
}

// Neither the monitor nor the loader answered: the reset went out as noise
// to a device at another rate (the monitor keeps a rate set with baud after
// the connection ends) or to no device at all, so the device is most likely
// where it was.
void warn_never_answered(FILE* out)
{
    std::fprintf(out,
                 "\a\aWarning: the Tarnwicket did not answer at %ld baud: a baud change in this session may "
                 "have left it at another rate!\n"
                 "Connect at that rate, set baud %ld, disconnect and run firmware again.\n",
                 static_cast<long>(fw_monitor_rate), static_cast<long>(fw_monitor_rate));
}

// What became of the device after a failed update whose reset was sent.
void warn_after_reset(FILE* out, bool device_answered)
{
    if (device_answered)
        warn_left_in_loader(out);
    else
        warn_never_answered(out);
}

}  // namespace

int firmware(program& prog, const char* port_name, const char* file_name)
{
    FILE* out = prog.out;
    if (file_name == nullptr) {
        std::fprintf(out, "firmware: Error: param filename is invalid\n");
        return -1;
    }
    // The whole file is checked before the device is touched.
    hex_image image;
    const int checked = read_checked_image(out, file_name, image);
    if (checked != 0)
        return checked;

    serial_port& port = prog.line();
    const firmware_timing& timing = prog.timing.firmware;
    if (port.open(port_name, fw_monitor_rate) != 0) {
        std::fprintf(out, "\a\aError: could not open COM port %s\n", port_name);
        return -5;
    }

    bool reset_sent = false;
    // The device is known to be in its loader after the reset only when its
    // monitor answered the interrupt, or when its loader then greeted.
    bool monitor_answered = false;
    bool loader_answered = false;
    int result = fw_interrupt_monitor(out, port, timing, monitor_answered);
    if (result == 0) {
        wait_for_enter(prog, image);
        result = fw_reset_into_loader(out, port, timing);
        // Only a reset that could not be written leaves the monitor running.
        reset_sent = result != fw_not_written;
    }
    if (result == fw_reopen_failed) {
        warn_after_reset(out, monitor_answered);
        return result;
    }
    if (result == 0)
        result = fw_greet_loader(out, port, timing, loader_answered);
    if (result == 0)
        result = fw_upload_records(out, port, timing, image);

    // Whatever happened, including a port that failed under the dialogue
    // (it has said why), the line is given up.
    port.close();
    std::fprintf(out, "Disconnected\n");
    if (result != 0 && reset_sent)
        warn_after_reset(out, monitor_answered || loader_answered);
    return result;
}

void firmware_command(program& prog, command_line& args)
{
    FILE* out = prog.out;
    if (prog.link.link_state != 0) {
        std::fprintf(out, "\a\aError: already Connected, Disconnect first!\n");
        return;
    }
    const char* port_word = next_word(args, word_separators);
    if (port_word == nullptr) {
        std::fprintf(out, "\a\aError: missing arguments: com_port file_name\n");
        return;
    }
    char port_name[port_name_capacity];
    if (!parse_port_word(out, port_word, max_com_port, port_name))
        return;
    const char* file_name = next_word(args, file_name_separators);
    if (file_name == nullptr) {
        std::fprintf(out, "\a\aError: missing argument: file_name\n");
        return;
    }

    std::fprintf(out, "\a\aWARNING! This will alter the Tarnwicket firmware!\n"
                      "Do you want to continue (n or y)? [n]: ");
    char answer[40];
    if (!read_answer(prog.in, prog.out, answer, sizeof answer)) {
        std::fprintf(out, "\n");
        std::fprintf(out, "Tarnwicket Firmware will NOT be updated!\n");
        return;
    }
    if (answer[0] != 'y' && answer[0] != 'Y') {
        std::fprintf(out, "Tarnwicket Firmware will NOT be updated!\n");
        return;
    }
    if (firmware(prog, port_name, file_name) == 0)
        std::fprintf(out, "\a\aFirmware update succeeded!\n\n"
                          "Don't forget to Configure Operating Parameters, Process Rules\n"
                          "and Download these to the Tarnwicket!\n");
    else
        std::fprintf(out, "Error: Firmware update failed!\n\tTry again!\n");
}
