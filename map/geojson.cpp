// The GeoJSON writer: the same station and shapes as the SVG picture, as a
// FeatureCollection that map tools lay over their own maps. Positions are
// longitude first, in degrees on WGS 84 (RFC 7946); the records' latitudes
// and longitudes are taken as such. Written by hand, as the SVG is.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "map/map.h"
#include "map/shapes.h"
#include "rules/record.h"

namespace {

// Text from the records as a JSON string: quotes, backslashes and control
// characters escaped, bytes outside printable ASCII shown as '?' (as in the
// SVG's legend).
std::string json_string(const std::string& text)
{
    std::string out = "\"";
    for (char ch : text) {
        const unsigned char c = static_cast<unsigned char>(ch);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += ch;
        } else if (c < 0x20 || c > 0x7e) {
            out += '?';
        } else {
            out += ch;
        }
    }
    return out + "\"";
}

std::string position(geo_point p)
{
    const double lat = std::max(-90.0, std::min(90.0, p.lat));
    return "[" + map_fixed(p.lon, 6) + ", " + map_fixed(lat, 6) + "]";
}

// Twice the signed area in degrees: positive for a counterclockwise ring.
double signed_area(const std::vector<geo_point>& ring)
{
    double sum = 0;
    for (size_t i = 0; i < ring.size(); i++) {
        const geo_point& a = ring[i];
        const geo_point& b = ring[(i + 1) % ring.size()];
        sum += a.lon * b.lat - b.lon * a.lat;
    }
    return sum;
}

// The part of `ring` inside `box` (one side of the box at a time): how an
// area without a far edge is cut where the picture's frame cuts it.
std::vector<geo_point> clipped(std::vector<geo_point> ring, const geo_box& box)
{
    struct edge {
        bool (*inside)(geo_point, const geo_box&);
        geo_point (*cross)(geo_point, geo_point, const geo_box&);
    };
    static const edge edges[] = {
        {[](geo_point p, const geo_box& b) { return p.lat >= b.lat_min; },
         [](geo_point p, geo_point q, const geo_box& b) {
             const double t = (b.lat_min - p.lat) / (q.lat - p.lat);
             return geo_point{b.lat_min, p.lon + t * (q.lon - p.lon)};
         }},
        {[](geo_point p, const geo_box& b) { return p.lat <= b.lat_max; },
         [](geo_point p, geo_point q, const geo_box& b) {
             const double t = (b.lat_max - p.lat) / (q.lat - p.lat);
             return geo_point{b.lat_max, p.lon + t * (q.lon - p.lon)};
         }},
        {[](geo_point p, const geo_box& b) { return p.lon >= b.lon_min; },
         [](geo_point p, geo_point q, const geo_box& b) {
             const double t = (b.lon_min - p.lon) / (q.lon - p.lon);
             return geo_point{p.lat + t * (q.lat - p.lat), b.lon_min};
         }},
        {[](geo_point p, const geo_box& b) { return p.lon <= b.lon_max; },
         [](geo_point p, geo_point q, const geo_box& b) {
             const double t = (b.lon_max - p.lon) / (q.lon - p.lon);
             return geo_point{p.lat + t * (q.lat - p.lat), b.lon_max};
         }},
    };
    for (const edge& e : edges) {
        std::vector<geo_point> kept;
        for (size_t i = 0; i < ring.size(); i++) {
            const geo_point p = ring[i];
            const geo_point q = ring[(i + 1) % ring.size()];
            const bool p_in = e.inside(p, box);
            const bool q_in = e.inside(q, box);
            if (p_in)
                kept.push_back(p);
            if (p_in != q_in)
                kept.push_back(e.cross(p, q, box));
        }
        ring = std::move(kept);
    }
    return ring;
}

