// The configuration display: every named field of the station image in one
// fixed layout, whatever the records hold.
#include <cstring>

#include "console/file_displays.h"
#include "common/version.h"

namespace {

const char* yes_no(uint16_t flag) { return flag != 0 ? "Yes" : "No"; }

const char* action_word(uint16_t action)
{
    if (action == implicit_drop)
        return "Drop";
    if (action == implicit_pass)
        return "Pass";
    return "?";
}

}  // namespace

void config_display(FILE* out, const station_state& st, const rules_state& rules)
{
    const station_config& c = st.config;
    // Text fields are printed no further than their own bytes, whether or not
    // a NUL ends them.
    char call_sign[sizeof c.call_sign + 1] = {};
    std::memcpy(call_sign, c.call_sign, sizeof c.call_sign);

    std::fprintf(out, "Configuration %s\n", version_string);
    std::fprintf(out, "Station Call\t%*s\tSSID %ld\n", 6, call_sign, static_cast<long>(c.ssid));
    std::fprintf(out, "Base Lat %10.6f\tLon %11.5f    Altitude %ld meters\n", static_cast<double>(c.base_lat),
                 static_cast<double>(c.base_lon), static_cast<long>(c.altitude));
    std::fprintf(out, "Host  baud\t%lu\n", static_cast<unsigned long>(c.host_baud));
    std::fprintf(out, "DSTAR baud\t%lu\n", static_cast<unsigned long>(c.dstar_baud));
    std::fprintf(out, "TNC   baud\t%lu\n", static_cast<unsigned long>(c.tnc_baud));
    std::fprintf(out, "Dupe Window %u sec.\tCall Rate Limit %u sec.\n", static_cast<unsigned>(c.dupe_window),
                 static_cast<unsigned>(c.call_rate_limit));
    std::fprintf(out, "Beacon %u sec.\tIcon %c%c\n", static_cast<unsigned>(c.beacon_interval),
                 static_cast<int>(c.beacon_icon >> 8), static_cast<int>(c.beacon_icon & 0x7F));
    std::fprintf(out, "Beacon Comment: %.*s\n", static_cast<int>(sizeof c.beacon_comment), c.beacon_comment);
    std::fprintf(out, "NSR: %sabled", c.nsr_enabled != 0 ? "En" : "Dis");
    std::fprintf(out, "\nDigi Path[%d]: ", static_cast<int>(st.digi_path_count));
    const int entries = st.digi_path_count < digi_path_entries ? st.digi_path_count : digi_path_entries;
    for (int i = 0; i < entries; i++)
        std::fprintf(out, "%.*s%s", digi_path_entry_size, c.digi_path[i], i + 1 < entries ? "," : "");
    std::fprintf(out,
                 "\nLog Port: %s\nFix Valid: %s\tPass packets without valid position: %s\n"
                 "Halt On Error: %s\tDrop Mangled Packet: %s\nRule count %u\tImplicit Rule Action: %s\n",
                 yes_no(c.log_port), yes_no(c.fix_valid), yes_no(c.pass_without_position), yes_no(c.halt_on_error),
                 yes_no(c.drop_mangled), static_cast<unsigned>(rules.rule_count), action_word(rules.implicit_action));
}
