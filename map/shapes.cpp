#include "map/shapes.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>

#include "map/map.h"
#include "rules/record.h"

namespace {

// One outline point every 5 degrees of bearing: smooth at any size drawn.
constexpr double arc_step = 5;
// A circle or range this long (half the Earth's circumference) covers the
// whole globe: there is no outline to draw.
constexpr double half_globe_miles = pi * earth_radius_miles;

double slot(const filter_rule& r, int i) { return static_cast<double>(get_rule_float(r, i)); }

geo_point slot_point(const filter_rule& r, int lat_slot) { return {slot(r, lat_slot), slot(r, lat_slot + 1)}; }

bool drawable_length(double miles) { return std::isfinite(miles) && miles >= 0 && miles < half_globe_miles; }

// Points every arc_step degrees from bearing `from` clockwise over `sweep`
// degrees at `miles` from `centre`, both ends included.
void add_arc(std::vector<geo_point>& ring, geo_point centre, double from, double sweep, double miles)
{
    const int steps = std::max(1, static_cast<int>(std::ceil(sweep / arc_step)));
    for (int i = 0; i <= steps; i++)
        ring.push_back(travel(centre, from + sweep * i / steps, miles));
}

std::vector<geo_point> box_ring(double lat_a, double lon_a, double lat_b, double lon_b)
{
    return {{lat_a, lon_a}, {lat_a, lon_b}, {lat_b, lon_b}, {lat_b, lon_a}};
}

struct sector_args {
    double from;   // bearing where the wedge begins
    double sweep;  // degrees clockwise, 360 for all bearings
    double inner;
    double outer;  // 0: none
};

sector_args sector_of(const filter_rule& r)
{
    sector_args s{slot(r, 0), std::fmod(slot(r, 1) - slot(r, 0) + 360, 360), slot(r, 2), slot(r, 3)};
    if (s.sweep == 0)
        s.sweep = 360;
    return s;
}

bool sector_open(const sector_args& s) { return !(s.outer > 0) || !std::isfinite(s.outer); }

// The latitude and longitude limits of a compass area, open sides at `seen`,
// its point `p` as drawn. The device compares longitudes between -180 and
// 180: east of the point ends at 180, west of it at -180.
geo_box compass_box(const filter_rule& r, geo_point p, const geo_box& seen)
{
    const double record_lon = slot(r, 2);
    geo_box b = seen;
    switch (r.bytes[0]) {
    case 1: b.lat_min = p.lat; break;                         // N
    case 2: b.lat_min = p.lat; b.lon_min = p.lon; break;      // NE
    case 3: b.lon_min = p.lon; break;                         // E
    case 4: b.lat_max = p.lat; b.lon_min = p.lon; break;      // SE
    case 5: b.lat_max = p.lat; break;                         // S
    case 6: b.lat_max = p.lat; b.lon_max = p.lon; break;      // SW
    case 7: b.lon_max = p.lon; break;                         // W
    case 8: b.lat_min = p.lat; b.lon_max = p.lon; break;      // NW
    default: b = {p.lat, p.lat, p.lon, p.lon}; break;
    }
    const uint8_t code = r.bytes[0];
    if (code >= 2 && code <= 4)  // NE, E, SE
        b.lon_max = std::min(b.lon_max, p.lon + (180 - record_lon));
    if (code >= 6 && code <= 8)  // SW, W, NW
        b.lon_min = std::max(b.lon_min, p.lon - (record_lon + 180));
    b.lat_max = std::max(b.lat_max, b.lat_min);
    b.lon_max = std::max(b.lon_max, b.lon_min);
    return b;
}

// A distance from the station that reaches past every edge of `seen`.
double reach_past(geo_point station, const geo_box& seen)
{
    double far = 0;
    for (double lat : {seen.lat_min, seen.lat_max})
        for (double lon : {seen.lon_min, seen.lon_max})
            far = std::max(far, distance_miles(station, {lat, lon}));
    return std::min(far * 1.2, 0.95 * half_globe_miles);
}

// Only a few bounded numbers per text; a value too large for a float field
// (infinity) prints as "inf". 400 characters hold four of the longest.
__attribute__((format(printf, 1, 2))) std::string format(const char* fmt, ...)
{
    char text[400];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    return text;
}

std::string call_sign_text(const filter_rule& r)
{
    // Six bytes, without a terminator when the pattern fills them.
    std::string call;
    for (size_t i = 0; i < rule_call_sign_size && r.bytes[i] != 0; i++)
        call += static_cast<char>(r.bytes[i]);
    const uint8_t mods = rule_action_mods(r);
    if (mods & mod_any)
        return "*";
    if (mods & mod_wildcard)
        return call + "*";
    if (mods & mod_ssid)
        return call + "-" + std::to_string(r.bytes[rule_ssid_offset]);
    return call;
}

// How far `r`'s shape moves (whole turns) to lie nearest `ref_lon`, judged
// by one point of it: the centre, the middle of the rectangle's longitudes,
// the compass point. A sector is drawn around the station itself.
double shift_of(const filter_rule& r, double ref_lon)
{
    double lon = 0;
    switch (rule_kind(r)) {
    case kind_circle:
    case kind_compass: lon = slot(r, 2); break;
    case kind_rectangle: lon = (slot(r, 1) + slot(r, 3)) / 2; break;
    default: return 0;
    }
    const double shift = lon_near(lon, ref_lon) - lon;
    return std::isfinite(shift) ? shift : 0;
}

geo_point moved(geo_point p, double shift) { return {p.lat, p.lon + shift}; }

}  // namespace

