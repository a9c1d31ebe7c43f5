// The "firmware" command: the operator's go-ahead, the file verified before
// the device is touched, and the loader dialogue of firmware/ run on the
// port, with the operator's last Enter between interrupting the monitor and
// resetting it.
#include "console/firmware_command.h"

#include <cstdio>
#include <ctime>

#include "common/interrupt.h"
#include "common/open_line.h"
#include "console/answer.h"
#include "console/file_messages.h"
#include "console/connection.h"
#include "console/port_messages.h"
#include "console/program.h"
#include "serial/net_url.h"
#include "firmware/hex_image.h"
#include "firmware/loader.h"
#include "firmware/progress.h"

namespace {

constexpr int32_t max_com_port = 40;
constexpr int update_minutes = 5;  // promised in the warning
constexpr size_t answer_capacity = 1024;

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
    char answer[answer_capacity];
    take_answer(prog, true, "", answer, sizeof answer);
}

// Reads and checks the whole file once, then closes it: what is uploaded is
// the image checked, never a second reading of a file that may have changed
// since (rewritten while the operator confirms) or gives nothing the second
// time (a pipe).
int read_checked_image(FILE* out, const char* file_name, hex_image& image)
{
    const hex_diagnostic read = read_hex_image(file_name, image);
    print_hex_diagnostic(out, file_name, read);
    if (read.result == hex_result::cannot_open)
        return -2;
    if (read.result != hex_result::ok) {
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

// A write of the dialogue that failed: the port's reason, then which write,
// after `lead` (the line end that closes progress output). An interruption
// has said all there is to say.
void report_not_written(FILE* out, const port_error& error, const char* lead, const char* what,
                        const char* port_name)
{
    print_port_error(out, error);
    if (error.fault != port_fault::interrupted)
        std::fprintf(out, "%s\a\aError: wrote %s, got error on port %s\n", lead, what, port_name);
}

const char* plural(int count) { return count == 1 ? "" : "s"; }

void print_read_counts(FILE* out, const loader_result& r)
{
    std::fprintf(out, "\nRead #1 got %d char%s\n", r.first, plural(r.first));
    std::fprintf(out, "Read #2 got %d char%s:\n", r.rest, plural(r.rest));
}

// The first bytes of a reply on one line, printable ones as themselves, so
// the operator can tell a loader from a monitor that answered instead.
void print_reply_echo(FILE* out, const loader_result& r)
{
    for (uint8_t byte : r.reply) {
        if (byte >= 0x20 && byte <= 0x7E)
            std::fprintf(out, "%c ", byte);
        else
            std::fprintf(out, "[%02x] ", static_cast<unsigned>(byte));
    }
    std::fprintf(out, "\n");
}

// The words of a loader stage that failed.
void report_loader(FILE* out, const loader_result& r, const char* port_name)
{
    switch (r.failed) {
    case loader_step::none:
        return;
    case loader_step::lost:
        print_port_error(out, r.port);
        return;
    case loader_step::no_prompt:
        std::fprintf(out, "\n\a\aError: did not receive the Tarnwicket Firmware prompt!\n");
        print_read_counts(out, r);
        for (int i = 0; i < r.first + r.rest; i++)
            std::fprintf(out, "0x%02x ", static_cast<unsigned>(r.reply[i]));
        std::fprintf(out, "\n");
        return;
    case loader_step::sync_not_written:
        report_not_written(out, r.port, "\n", "FIRMSYNC sync character", port_name);
        return;
    case loader_step::no_sync_ack:
        std::fprintf(out, "\n\a\aError: did not synchronize with the Tarnwicket!\n");
        print_read_counts(out, r);
        print_reply_echo(out, r);
        return;
    case loader_step::id_not_written: {
        char what[32];
        std::snprintf(what, sizeof what, "%s identifier", loader_identifier);
        report_not_written(out, r.port, "\n", what, port_name);
        return;
    }
    case loader_step::no_id_ack:
        std::fprintf(out, "\n\a\aError: did not receive %s identifier acknowledgement!\n", loader_name);
        print_read_counts(out, r);
        print_reply_echo(out, r);
        return;
    case loader_step::record_not_written:
        report_not_written(out, r.port, "", "FIRMSYNC attention character", port_name);
        return;
    case loader_step::too_many_errors:
        line_ended(out);
        std::fprintf(out, "\n\a\aError: maximum Firmware updating errors (%d) encountered- aborting!\n",
                     loader_max_errors);
        return;
    case loader_step::loader_full:
    case loader_step::loader_fatal:
        return;  // the refusal said it
    }
}

// The upload as the operator watches it: the progress line after every
// record accepted, a line for every record refused.
class upload_display final : public upload_observer {
public:
    explicit upload_display(FILE* out) : out_(out) {}

    void acknowledged(unsigned long count, unsigned long total) override
    {
        firmware_progress(out_, start_, count, total);
        line_left_open(out_);
    }

    void refused(uint8_t reply, unsigned long line_no) override
    {
        line_ended(out_);  // each message below starts on a new line itself
        const char* what = nullptr;
        switch (reply) {
        case 0x00:
            what = "timed out";
            break;
        case 0x11:
            what = "didn't get start character";
            break;
        case 0x12:
            what = "bad record checksum";
            break;
        case 0x15:
            what = "validation";
            break;
        case 0x17:
            std::fprintf(out_, "\n\a\aError: Firmware updating error: buffer full on Line %lu- aborting!\n",
                         line_no);
            return;
        case 0x18:
            std::fprintf(out_, "\n\a\aError: Firmware updating error: fatal on Line %lu- aborting!\n", line_no);
            return;
        default:
            std::fprintf(out_, "\n\a\aError: Firmware updating error: unknown (0x%02x) on Line %lu, resending.\n",
                         static_cast<unsigned>(reply), line_no);
            return;
        }
        std::fprintf(out_, "\n\a\aError: Firmware updating error: %s on Line %lu, resending.\n", what, line_no);
    }

private:
    FILE* out_;
    int64_t start_ = static_cast<int64_t>(std::time(nullptr));
};

// The loader's dialogue once the device runs it: greeting, identifier and
// upload, each worded as it ends. true when every record was acknowledged;
// `loader_answered` once the loader's prompt came; `gone` when the port
// failed under it.
bool run_loader(program& prog, const hex_image& image, bool& loader_answered, bool& gone)
{
    FILE* out = prog.out;
    serial_port& port = prog.device.port();
    const firmware_timing& timing = prog.timing.firmware;
    const char* name = prog.device.name();
    loader_result r = loader_sync(port, timing);
    loader_answered = r.prompted;
    if (r.ok()) {
        std::fprintf(out, "\a\nConnected at %ld\n", static_cast<long>(fw_loader_rate));
        r = loader_identify(port, timing);
    }
    if (r.ok()) {
        std::fprintf(out, "\n\n");
        upload_display display(out);
        r = upload_records(port, timing, image, display);
        if (r.ok()) {
            line_ended(out);
            std::fprintf(out, "\n");
        }
    }
    report_loader(out, r, name);
    gone = port_gone(r.port);
    return r.ok();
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

// The reset may or may not have reached the device (the connection to a
// network server was cut after it was handed over): neither its monitor nor
// its loader can be promised, and connect tells which one runs.
void warn_state_unknown(FILE* out)
{
    std::fprintf(out, "\a\aWarning: the device's state is unknown: connect to see where it is!\n");
}

// What became of the device after a failed update, from how far the reset
// went and whether the device answered at all.
void warn_after_reset(FILE* out, reset_reach reset, bool device_answered)
{
    switch (reset) {
    case reset_reach::not_sent:
        return;  // the monitor still runs
    case reset_reach::unconfirmed:
        warn_state_unknown(out);
        return;
    case reset_reach::delivered:
        if (device_answered)
            warn_left_in_loader(out);
        else
            warn_never_answered(out);
        return;
    }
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

    device_session& device = prog.device;
    const firmware_timing& timing = prog.timing.firmware;
    monitor_result step = device.open_for_update(port_name, fw_monitor_rate);
    if (!step.ok()) {
        print_port_error(out, step.port);
        print_not_opened(out, port_name);
        return -5;
    }

    reset_reach reset = reset_reach::not_sent;
    // The device is known to be in its loader after the reset only when its
    // monitor answered the interrupt, or when its loader then greeted.
    bool monitor_answered = false;
    bool loader_answered = false;
    step = device.interrupt_monitor(timing.drain_read_ms, timing.drain_limit_ms);
    monitor_answered = step.answered;
    if (step.ok()) {
        wait_for_enter(prog, image);
        step = device.reset_into_loader(timing.monitor_words_ms, fw_loader_rate);
        reset = step.reset;
    }
    switch (step.failed) {
    case monitor_step::interrupt_not_written:
        report_not_written(out, step.port, "\n", "interrupt character", device.name());
        break;
    case monitor_step::reset_not_written:
        report_not_written(out, step.port, "\n", "reset command", device.name());
        break;
    case monitor_step::not_opened:
        // The reset was written, but the port did not open again at the
        // loader's rate (on a network: the server did not take the change).
        print_port_error(out, step.port);
        print_not_opened(out, device.name());
        warn_after_reset(out, reset, monitor_answered);
        return -5;
    default:
        print_port_error(out, step.port);
        break;
    }
    bool gone = port_gone(step.port);
    const bool updated = step.ok() && run_loader(prog, image, loader_answered, gone);

    // Whatever happened, including a port that failed under the dialogue,
    // the line is given up.
    device.close();
    std::fprintf(out, "Disconnected\n");
    if (!updated)
        warn_after_reset(out, reset, monitor_answered || loader_answered);
    if (updated)
        return 0;
    return gone ? -7 : -6;
}

void firmware_command(program& prog, command_line& args)
{
    FILE* out = prog.out;
    if (prog.device.connected()) {
        std::fprintf(out, "\a\aError: already Connected, Disconnect first!\n");
        command_failed(prog, status_usage, "already connected");
        return;
    }
    bool bad_quote = false;
    const char* port_word = next_port_word(out, args, bad_quote);
    if (bad_quote) {
        command_failed(prog, status_usage, "invalid port");
        return;
    }
    if (port_word == nullptr) {
        std::fprintf(out, "\a\aError: missing arguments: com_port file_name\n");
        command_failed(prog, status_usage, "missing arguments: com_port file_name");
        return;
    }
    char port_name[port_name_capacity];
    if (!parse_port_word(out, port_word, max_com_port, port_name)) {
        command_failed(prog, status_usage, "invalid port");
        return;
    }
    if (has_fixed_line_rate(port_name)) {
        std::fprintf(out,
                     "\a\aError: firmware needs rfc2217://: the update moves the line to the loader's rate, "
                     "which %s cannot carry\n",
                     port_name);
        command_failed(prog, status_usage, "the line rate is fixed by the server");
        return;
    }
    const char* file_name = next_word(args, file_name_separators);
    if (file_name == nullptr) {
        std::fprintf(out, "\a\aError: missing argument: file_name\n");
        command_failed(prog, status_usage, "missing argument: file_name");
        return;
    }

    std::fprintf(out, "\a\aWARNING! This will alter the Tarnwicket firmware!\n"
                      "Do you want to continue (n or y)? [n]: ");
    char answer[40];
    if (!take_answer(prog, true, "y", answer, sizeof answer)) {
        std::fprintf(out, "\n");
        std::fprintf(out, "Tarnwicket Firmware will NOT be updated!\n");
        command_failed(prog, status_transfer, "the update was not confirmed");
        return;
    }
    if (answer[0] != 'y' && answer[0] != 'Y') {
        std::fprintf(out, "Tarnwicket Firmware will NOT be updated!\n");
        command_failed(prog, status_transfer, "the update was not confirmed");
        return;
    }
    const int updated = firmware(prog, port_name, file_name);
    if (updated == -5)
        command_failed(prog, status_device, "the port could not be opened");
    else if (updated == -7)
        command_failed(prog, status_device, "the device was lost during the update");
    else if (updated != 0)
        command_failed(prog, status_transfer, "the firmware update failed");
    if (updated == 0)
        std::fprintf(out, "\a\aFirmware update succeeded!\n\n"
                          "Don't forget to Configure Operating Parameters, Process Rules\n"
                          "and Download these to the Tarnwicket!\n");
    else
        std::fprintf(out, "Error: Firmware update failed!\n\tTry again!\n");
}
