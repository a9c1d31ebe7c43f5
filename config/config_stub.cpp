/*
 * Placeholder commands: configure and dconfigure only print that they are not available yet, and
 * the stub compile returns -1 without reading any file.
 */
#include "config/config.h"

int conf_process(FILE* out, station_state&, const char*)
{
    std::fprintf(out, "configure is not available yet\n");
    return -1;
}
void config_display(FILE* out, const station_state&) { std::fprintf(out, "dconfigure is not available yet\n"); }
void configure_command(FILE* out, command_line&, station_state& st) { conf_process(out, st, nullptr); }
void dconfigure_command(FILE* out, const station_state& st) { config_display(out, st); }
