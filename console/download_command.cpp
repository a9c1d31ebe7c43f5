// The "download" command: the operator's confirmations, the transfer, and the
// end of the connection once the device has left its monitor.
#include <cstdio>
#include <string>

#include "common/interrupt.h"
#include "common/payload.h"
#include "common/shown_text.h"
#include "config/station_config.h"
#include "console/answer.h"
#include "console/connection.h"
#include "console/map_command.h"
#include "console/port_messages.h"
#include "console/program.h"
#include "console/station_command.h"
#include "download/download.h"
#include "ledger/ledger.h"

namespace {

// Reads the operator's answer to a confirmation prompt already printed.
// Only an answer beginning with y or Y goes on: ok then, otherwise the
// failure after "Download Aborted!". --yes answers yes unless `yes_allowed`
// is false.
command_outcome download_confirmed(program& prog, bool yes_allowed)
{
    return confirmed(prog, yes_allowed, "yes", "\a\aDownload Aborted!\n", "the download was not confirmed");
}

// The numbers the operator reads in a failed download's messages, one table:
// the packet's fault, the data packet's (a file is sent as data packets)
// and the stage's.
int packet_code(packet_fault fault)
{
    switch (fault) {
    case packet_fault::no_buffer:
        return -1;
    case packet_fault::too_short:
        return -2;
    case packet_fault::not_written:
        return -3;
    case packet_fault::no_reply:
        return -4;
    case packet_fault::bad_reply:
        return -5;
    case packet_fault::none:
    case packet_fault::refused:
    case packet_fault::lost:
        return -6;
    }
    return -6;
}

// A file that failed did so in one of its data packets.
constexpr int data_packet_failed = -3;

int stage_code(download_stage stage) { return -static_cast<int>(stage); }

// The words of a transfer that stopped: how the packet failed, then, as the
// operator has always read it, what that meant for the data and the stage,
// then the stage's number. A lost port gives its reason alone.
void report_transfer(FILE* out, const download_result& r)
{
    const packet_result& p = r.packet;
    print_port_error(out, p.port);
    if (r.lost())
        return;
    switch (p.fault) {
    case packet_fault::not_written:
        std::fprintf(out, "\a\aError: writing pkt\n");
        break;
    case packet_fault::no_reply:
        std::fprintf(out, "\a\aError: reading ack or nak: 0\n");
        break;
    case packet_fault::bad_reply:
        std::fprintf(out, "\a\aError: reading ack or nak: got 0x%02x\n", static_cast<unsigned>(p.reply));
        break;
    case packet_fault::none:
    case packet_fault::no_buffer:
    case packet_fault::too_short:
    case packet_fault::refused:
    case packet_fault::lost:
        break;
    }
    const bool data = r.failed == download_stage::conf_data || r.failed == download_stage::rules_data;
    if (data)
        std::fprintf(out, "\a\aError: writing data pkt: %d\n", packet_code(p.fault));
    const int code = data ? data_packet_failed : packet_code(p.fault);
    switch (r.failed) {
    case download_stage::conf_command:
        std::fprintf(out, "\a\aError: writing Configuration command failed: %d\n", code);
        break;
    case download_stage::conf_data:
        std::fprintf(out, "\a\aError: writing Configuration file failed: %d\n", code);
        break;
    case download_stage::rules_command:
        std::fprintf(out, "\a\aError: writing Rules command failed: %d\n", code);
        break;
    case download_stage::rules_data:
        std::fprintf(out, "\a\aError: writing Rules file failed: %d\n", code);
        break;
    case download_stage::finish:
        std::fprintf(out, "\a\aError: error writing finish pkt: %d\n", code);
        break;
    }
    std::fprintf(out, "\a\aError: Download failed: %d\n", stage_code(r.failed));
}

// What went wrong with the last configure or rules command, in the words of
// the warning and of a batch run's refusal; nullptr when nothing did.
const char* config_failure(const station_state& st)
{
    if (st.last_file_unread)
        return "the last Configuration file could not be read";
    return st.last_compile_failed ? "the last Configuration file failed to compile" : nullptr;
}

const char* rules_failure(const rules_state& rules)
{
    if (rules.last_file_unread)
        return "the last Rules file could not be read";
    return rules.last_compile_failed ? "the last Rules file failed to compile" : nullptr;
}

// After a configure or rules command that failed, the records are not what
// the operator meant to send: the defaults, half a file, an empty rule
// table, or what an earlier file left. A batch run sends none of it, --yes
// or not, and says why. ok when the download may go on.
command_outcome refused_after_failed_compile(program& prog)
{
    if (prog.answers == answer_source::operator_input)
        return {};
    const char* config = config_failure(prog.station);
    const char* rules = rules_failure(prog.rules);
    for (const char* failed : {config, rules})
        if (failed != nullptr)
            std::fprintf(prog.out, "\a\aError: %s: nothing downloaded!\n", failed);
    if (config != nullptr)
        return failure(status_compile, "nothing downloaded: the last Configuration compile failed");
    if (rules != nullptr)
        return failure(status_compile, "nothing downloaded: the last Rules compile failed");
    return {};
}

// The operator's go-ahead for the Configuration record when it is not a
// file compiled whole; --yes answers only for the defaults of a session
// where no configure was given.
command_outcome configuration_confirmed(program& prog)
{
    FILE* out = prog.out;
    const char* failure = config_failure(prog.station);
    if (failure != nullptr) {
        std::fprintf(out, "\a\aWarning: %s!\n"
                          "Do you want to download the Configuration as dconfigure shows it? (yes|no) [no]: ",
                     failure);
        return download_confirmed(prog, false);
    }
    if (prog.station.config_processed)
        return {};
    std::fprintf(out, "\a\aWarning: Configuration file has not yet been processed!\n"
                      "Do you want to use the Default Configuration? (yes|no) [no]: ");
    return download_confirmed(prog, true);
}

// The same for the rule table.
command_outcome rules_confirmed(program& prog)
{
    FILE* out = prog.out;
    const char* failure = rules_failure(prog.rules);
    if (failure != nullptr) {
        // A faulty file leaves no rule; an unread one leaves the table as
        // it was.
        std::fprintf(out, "\n\a\aWarning: %s!\n%s (yes|no) [no]: ", failure,
                     prog.rules.last_file_unread
                         ? "Do you want to download the Rules as drules shows them?"
                         : "Do you want to download the Implicit Rule only, without specific rules?");
        return download_confirmed(prog, false);
    }
    if (prog.rules.rules_processed)
        return {};
    std::fprintf(out, "\n\a\aWarning: Rules file has not yet been processed!\n"
                      "Do you  want to use the Implicit Rule only without specific rules?\n"
                      "(yes|no) [no]: ");
    return download_confirmed(prog, true);
}

// The shapes far from the station, named before anything is sent; with
// --strict they stop the download.
command_outcome refused_for_far_shapes(program& prog)
{
    if (warn_far_rules(prog.out, prog.station, prog.rules, prog.rules_file) == 0 || !prog.strict)
        return {};
    std::fprintf(prog.out, "\a\aError: --strict takes a warning for an error: nothing downloaded!\n");
    return failure(status_compile, "nothing downloaded: a warning, with --strict");
}

// The words of the download's run, and how the command ended.
command_outcome worded(program& prog, const download_run& run)
{
    FILE* out = prog.out;
    device_session& device = prog.device;
    switch (run.started) {
    case download_start::command_not_written:
        // The port that refused the command is of no further use: the
        // operator connects again.
        print_port_error(out, run.port);
        print_not_written(out, "", "Download command", device.name());
        print_disconnected(out);
        return failure(status_device, "the device was lost");
    case download_start::lost:
        // A signal or the operator stopped the run, not the device: the
        // outcome (and the ledger) keeps the run's own reason.
        report_lost(out, run.port);
        return run.port.fault == port_fault::interrupted ? failure(status_interrupted, stop_reason())
                                                         : failure(status_device, "the device was lost");
    case download_start::none:
        break;
    }
    command_outcome outcome;
    const download_result& r = run.transfer;
    if (!r.ok) {
        report_transfer(out, r);
        if (r.packet.port.fault == port_fault::interrupted)
            outcome = failure(status_interrupted, stop_reason());
        else if (r.lost() || port_gone(r.packet.port))
            outcome = failure(status_device, "the device was lost during the download");
        else
            outcome = failure(status_transfer, "the download failed");
    }
    // The session has ended the connection: the device left its monitor.
    print_disconnected(out);
    return outcome;
}

// The parts of the download the device acknowledged, as the ledger
// keeps them: the configuration once its last data packet was
// acknowledged ("Downloading Configuration succeeded"), the rules likewise.
const char* acknowledged_parts(const download_run& run)
{
    if (run.started != download_start::none)
        return acknowledged_nothing;
    if (run.transfer.ok)
        return acknowledged_configuration_and_rules;
    switch (run.transfer.failed) {
    case download_stage::conf_command:
    case download_stage::conf_data:
        return acknowledged_nothing;
    case download_stage::rules_command:
    case download_stage::rules_data:
        return acknowledged_configuration;
    case download_stage::finish:
        return acknowledged_configuration_and_rules;
    }
    return acknowledged_nothing;
}

}  // namespace