rule_look look_of(const filter_rule& r)
{
    switch (rule_action_mods(r) & 0x0F) {
    case rule_action_pass:
        return rule_look::pass;
    case rule_action_drop:
        return rule_look::drop;
    default:
        return rule_look::other;
    }
}

bool is_geographic(const filter_rule& r)
{
    const uint8_t kind = rule_kind(r);
    return kind >= kind_circle && kind <= kind_sector;
}

bool station_position(const station_state& station, geo_point& at)
{
    at = {static_cast<double>(station.config.base_lat), static_cast<double>(station.config.base_lon)};
    return std::isfinite(at.lat) && std::isfinite(at.lon) && !(at.lat == 0 && at.lon == 0);
}

std::vector<geo_point> frame_points(const filter_rule& r, const geo_point* station, double ref_lon)
{
    switch (rule_kind(r)) {
    case kind_circle:
    case kind_rectangle: {
        const geo_shape s = make_shape(r, station, geo_box{0, 0, 0, 0}, ref_lon);
        std::vector<geo_point> points = s.marks;
        for (const auto& ring : s.rings)
            points.insert(points.end(), ring.begin(), ring.end());
        return points;
    }
    case kind_compass:
        return {moved(slot_point(r, 1), shift_of(r, ref_lon))};
    case kind_sector: {
        if (station == nullptr)
            return {};
        const sector_args s = sector_of(r);
        std::vector<geo_point> points{*station};
        // The near edge, and the far one when there is one.
        if (drawable_length(s.inner) && s.inner > 0)
            add_arc(points, *station, s.from, s.sweep, s.inner);
        if (!sector_open(s) && drawable_length(s.outer))
            add_arc(points, *station, s.from, s.sweep, s.outer);
        return points;
    }
    default:
        return {};
    }
}

