#include "console/map_command.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "console/program.h"
#include "map/map.h"
#include "rules/record.h"

namespace {

// Writes `text` to `file_name` whole, or prints the system's reason and
// leaves no partial file behind. Binary mode: the same bytes on Windows.
bool write_file(FILE* out, const char* file_name, const std::string& text)
{
    FILE* f = std::fopen(file_name, "wb");
    if (f == nullptr) {
        std::fprintf(out, "\a\aError: cannot write %s: %s\n", file_name, std::strerror(errno));
        return false;
    }
    const bool written = std::fwrite(text.data(), 1, text.size(), f) == text.size() && std::fflush(f) == 0;
    const int write_errno = errno;
    if (std::fclose(f) == 0 && written)
        return true;
    std::fprintf(out, "\a\aError: cannot write %s: %s\n", file_name,
                 std::strerror(written ? errno : write_errno));
    std::remove(file_name);
    return false;
}

// What the map stands for when not everything was compiled.
void say_what_is_drawn(FILE* out, const program& prog)
{
    const char* config = prog.station.last_compile_failed ? "the Configuration up to its faulty line"
                                                          : "the default Configuration";
    if (!prog.station.config_processed && !prog.rules.rules_processed)
        std::fprintf(out, "Nothing compiled yet: the map shows %s and the implicit Rule\n", config);
    else if (!prog.station.config_processed)
        std::fprintf(out, "Configuration not processed: the map shows %s\n", config);
    else if (!prog.rules.rules_processed)
        std::fprintf(out, "Rules not processed: the map shows the implicit Rule only\n");
    if (prog.station.config.base_lat == 0 && prog.station.config.base_lon == 0)
        std::fprintf(out, "No station position (0, 0): the map is drawn without the station\n");
}

// Far shapes: a sector's distance is its own inner range, anything else was
// placed by coordinates, where a lost sign or a swapped pair moves it
// thousands of miles.
void warn_far_rules(FILE* out, const program& prog)
{
    for (const far_rule& f : far_rules(prog.station, prog.rules)) {
        if (f.kind == kind_sector)
            std::fprintf(out, "\a\aWarning: line %u: sector begins %.0f miles from the station: ranges are in miles\n",
                         static_cast<unsigned>(f.line), f.miles);
        else
            std::fprintf(out,
                         "\a\aWarning: line %u: %s is %.0f miles from the station: a missing minus (or W, S), "
                         "or latitude and longitude swapped?\n",
                         static_cast<unsigned>(f.line), rule_kind_name(f.kind), f.miles);
    }
}

}  // namespace

void map_command(program& prog, command_line& args)
{
    const char* file_name = next_word(args, file_name_separators);
    if (file_name == nullptr) {
        std::fprintf(prog.out, "\a\aError: missing argument: file_name\n");
        return;
    }
    if (!write_file(prog.out, file_name, map_svg(prog.station, prog.rules)))
        return;
    std::fprintf(prog.out, "Map written to %s\n", file_name);
    say_what_is_drawn(prog.out, prog);
    warn_far_rules(prog.out, prog);
}
