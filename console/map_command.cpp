#include "console/map_command.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "common/output_file.h"
#include "common/shown_text.h"
#include "console/program.h"
#include "map/json_check.h"
#include "map/map.h"
#include "rules/record.h"

namespace {

// Whether an existing file is a picture this command may replace: an SVG
// file (an XML declaration, a comment or the svg element first), or an
// empty file. Tab completion offers every file name, a rules source
// included; such a file is the operator's work and is never overwritten.
bool looks_like_svg(const std::string& head)
{
    size_t i = head.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    while (i < head.size() && (head[i] == ' ' || head[i] == '\t' || head[i] == '\r' || head[i] == '\n'))
        i++;
    if (i == head.size())
        return true;
    return head[i] == '<' && head.find("<svg", i) != std::string::npos;
}

// The same for a GeoJSON file: an empty file, or one that reads whole as a
// JSON object whose top-level "type" is "FeatureCollection"
// (map/json_check.h).
bool looks_like_geojson(const std::string& file) { return geojson_replaceable(file); }

// A name ending in .geojson (any case) asks for GeoJSON rather than SVG.
bool wants_geojson(const char* file_name)
{
    static const char suffix[] = ".geojson";
    const size_t n = std::strlen(file_name);
    const size_t s = sizeof suffix - 1;
    return n > s && equal_ignore_case(file_name + n - s, suffix, s);
}

// Writes `text` to `file_name` whole (common/output_file.h), or says why
// not; whatever stood at the name before is then left as it was. Binary
// bytes: the same file on Windows.
bool write_file(FILE* out, const char* file_name, const std::string& text, bool geojson)
{
    const output_result r = write_output_file(file_name, text, geojson ? looks_like_geojson : looks_like_svg,
                                              geojson ? geojson_check_bytes + 1 : output_head_bytes);
    switch (r.outcome) {
    case output_result::step::done:
        return true;
    case output_result::step::not_a_file:
        std::fprintf(out, "\a\aError: cannot write %s: it is %s, not a file\n", shown_text(file_name).c_str(),
                     output_kind_text(r.kind));
        break;
    case output_result::step::not_replaced:
        std::fprintf(out, "\a\aError: cannot write %s: the file exists and is not %s\n",
                     shown_text(file_name).c_str(),
                     geojson ? "a GeoJSON map" : "an SVG picture");
        break;
    case output_result::step::failed:
        std::fprintf(out, "\a\aError: cannot write %s: %s\n", shown_text(file_name).c_str(), r.reason.c_str());
        break;
    }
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

}  // namespace

command_outcome map_command(program& prog, command_line& args)
{
    const char* file_name = next_word(args, file_name_separators);
    if (file_name == nullptr)
        return refuse(prog.out, status_usage, "missing argument: file_name");
    const bool geojson = wants_geojson(file_name);
    const std::string text = geojson ? map_geojson(prog.station, prog.rules) : map_svg(prog.station, prog.rules);
    if (!write_file(prog.out, file_name, text, geojson))
        return failure(status_map, "the map could not be written");
    std::fprintf(prog.out, "Map written to %s\n", shown_text(file_name).c_str());
    say_what_is_drawn(prog.out, prog);
    warn_far_rules(prog.out, prog.station, prog.rules, prog.rules_file);
    return {};
}

// Far shapes: a sector's distance is its own inner range, anything else was
// placed by coordinates, where a lost sign or a swapped pair moves it
// thousands of miles.
int warn_far_rules(FILE* out, const station_state& station, const rules_state& rules, const std::string& rules_file)
{
    const std::vector<far_rule> far = far_rules(station, rules);
    const std::string file = shown_text(rules_file.c_str());
    for (const far_rule& f : far) {
        if (f.kind == kind_sector)
            std::fprintf(out, "\a\aWarning: %s[%u]: sector begins %.0f miles from the station: ranges are in miles\n",
                         file.c_str(), static_cast<unsigned>(f.line), f.miles);
        else
            std::fprintf(out,
                         "\a\aWarning: %s[%u]: %s is %.0f miles from the station: a missing minus (or W, S), "
                         "or latitude and longitude swapped?\n",
                         file.c_str(), static_cast<unsigned>(f.line), rule_kind_name(f.kind), f.miles);
    }
    return static_cast<int>(far.size());
}
