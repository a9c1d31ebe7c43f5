// The transfer of the configuration record and the rule records to a device
// already in its download receiver.
#include <cstring>

#include "download/download.h"

namespace {

// Sends one command packet.
packet_result send_command(serial_port& port, const download_timing& timing, const char* name,
                           bool with_size, uint32_t size)
{
    uint8_t pkt[dwn_command_pkt_size];
    dwn_command_pkt(pkt, name, with_size, size);
    return dwn_write_pkt(port, timing, pkt, dwn_command_pkt_size);
}

download_result stopped(download_stage stage, const packet_result& packet)
{
    download_result r;
    r.ok = false;
    r.failed = stage;
    r.packet = packet;
    return r;
}

}  // namespace

download_result dwn_transfer(serial_port& port, const download_timing& timing, const station_config& cfg,
                             const rules_state& rules, const std::function<void(download_stage)>& stage_done)
{
    packet_result r = send_command(port, timing, "conf", true, station_config_size);
    if (!r.ok())
        return stopped(download_stage::conf_command, r);
    uint8_t conf[station_config_size];
    encode_station_image(cfg, rules, conf);
    r = dwn_write_file(port, timing, conf, static_cast<int>(station_config_size));
    if (!r.ok())
        return stopped(download_stage::conf_data, r);
    stage_done(download_stage::conf_data);

    // Never read past the table whatever the count holds.
    int count = rules.rule_count;
    if (count > rule_limit)
        count = rule_limit;
    const int size = count * static_cast<int>(filter_rule_size);
    r = send_command(port, timing, "rules", true, static_cast<uint32_t>(size));
    if (!r.ok())
        return stopped(download_stage::rules_command, r);
    if (count > 0) {
        uint8_t table[rule_limit * filter_rule_size];
        for (int i = 0; i < count; i++)
            std::memcpy(table + static_cast<size_t>(i) * filter_rule_size, rules.rule_table[i].bytes,
                        filter_rule_size);
        r = dwn_write_file(port, timing, table, size);
        if (!r.ok())
            return stopped(download_stage::rules_data, r);
    }
    stage_done(download_stage::rules_data);

    r = send_command(port, timing, "-cestfini-", false, 0);
    if (!r.ok())
        return stopped(download_stage::finish, r);
    return {};
}
