// The "firmware" command: the operator's go-ahead, the file verified before
// the device is touched, and the loader dialogue of firmware/ run on the
// port, with the operator's last Enter between interrupting the monitor and
// resetting it.
#include "console/firmware_command.h"

#include <cstdio>
#include <ctime>
#include <string>

#include "common/interrupt.h"
#include "common/open_line.h"
#include "common/shown_text.h"
#include "console/answer.h"
#include "console/file_messages.h"
#include "console/connection.h"
#include "console/port_messages.h"
#include "console/program.h"
#include "console/station_command.h"
#include "serial/port_address.h"
#include "firmware/hex_image.h"
#include "firmware/loader.h"
#include "firmware/progress.h"

namespace {

constexpr int update_minutes = 5;  // promised in the warning
constexpr size_t confirm_capacity = 1024;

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
    char answer[confirm_capacity];
    take_answer(prog, true, "", answer, sizeof answer);
}

// Reads and checks the whole file once, then closes it: what is uploaded is
// the image checked, never a second reading of a file that may have changed
// since (rewritten while the operator confirms) or gives nothing the second
// time (a pipe). `updated` when it is ready to send.
firmware_outcome read_checked_image(FILE* out, const char* file_name, hex_image& image)
{
    const hex_diagnostic read = read_hex_image(file_name, image);
    print_hex_diagnostic(out, file_name, read);
    if (read.result == hex_result::cannot_open)
        return firmware_outcome::file_unreadable;
    if (read.result != hex_result::ok) {
        // A reading the operator stopped has said so; the file is not at fault.
        if (!interrupt_requested())
            std::fprintf(out, "\a\aError: Firmware file has some kind of error!\n");
        return firmware_outcome::file_invalid;
    }
    return firmware_outcome::updated;
}

// Once the reset has reached the device it runs its loader, which waits for
// an upload until the device is powered off; only a complete upload brings
// it back to its monitor.
void warn_left_in_loader(FILE* out)
{
    std::fprintf(out, "\a\aWarning: the Tarnwicket stays in its firmware loader: run firmware again!\n");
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

// The update as the operator watches it: the last Enter before the reset,
// the loader's greeting, then the progress line after every record
// accepted and a line for every record refused.
class update_display final : public update_observer {
public:
    update_display(program& prog, const hex_image& image) : prog_(prog), image_(image), out_(prog.out) {}

    void before_reset() override { wait_for_enter(prog_, image_); }

    void loader_answered() override
    {
        std::fprintf(out_, "\a\nConnected at %ld\n", static_cast<long>(fw_loader_rate));
    }

    void identified() override
    {
        std::fprintf(out_, "\n\n");
        // The time to complete counts from the first record.
        start_ = static_cast<int64_t>(std::time(nullptr));
    }

    void acknowledged(unsigned long count, unsigned long total) override
    {
        if (!prog_.progress_lines) {
            firmware_progress(out_, start_, count, total);
            line_left_open(out_);
            return;
        }
        const unsigned tenth = progress_tenth(count, total);
        if (tenth > shown_tenth_) {
            shown_tenth_ = tenth;
            firmware_progress_line(out_, start_, count, total);
        }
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
    program& prog_;
    const hex_image& image_;
    FILE* out_;
    int64_t start_ = static_cast<int64_t>(std::time(nullptr));
    unsigned shown_tenth_ = 0;  // the last tenth a whole progress line was printed for
};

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
                 static_cast<long>(update_monitor_rate), static_cast<long>(update_monitor_rate));
}

// The reset may or may not have reached the device (the connection to a
// network server was cut after it was handed over): neither its monitor nor
// its loader can be promised, and connect tells which one runs.
void warn_state_unknown(FILE* out)
{
    std::fprintf(out, "\a\aWarning: the device's state is unknown: connect to see where it is!\n");
}

// What the operator is told of the device after a failed update.
void warn_where_left(FILE* out, device_place left)
{
    switch (left) {
    case device_place::monitor:
        return;  // the monitor still runs
    case device_place::unknown:
        warn_state_unknown(out);
        return;
    case device_place::loader:
        warn_left_in_loader(out);
        return;
    case device_place::unanswered:
        warn_never_answered(out);
        return;
    }
}

// The words of the monitor's part of an update that failed.
void report_monitor_part(FILE* out, const update_result& u, const port_address& port)
{
    const char* port_name = port.written.c_str();
    switch (u.failed) {
    case update_step::interrupt_not_written:
        report_not_written(out, u.port, "\n", "interrupt character", port_name);
        return;
    case update_step::reset_not_written:
        report_not_written(out, u.port, "\n", "reset command", port_name);
        return;
    case update_step::none:
    case update_step::lost:
        print_port_error(out, u.port);
        return;
    // Not at all, or not at the loader's rate after the reset (on a
    // network: the server did not take the change).
    case update_step::not_opened:
        print_port_error(out, u.port);
        print_not_opened(out, port);
        return;
    }
}