// A ring as GeoJSON writes it: closed (its first position again at the
// end), the outer one counterclockwise and holes clockwise, and moved by a
// whole turn when it lies wholly past 180 degrees (the shapes are built
// next to the station's longitude).
std::string ring_text(std::vector<geo_point> ring, bool outer)
{
    if ((signed_area(ring) > 0) != outer)
        std::reverse(ring.begin(), ring.end());
    double lon_min = ring[0].lon;
    double lon_max = ring[0].lon;
    for (const geo_point& p : ring) {
        lon_min = std::min(lon_min, p.lon);
        lon_max = std::max(lon_max, p.lon);
    }
    const double shift = lon_min > 180 ? -360 : lon_max < -180 ? 360 : 0;
    std::string text = "[";
    for (size_t i = 0; i <= ring.size(); i++) {
        const geo_point& p = ring[i % ring.size()];
        text += (i == 0 ? "" : ", ") + position({p.lat, p.lon + shift});
    }
    return text + "]";
}

const char* action_name(rule_look look)
{
    return look == rule_look::pass ? "pass" : look == rule_look::drop ? "drop" : "other";
}

std::string number(double v) { return map_fixed(v, 6); }

// The rule's own values, as its record holds them.
std::string rule_properties(const filter_rule& r)
{
    const uint8_t kind = rule_kind(r);
    std::string p = "\"line\": " + std::to_string(rule_line_number(r)) + ", \"action\": \"" +
                    action_name(look_of(r)) + "\", \"kind\": " + json_string(rule_kind_name(kind));
    if (kind == kind_circle)
        p += ", \"radius_miles\": " + number(get_rule_float(r, 0));
    else if (kind == kind_sector)
        p += ", \"angle1\": " + number(get_rule_float(r, 0)) + ", \"angle2\": " + number(get_rule_float(r, 1)) +
             ", \"inner_miles\": " + number(get_rule_float(r, 2)) + ", \"outer_miles\": " + number(get_rule_float(r, 3));
    else if (kind == kind_compass && r.bytes[0] > 0 && r.bytes[0] < compass_name_count)
        p += ", \"direction\": " + json_string(compass_names[r.bytes[0]]);
    return p + ", \"text\": " + json_string(rule_text(r));
}

}  // namespace

std::string map_geojson(const station_state& station, const rules_state& rules)
{
    geo_point at;
    const bool has_station = station_position(station, at);
    const geo_point* where = has_station ? &at : nullptr;
    const geo_box seen = map_view_of(station, rules).seen();
    std::vector<std::string> features;
    if (has_station)
        features.push_back("{\"type\": \"Feature\", \"geometry\": {\"type\": \"Point\", \"coordinates\": " +
                           position({at.lat, at.lon}) + "}, \"properties\": {\"kind\": \"station\", \"name\": " +
                           json_string(map_station_name(station.config)) + "}}");
    const int shown = std::min<int>(rules.rule_count, rule_limit);
    for (int i = 0; i < shown; i++) {
        const filter_rule& r = rules.rule_table[i];
        if (!is_geographic(r))
            continue;
        const geo_shape s = make_shape(r, where, seen, where != nullptr ? at.lon : 0);
        std::string geometry = "null";
        std::string note;
        std::vector<std::string> rings;
        for (const std::vector<geo_point>& ring : s.rings) {
            const std::vector<geo_point> kept = s.open ? clipped(ring, seen) : ring;
            if (kept.size() >= 3)
                rings.push_back(ring_text(kept, rings.empty()));
        }
        if (s.drawn && !rings.empty()) {
            geometry = "{\"type\": \"Polygon\", \"coordinates\": [";
            for (size_t k = 0; k < rings.size(); k++)
                geometry += (k == 0 ? "" : ", ") + rings[k];
            geometry += "]}";
        } else {
            note = ", \"note\": " + json_string(s.note.empty() ? "not drawn" : s.note);
        }
        features.push_back("{\"type\": \"Feature\", \"geometry\": " + geometry + ", \"properties\": {" +
                           rule_properties(r) + note + "}}");
    }
    std::string text = "{\"type\": \"FeatureCollection\", \"features\": [";
    for (size_t k = 0; k < features.size(); k++)
        text += (k == 0 ? "\n" : ",\n") + features[k];
    return text + "\n]}\n";
}
