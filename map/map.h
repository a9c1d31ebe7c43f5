// The rules map: a self-contained SVG picture (or the same as GeoJSON) of what a download would send
// (the station position, every geographic rule drawn from its record, a
// legend of every rule with the implicit action), and the check that finds
// shapes far from the station, the usual sign of a lost minus or swapped
// coordinates.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "config/station_config.h"
#include "map/labels.h"
#include "map/view.h"
#include "rules/rules.h"

// The picture, byte for byte the same on every host: every number in it is
// written with a fixed number of decimals.
std::string map_svg(const station_state& station, const rules_state& rules);

// The same as a GeoJSON FeatureCollection (longitude first, WGS 84): the
// station as a Point, each geographic rule as a Polygon (circles and sectors
// as polygons of a vertex every 5 degrees, areas without a far edge cut at
// the frame of the picture), or a MultiPolygon where it crosses 180 degrees
// and is cut there, every position within -180..180 and -90..90, a shape
// over a pole closed along the pole's latitude line; with its line, action,
// kind, values (as the record holds them, null for infinity) and text as
// properties; a rule that cannot be drawn has no geometry and a note.
std::string map_geojson(const station_state& station, const rules_state& rules);

// Shared by the two writers: `v` with `decimals` fixed decimals, the same
// text on every host, and the station's call sign with its SSID.
std::string map_fixed(double v, int decimals);
std::string map_station_name(const station_config& c);

// The view map_svg draws with, to find a position's pixel in the picture.
map_view map_view_of(const station_state& station, const rules_state& rules);

// Every label of the plot as map_svg places and writes it: the station's
// name first when there is a station, then the line number of each drawn
// shape in table order.
std::vector<map_label> map_labels(const station_state& station, const rules_state& rules);

// Shapes further than this from the station are reported.
constexpr double far_limit_miles = 500;

struct far_rule {
    uint16_t line;  // in the rules file
    uint8_t kind;
    double miles;   // from the station to the nearest part of the shape
};

// The geographic rules whose shapes lie more than far_limit_miles from the
// station, in table order; none when the station has no position.
std::vector<far_rule> far_rules(const station_state& station, const rules_state& rules);