// How the command ends after `updated` (defined with its words below).
command_outcome outcome_of(firmware_outcome updated);

// The words of the update's run, once the session returned it.
firmware_outcome worded_update(program& prog, const update_result& u, const port_address& port)
{
    FILE* out = prog.out;
    const char* port_name = port.written.c_str();
    report_monitor_part(out, u, port);
    if (u.failed == update_step::not_opened) {
        // Nothing was opened to give up.
        warn_where_left(out, u.left);
        return firmware_outcome::port_not_opened;
    }
    if (u.failed == update_step::none)
        report_loader(out, u.loader, port_name);
    if (u.ok()) {
        line_ended(out);
        std::fprintf(out, "\n");
    }
    print_disconnected(out);
    if (u.ok())
        return firmware_outcome::updated;
    warn_where_left(out, u.left);
    if (u.port.fault == port_fault::interrupted || u.loader.port.fault == port_fault::interrupted)
        return firmware_outcome::interrupted;
    return port_gone(u.port) || port_gone(u.loader.port) ? firmware_outcome::port_gone
                                                         : firmware_outcome::dialogue_failed;
}

}  // namespace

firmware_outcome firmware(program& prog, const port_address& port, const char* file_name)
{
    FILE* out = prog.out;
    // The whole file is checked before the device is touched.
    hex_image image;
    const firmware_outcome checked = read_checked_image(out, file_name, image);
    if (checked != firmware_outcome::updated)
        return checked;
    prog.transfer = {true, false, image.file_sha256};

    if (prog.if_changed) {
        const std::string since = firmware_unchanged_since(prog, port, image);
        if (!since.empty()) {
            std::fprintf(out, "unchanged since %s: nothing sent\n", shown_text(since.c_str()).c_str());
            return firmware_outcome::unchanged;
        }
    }
    update_display display(prog, image);
    const update_result u =
        prog.device.update_firmware(port, image, prog.timing.reset, prog.timing.firmware, display);
    // The device was reached once the port opened: the reset went.
    prog.transfer.sent = u.failed != update_step::not_opened;
    const firmware_outcome updated = worded_update(prog, u, port);
    note_firmware(prog, port, file_name, image, outcome_of(updated), key_of(u));
    return updated;
}

namespace {

// The go-ahead before anything is read or opened; ok to go on.
command_outcome update_confirmed(program& prog)
{
    FILE* out = prog.out;
    std::fprintf(out, "\a\aWARNING! This will alter the Tarnwicket firmware!\n"
                      "Do you want to continue (n or y)? [n]: ");
    return confirmed(prog, true, "y", "Tarnwicket Firmware will NOT be updated!\n", "the update was not confirmed");
}

command_outcome outcome_of(firmware_outcome updated)
{
    switch (updated) {
    case firmware_outcome::port_not_opened:
        return failure(status_device, "the port could not be opened");
    case firmware_outcome::port_gone:
        return failure(status_device, "the device was lost during the update");
    // The ledger keeps the run's own reason, as the download's does.
    case firmware_outcome::interrupted:
        return failure(status_interrupted, stop_reason());
    case firmware_outcome::file_unreadable:
    case firmware_outcome::file_invalid:
    case firmware_outcome::dialogue_failed:
        return failure(status_transfer, "the firmware update failed");
    case firmware_outcome::updated:
    case firmware_outcome::unchanged:
        break;
    }
    return {};
}

command_outcome worded(FILE* out, firmware_outcome updated)
{
    if (updated == firmware_outcome::unchanged)
        return {};  // said by firmware()
    if (updated == firmware_outcome::updated) {
        std::fprintf(out, "\a\aFirmware update succeeded!\n\n"
                          "Don't forget to Configure Operating Parameters, Process Rules\n"
                          "and Download these to the Tarnwicket!\n");
        return {};
    }
    std::fprintf(out, "Error: Firmware update failed!\n\tTry again!\n");
    return outcome_of(updated);
}

}  // namespace

command_outcome firmware_command(program& prog, command_line& args)
{
    FILE* out = prog.out;
    port_address port;
    const command_outcome named =
        take_port_name(out, args, firmware_max_com_port, "missing arguments: com_port file_name", port);
    if (!named.ok())
        return named;
    if (port.fixed_rate) {
        std::fprintf(out,
                     "\a\aError: firmware needs rfc2217://: the update moves the line to the loader's rate, "
                     "which %s cannot carry\n",
                     port.written.c_str());
        return failure(status_usage, "the line rate is fixed by the server");
    }
    const char* file_name = next_word(args, file_name_separators);
    if (file_name == nullptr)
        return refuse(out, status_usage, "missing argument: file_name");
    const command_outcome confirmed = update_confirmed(prog);
    if (!confirmed.ok())
        return confirmed;
    return worded(out, firmware(prog, port, file_name));
}
