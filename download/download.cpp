// The transfer of the configuration record and the rule records to a device
// already in its download receiver.
#include <cstring>

#include "download/download.h"

namespace {

constexpr int drain_size = 64;

// Sends one command packet; returns what dwn_write_pkt returned.
int send_command(FILE* out, serial_port& port, const download_timing& timing, const char* name,
                 bool with_size, uint32_t size)
{
    uint8_t pkt[dwn_command_pkt_size];
    dwn_command_pkt(pkt, name, with_size, size);
    return dwn_write_pkt(out, port, timing, pkt, dwn_command_pkt_size);
}

}  // namespace

int dwn_transfer(FILE* out, serial_port& port, const download_timing& timing, const station_config& cfg,
                 const rules_state& rules)
{
    // Whatever the monitor said in reply to "download" would otherwise be
    // taken for the answer to the first packet.
    uint8_t discard[drain_size];
    if (port.read(discard, drain_size, timing.discard_ms) < 0)
        return dwn_port_lost;

    int r = send_command(out, port, timing, "conf", true, station_config_size);
    if (r == dwn_port_lost)
        return r;
    if (r != dwn_command_pkt_size) {
        std::fprintf(out, "\a\aError: writing Configuration command failed: %d\n", r);
        return -1;
    }
    uint8_t conf[station_config_size];
    encode_station_image(cfg, rules, conf);
    r = dwn_write_file(out, port, timing, conf, static_cast<int>(station_config_size));
    if (r == dwn_port_lost)
        return r;
    if (r != static_cast<int>(station_config_size)) {
        std::fprintf(out, "\a\aError: writing Configuration file failed: %d\n", r);
        return -2;
    }
    std::fprintf(out, "Downloading Configuration succeeded\n");

    // Never read past the table whatever the count holds.
    int count = rules.rule_count;
    if (count > rule_limit)
        count = rule_limit;
    const int size = count * static_cast<int>(filter_rule_size);
    r = send_command(out, port, timing, "rules", true, static_cast<uint32_t>(size));
    if (r == dwn_port_lost)
        return r;
    if (r != dwn_command_pkt_size) {
        std::fprintf(out, "\a\aError: writing Rules command failed: %d\n", r);
        return -3;
    }
    if (count > 0) {
        uint8_t table[rule_limit * filter_rule_size];
        for (int i = 0; i < count; i++)
            std::memcpy(table + static_cast<size_t>(i) * filter_rule_size, rules.rule_table[i].bytes,
                        filter_rule_size);
        r = dwn_write_file(out, port, timing, table, size);
        if (r == dwn_port_lost)
            return r;
        if (r != size) {
            std::fprintf(out, "\a\aError: writing Rules file failed: %d\n", r);
            return -4;
        }
    }
    std::fprintf(out, "Downloading Rules succeeded\n");

    r = send_command(out, port, timing, "-cestfini-", false, 0);
    if (r == dwn_port_lost)
        return r;
    if (r != dwn_command_pkt_size) {
        std::fprintf(out, "\a\aError: error writing finish pkt: %d\n", r);
        return -5;
    }
    return 0;
}