command_outcome download_command(program& prog, command_line&)
{
    FILE* out = prog.out;
    // Built once: the ledger keeps the very bytes the transfer sends. The
    // digest names them in a batch run's result, sent or not.
    const download_payload payload = build_payload(prog.station.config, prog.rules);
    prog.transfer = {true, false, payload_sha256(payload)};
    for (command_outcome (*check)(program&) : {refused_after_failed_compile, refused_for_far_shapes, configuration_confirmed,
                                               rules_confirmed}) {
        const command_outcome checked = check(prog);
        if (!checked.ok())
            return checked;
    }
    if (prog.if_changed) {
        // Nothing goes out and the ledger gets no entry. The connection
        // ends as a download ends it, though the device stays in its
        // monitor, so that a script reads on alike whether the records went
        // or not (firmware after it, a connect for the next step).
        const std::string since = download_unchanged_since(prog, payload);
        if (!since.empty()) {
            std::fprintf(out, "unchanged since %s: nothing sent\n", shown_text(since.c_str()).c_str());
            prog.device.close();
            print_disconnected(out);
            return {};
        }
    }
    device_session& device = prog.device;
    const download_run run = device.download(payload, prog.timing.download, [out](download_stage done) {
        std::fputs(done == download_stage::conf_data ? "Downloading Configuration succeeded\n"
                                                     : "Downloading Rules succeeded\n",
                   out);
    });
    // Records went on the line once the transfer began, whole or not.
    prog.transfer.sent = run.started == download_start::none;
    const command_outcome outcome = worded(prog, run);
    note_download(prog, outcome, acknowledged_parts(run), payload, key_of(run));
    return outcome;
}