geo_shape make_shape(const filter_rule& r, const geo_point* station, const geo_box& seen, double ref_lon)
{
    geo_shape s;
    const double shift = shift_of(r, ref_lon);
    switch (rule_kind(r)) {
    case kind_circle: {
        const double radius = slot(r, 0);
        const geo_point centre = moved(slot_point(r, 1), shift);
        s.label = centre;
        if (!drawable_length(radius) || radius <= 0) {
            s.marks = {centre};  // so that the view still shows where it is
            s.note = "radius covers the whole Earth";
            return s;
        }
        // No mark at the centre: it would hide the fill where the eye looks.
        std::vector<geo_point> ring;
        add_arc(ring, centre, 0, 360 - arc_step, radius);
        s.rings.push_back(ring);
        s.label = ring[0];  // the northmost point: the centre stays clear
        s.drawn = true;
        return s;
    }
    case kind_rectangle: {
        const geo_point a = moved(slot_point(r, 0), shift);
        const geo_point b = moved(slot_point(r, 2), shift);
        s.marks = {a, b};
        s.rings.push_back(box_ring(a.lat, a.lon, b.lat, b.lon));
        s.label = {std::max(a.lat, b.lat), std::min(a.lon, b.lon)};
        s.drawn = true;
        return s;
    }
    case kind_compass: {
        s.marks = {moved(slot_point(r, 1), shift)};
        const geo_box b = compass_box(r, s.marks[0], seen);
        s.label = s.marks[0];
        s.rings.push_back(box_ring(b.lat_min, b.lon_min, b.lat_max, b.lon_max));
        s.drawn = s.open = true;
        return s;
    }
    case kind_sector: {
        if (station == nullptr) {
            s.note = "around the station, which has no position";
            return s;
        }
        const sector_args a = sector_of(r);
        if (!drawable_length(a.inner)) {
            s.note = "inner range beyond the far side of the Earth";
            return s;
        }
        s.open = sector_open(a) || !drawable_length(a.outer);
        const double outer = s.open ? std::max(a.inner, reach_past(*station, seen)) : a.outer;
        std::vector<geo_point> ring;
        if (a.sweep < 360) {
            add_arc(ring, *station, a.from, a.sweep, outer);
            if (a.inner > 0)
                add_arc(ring, *station, a.from + a.sweep, -a.sweep, a.inner);
            else
                ring.push_back(*station);
            s.rings.push_back(ring);
        } else {
            add_arc(ring, *station, 0, 360 - arc_step, outer);
            s.rings.push_back(ring);
            if (a.inner > 0) {
                ring.clear();
                add_arc(ring, *station, 0, 360 - arc_step, a.inner);
                s.rings.push_back(ring);
            }
        }
        // Halfway across the band on the middle bearing; an open band is
        // labelled a little beyond its inner edge.
        const double label_range = s.open ? a.inner + 0.25 * (outer - a.inner) : (a.inner + a.outer) / 2;
        s.label = travel(*station, a.from + a.sweep / 2, label_range);
        s.drawn = true;
        return s;
    }
    default:
        return s;
    }
}

double distance_from_station(const filter_rule& r, geo_point station)
{
    switch (rule_kind(r)) {
    case kind_circle: {
        const double radius = slot(r, 0);
        const double to_centre = distance_miles(station, slot_point(r, 1));
        return std::isfinite(radius) ? std::max(0.0, to_centre - radius) : 0;
    }
    case kind_rectangle: {
        const geo_point a = slot_point(r, 0);
        const geo_point b = slot_point(r, 2);
        // The station moved into the rectangle's latitudes and longitudes:
        // its nearest point, close enough at the distances that matter here.
        const geo_point nearest{std::min(std::max(station.lat, std::min(a.lat, b.lat)), std::max(a.lat, b.lat)),
                                std::min(std::max(station.lon, std::min(a.lon, b.lon)), std::max(a.lon, b.lon))};
        return distance_miles(station, nearest);
    }
    case kind_compass:
        return distance_miles(station, slot_point(r, 1));
    case kind_sector:
        return sector_of(r).inner;
    default:
        return -1;
    }
}

std::string rule_text(const filter_rule& r)
{
    const std::string kind = rule_kind_name(rule_kind(r));
    switch (rule_kind(r)) {
    case kind_destin:
    case kind_source:
        return kind + " " + call_sign_text(r);
    case kind_circle:
        return kind + format(" %.3f mi around %.6f, %.6f", slot(r, 0), slot(r, 1), slot(r, 2));
    case kind_compass: {
        const uint8_t code = r.bytes[0] < compass_name_count ? r.bytes[0] : 0;
        return kind + " " + compass_names[code] + format(" of %.6f, %.6f", slot(r, 1), slot(r, 2));
    }
    case kind_rectangle:
        return kind + format(" %.6f, %.6f to %.6f, %.6f", slot(r, 0), slot(r, 1), slot(r, 2), slot(r, 3));
    case kind_sector: {
        const sector_args s = sector_of(r);
        const std::string bearings = format(" %.3f to %.3f deg", slot(r, 0), slot(r, 1));
        if (sector_open(s))
            return kind + bearings + format(", from %.3f mi outwards", s.inner);
        return kind + bearings + format(", %.3f to %.3f mi", s.inner, s.outer);
    }
    default:
        return kind;
    }
}

std::vector<far_rule> far_rules(const station_state& station, const rules_state& rules)
{
    std::vector<far_rule> far;
    geo_point at;
    if (!station_position(station, at))
        return far;
    const int count = std::min<int>(rules.rule_count, rule_limit);
    for (int i = 0; i < count; i++) {
        const filter_rule& r = rules.rule_table[i];
        const double miles = is_geographic(r) ? distance_from_station(r, at) : -1;
        if (miles > far_limit_miles)
            far.push_back({rule_line_number(r), rule_kind(r), miles});
    }
    return far;
}
