/*
 * The rules and drules commands only print that they are not available yet; rules_process reads no
 * file and returns -1.
 */
#include "rules/rules.h"

int rules_process(FILE* out, rules_state&, station_config&, const char*)
{
    std::fprintf(out, "rules is not available yet\n");
    return -1;
}
void rules_display(FILE* out, const rules_state&, const station_config&) { std::fprintf(out, "drules is not available yet\n"); }
// The file path passed on is nullptr, which rules_process here never reads.
void rules_command(FILE* out, command_line&, rules_state& r, station_config& c) { rules_process(out, r, c, nullptr); }
void drules_command(FILE* out, const rules_state& r, const station_config& c) { rules_display(out, r, c); }
