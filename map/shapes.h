// The geographic rules as shapes on the ground, read from the rule records
// exactly as a download would send them.
//
// What each record means on the ground:
// - circle: the points within the radius (miles) of the centre, measured
//   along the ground, so the outline is a true ground circle;
// - rectangle: the latitudes and longitudes between its two corners, in
//   either order;
// - compass: the ground beyond the point in the named direction: the
//   half-plane north of its latitude for N (east of its longitude for E, and
//   so on), the quadrant for NE, SE, SW and NW. It has no far edge;
// - sector: around the station, the bearings from angle 1 clockwise to
//   angle 2 (all of them when the two are equal or a full turn apart),
//   between the inner and the outer range in miles. An outer range of 0 (none
//   given) leaves it without a far edge.
// Shapes without a far edge are drawn out past the edge of the view.
//
// Each shape is drawn whole where it lies nearest a reference longitude (the
// station's): its outline is moved by whole turns as one piece, never point
// by point, so a circle across 180 degrees stays round and a rectangle keeps
// the longitudes between its corners as the device compares them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "config/station_config.h"
#include "map/geo.h"
#include "map/view.h"
#include "rules/rules.h"

enum class rule_look { pass, drop, other };

rule_look look_of(const filter_rule& r);

bool is_geographic(const filter_rule& r);

// The station position the records would send, or false when the record
// holds 0, 0 (the default: no position compiled).
bool station_position(const station_state& station, geo_point& at);

struct geo_shape {
    // Closed outlines in degrees, filled even-odd (a full ring is two).
    // None when the record describes nothing that can be drawn.
    std::vector<std::vector<geo_point>> rings;
    std::vector<geo_point> marks;  // the points the rule names: centre, corners, compass point
    geo_point label{0, 0};         // where its line number goes
    bool drawn = false;
    bool open = false;  // reaches past the view
    std::string note;   // why it is not drawn, for the legend
};

// The points a view must show for `r` to be seen: its outline, or for a
// shape without a far edge, its near part. `station` is null when there is
// no position (sectors then have no place).
std::vector<geo_point> frame_points(const filter_rule& r, const geo_point* station, double ref_lon);

// The shape of `r` near `ref_lon`, its open sides carried past `seen`.
geo_shape make_shape(const filter_rule& r, const geo_point* station, const geo_box& seen, double ref_lon);

// How far the nearest part of `r`'s shape lies from the station, in miles
// (0 when the station is inside it). For a compass rule, the distance to its
// point: a wrong point is the fault to catch, and its open area may reach
// the station whatever the point. Negative when the rule has no place.
double distance_from_station(const filter_rule& r, geo_point station);

// The legend's text for a rule, e.g. "circle 25.000 mi around 45.500000,
// -122.750000".
std::string rule_text(const filter_rule& r);
