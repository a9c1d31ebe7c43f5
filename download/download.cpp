// The "download" command: the operator's confirmations, the transfer of the
// configuration record and the rule records, and the end of the connection.
#include <cstring>

#include "common/text.h"
#include "download/download.h"

namespace {

constexpr int drain_size = 64;
constexpr int drain_timeout_ms = 10;
constexpr int answer_capacity = 256;  // one console line, at most 255 characters

// Sends one command packet; returns what dwn_write_pkt returned.
int send_command(FILE* out, serial_port& port, const char* name, bool with_size, uint32_t size)
{
    uint8_t pkt[dwn_command_pkt_size];
    dwn_command_pkt(pkt, name, with_size, size);
    return dwn_write_pkt(out, port, pkt, dwn_command_pkt_size);
}

// Reads the operator's answer to a confirmation prompt already printed.
// Only an answer beginning with y or Y goes on.
bool confirmed(FILE* out, FILE* in)
{
    char answer[answer_capacity];
    if (!read_line(in, answer, sizeof answer)) {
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

int dwn_transfer(FILE* out, serial_port& port, const station_config& cfg, const rules_state& rules)
{
    // Whatever the monitor said in reply to "download" would otherwise be
    // taken for the answer to the first packet.
    uint8_t discard[drain_size];
    read_port(port, port.port_name, discard, drain_size, drain_timeout_ms);

    int r = send_command(out, port, "conf", true, station_config_size);
    if (r != dwn_command_pkt_size) {
        std::fprintf(out, "\a\aError: writing Configuration command failed: %d\n", r);
        return -1;
    }
    uint8_t conf[station_config_size];
    encode_station_image(cfg, rules, conf);
    r = dwn_write_file(out, port, conf, static_cast<int>(station_config_size));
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
    r = send_command(out, port, "rules", true, static_cast<uint32_t>(size));
    if (r != dwn_command_pkt_size) {
        std::fprintf(out, "\a\aError: writing Rules command failed: %d\n", r);
        return -3;
    }
    if (count > 0) {
        uint8_t table[rule_limit * filter_rule_size];
        for (int i = 0; i < count; i++)
            std::memcpy(table + static_cast<size_t>(i) * filter_rule_size, rules.rule_table[i].bytes,
                        filter_rule_size);
        r = dwn_write_file(out, port, table, size);
        if (r != size) {
            std::fprintf(out, "\a\aError: writing Rules file failed: %d\n", r);
            return -4;
        }
    }
    std::fprintf(out, "Downloading Rules succeeded\n");

    r = send_command(out, port, "-cestfini-", false, 0);
    if (r != dwn_command_pkt_size) {
        std::fprintf(out, "\a\aError: error writing finish pkt: %d\n", r);
        return -5;
    }
    return 0;
}

void download_command(FILE* out, FILE* in, device_link& link, serial_port& port,
                      const station_state& st, const rules_state& rules)
{
    if (link.link_state == 0) {
        std::fprintf(out, "\a\aError: not Connected!\n");
        return;
    }
    if (!st.config_processed) {
        std::fprintf(out, "\a\aWarning: Configuration file has not yet been processed!\n"
                          "Do you want to use the Default Configuration? (yes|no) [no]: ");
        if (!confirmed(out, in))
            return;
    }
    if (!rules.rules_processed) {
        std::fprintf(out, "\n\a\aWarning: Rules file has not yet been processed!\n"
                          "Do you  want to use the Implicit Rule only without specific rules?\n"
                          "(yes|no) [no]: ");
        if (!confirmed(out, in))
            return;
    }
    static const char command[] = "download\n";
    if (write_port(port, port.port_name, command, static_cast<int>(sizeof command - 1)) <= 0) {
        std::fprintf(out, "\a\aError: wrote Download command, got error on port %s\n", port.port_name);
        return;
    }
    const int r = dwn_transfer(out, port, st.config, rules);
    if (r != 0)
        std::fprintf(out, "\a\aError: Download failed: %d\n", r);
    // The device has left its monitor for the receiver; whatever happened,
    // the operator connects again before talking to it.
    close_port(port);
    link.link_state = 0;
    std::fprintf(out, "Disconnected\n");
}
