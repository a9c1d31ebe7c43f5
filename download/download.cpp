// The transfer of the configuration record and the rule records to a device
// already in its download receiver.

#include "download/download.h"

namespace {

// Sends one command packet.
packet_result send_command(serial_port& port, const download_timing& timing, const char* name,
                           bool with_size, uint32_t size)
{
    // dwn_command_pkt clears all 21 bytes before it fills the name and size fields, so this buffer
    // needs no clearing here.
    uint8_t pkt[dwn_command_pkt_size];
    dwn_command_pkt(pkt, name, with_size, size);
    return dwn_write_pkt(port, timing, pkt, dwn_command_pkt_size);
}

// Builds the not-ok result that dwn_transfer returns. It records the stage that failed along with
// the packet's fault, reply byte and port error.
download_result stopped(download_stage stage, const packet_result& packet)
{
    download_result r;
    r.ok = false;
    r.failed = stage;
    r.packet = packet;
    return r;
}

}  // namespace

download_result dwn_transfer(serial_port& port, const download_timing& timing, const download_payload& payload,
                             const std::function<void(download_stage)>& stage_done)
{
    // The size goes out as decimal text in the command packet ahead of any data, so the device
    // knows how many bytes will follow.
    const int conf_size = static_cast<int>(payload.config.size());
    packet_result r = send_command(port, timing, "conf", true, static_cast<uint32_t>(conf_size));
    if (!r.ok())
        return stopped(download_stage::conf_command, r);
    r = dwn_write_file(port, timing, payload.config.data(), conf_size);
    if (!r.ok())
        return stopped(download_stage::conf_data, r);
    stage_done(download_stage::conf_data);

    const int rules_size = static_cast<int>(payload.rules.size());
    r = send_command(port, timing, "rules", true, static_cast<uint32_t>(rules_size));
    if (!r.ok())
        return stopped(download_stage::rules_command, r);
    // dwn_write_file reports too_short for zero bytes, so an empty rule set sends only its
    // command, announcing size 0.
    if (rules_size > 0) {
        r = dwn_write_file(port, timing, payload.rules.data(), rules_size);
        if (!r.ok())
            return stopped(download_stage::rules_data, r);
    }
    // Reported even when there were no rules, as long as the rules command was acknowledged.
    stage_done(download_stage::rules_data);

    r = send_command(port, timing, "-cestfini-", false, 0);
    if (!r.ok())
        return stopped(download_stage::finish, r);
    // A default download_result is ok and carries no fault.
    return {};
}
