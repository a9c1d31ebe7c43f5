// download: the monitor's "download" command, then download/'s transfer on
// the session's port.
#include <cassert>

#include "device/monitor_words.h"
#include "device/session.h"

using namespace monitor_words;

namespace {

constexpr int discard_size = 64;

const char* stage_id(download_stage stage)
{
    switch (stage) {
    case download_stage::conf_command:
        return "configuration_command";
    case download_stage::conf_data:
        return "configuration_data";
    case download_stage::rules_command:
        return "rules_command";
    case download_stage::rules_data:
        return "rules_data";
    case download_stage::finish:
        return "finish";
    }
    return "";
}

const char* fault_id(packet_fault fault)
{
    switch (fault) {
    case packet_fault::none:
        return "none";
    case packet_fault::no_buffer:
        return "no_buffer";
    case packet_fault::too_short:
        return "too_short";
    case packet_fault::not_written:
        return "not_written";
    case packet_fault::no_reply:
        return "no_reply";
    case packet_fault::bad_reply:
        return "bad_reply";
    case packet_fault::refused:
        return "refused";
    case packet_fault::lost:
        return "lost";
    }
    return "";
}

}  // namespace

result_key key_of(const download_run& run)
{
    switch (run.started) {
    case download_start::lost:
        return {"monitor", "lost"};
    case download_start::command_not_written:
        return {"monitor", "command_not_written"};
    case download_start::none:
        break;
    }
    if (run.transfer.ok)
        return {};
    return {stage_id(run.transfer.failed), fault_id(run.transfer.packet.fault)};
}

// The command's result; `port` says how the port failed under it.
download_start device_session::start_download(int discard_ms, port_error& port)
{
    const int written = write_text(*port_, download_command);
    if (written <= 0) {
        port = port_->last_error();
        return written == port_interrupted ? download_start::lost : download_start::command_not_written;
    }
    // Whatever the monitor said in reply to the command would otherwise be
    // taken for the answer to the first packet.
    uint8_t discard[discard_size];
    if (port_->read_answer(discard, discard_size, discard_ms) < 0) {
        port = port_->last_error();
        return download_start::lost;
    }
    return download_start::none;
}

download_run device_session::download(const download_payload& payload, const download_timing& timing,
                                      const std::function<void(download_stage)>& stage_done)
{
    assert(connected_);
    download_run run;
    run.started = start_download(timing.discard_ms, run.port);
    if (run.started == download_start::none)
        run.transfer = dwn_transfer(*port_, timing, payload, stage_done);
    // The device has left its monitor for the receiver: whatever happened,
    // the operator connects again before talking to it.
    close();
    return run;
}
