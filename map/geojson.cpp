// The GeoJSON writer: the same station and shapes as the SVG picture, as a
// FeatureCollection that map tools lay over their own maps. Positions are
// longitude first, in degrees on WGS 84 (RFC 7946); the records' latitudes
// and longitudes are taken as such. Written by hand, as the SVG is.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/json_text.h"
#include "map/geo.h"
#include "map/map.h"
#include "map/shapes.h"
#include "rules/record.h"

namespace {

// Text from the records as a JSON string: bytes outside printable ASCII
// shown as '?', as in the SVG's legend.
std::string json_string(const std::string& text) { return ::json_string(text, json_other_bytes::replaced); }

// A position within -180..180 and -90..90 (a longitude beyond is moved by
// whole turns; the shapes' rings arrive already cut at 180).
std::string position(geo_point p)
{
    const double lat = std::max(-90.0, std::min(90.0, p.lat));
    const double lon = p.lon > 180 || p.lon < -180 ? lon_near(p.lon, 0) : p.lon;
    return "[" + map_fixed(lon, 6) + ", " + map_fixed(lat, 6) + "]";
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

// ---- The globe's edges.
//
// The shapes come drawn on an unrolled plane of longitudes next to the
// station's (map/shapes.h); RFC 7946 wants every position within -180..180
// and a shape that crosses 180 cut there (3.1.9). Each shape is therefore
// brought to one plane whose longitudes run on past 180, its rings oriented
// (outer counterclockwise, holes clockwise), every ring copied by the whole
// turns that reach into -180..180, and the lot cut at -180 and 180: what
// lies on both sides becomes a MultiPolygon. A ring that goes round a pole
// (a circle or sector over it) is closed along the pole's latitude line
// first, so that the pole lies inside.

using ring_points = std::vector<geo_point>;

// The whole turns to take from `d` to bring it within -180 up to, not
// including, 180.
double turn_of(double d) { return 360 * std::floor((d + 180) / 360); }

// A ring of points from great-circle arcs, its longitudes made continuous:
// each point within half a turn of the one before (travel() keeps them next
// to the centre, which jumps where a ring goes round a pole). Returns the
// whole turns the ring makes round the pole: 0 for a ring beside it, -1
// going west, +1 going east.
int unwrap(ring_points& ring)
{
    for (size_t i = 1; i < ring.size(); i++) {
        const double turn = turn_of(ring[i].lon - ring[i - 1].lon);
        if (turn != 0)
            ring[i].lon -= turn;
    }
    // The closing step back to the first point, the same way.
    const double step = ring.front().lon - ring.back().lon;
    const double back = ring.back().lon + (step - turn_of(step));
    return static_cast<int>(std::lround((back - ring.front().lon) / 360));
}

// A ring that goes round a pole (`turns` as unwrap gives it), opened where
// it crosses the meridian `seam` (or one a whole turn from it) and run
// from there once round: the points from `seam` to `seam` + 360 * turns.
ring_points opened_at(const ring_points& ring, int turns, double seam)
{
    const size_t n = ring.size();
    const double w = 360.0 * turns;
    const auto at = [&](size_t i) { return i < n ? ring[i] : geo_point{ring[i - n].lat, ring[i - n].lon + w}; };
    for (size_t i = 0; i < n; i++) {
        const geo_point a = at(i);
        const geo_point b = at(i + 1);
        const double ka = std::floor((a.lon - seam) / 360);
        const double kb = std::floor((b.lon - seam) / 360);
        if (ka == kb)
            continue;
        const double x = seam + 360 * std::max(ka, kb);
        const double lat = a.lat + (x - a.lon) * (b.lat - a.lat) / (b.lon - a.lon);
        ring_points path{{lat, x}};
        for (size_t k = i + 1; k <= i + n; k++)
            path.push_back(at(k));
        path.push_back({lat, x + w});
        // Moved by whole turns to run between `seam` and `seam` + 360.
        const double shift = (w > 0 ? seam : seam - w) - x;
        for (geo_point& p : path)
            p.lon += shift;
        return path;
    }
    return ring;
}

// Whether `p` lies inside `ring` (even-odd, on the plane). A ring that
// spans a whole turn (round a pole, or a compass area all the way round)
// holds a point at any whole turn's distance.
bool contains(const ring_points& ring, geo_point p)
{
    double lo = ring[0].lon;
    double hi = ring[0].lon;
    for (const geo_point& q : ring) {
        lo = std::min(lo, q.lon);
        hi = std::max(hi, q.lon);
    }
    if (hi - lo >= 360 - 1e-9)
        p.lon -= 360 * std::floor((p.lon - lo) / 360);
    bool in = false;
    for (size_t i = 0, j = ring.size() - 1; i < ring.size(); j = i++) {
        const geo_point& a = ring[i];
        const geo_point& b = ring[j];
        if ((a.lat > p.lat) != (b.lat > p.lat) &&
            p.lon < a.lon + (p.lat - a.lat) * (b.lon - a.lon) / (b.lat - a.lat))
            in = !in;
    }
    return in;
}

struct oriented_ring {
    ring_points points;
    bool outer;
};

// The part west of longitude `c` of the area the rings bound, the area on
// each ring's left. A ring wholly on one side is kept or left whole; the
// pieces of the rings that cross are joined along the line, northwards from
// where one leaves to where the next comes back, into outer rings. A point
// on the line counts as east of it: a ring that runs along the line (the
// globe's outline, a cap closed at 180) is then joined with the pieces of
// the others, and one that only touches it from the east leaves nothing.
std::vector<oriented_ring> west_of(const std::vector<oriented_ring>& rings, double c)
{
    std::vector<oriented_ring> out;
    std::vector<ring_points> pieces;
    for (const oriented_ring& r : rings) {
        const ring_points& p = r.points;
        const size_t n = p.size();
        size_t outside = n;
        size_t inside_count = 0;
        for (size_t i = 0; i < n; i++) {
            if (p[i].lon < c)
                inside_count++;
            else
                outside = i;
        }
        if (inside_count == n) {
            out.push_back(r);
            continue;
        }
        if (inside_count == 0)
            continue;
        const auto cross = [c](geo_point in, geo_point away) {
            if (away.lon == c)
                return away;
            return geo_point{in.lat + (c - in.lon) * (away.lat - in.lat) / (away.lon - in.lon), c};
        };
        ring_points piece;
        for (size_t k = 1; k <= n; k++) {
            const geo_point& a = p[(outside + k - 1) % n];
            const geo_point& b = p[(outside + k) % n];
            const bool a_in = a.lon < c;
            const bool b_in = b.lon < c;
            if (!a_in && b_in) {
                piece = {cross(b, a), b};
            } else if (a_in && b_in) {
                piece.push_back(b);
            } else if (a_in && !b_in) {
                piece.push_back(cross(a, b));
                pieces.push_back(piece);
                piece.clear();
            }
        }
    }
    std::vector<bool> used(pieces.size(), false);
    for (size_t first = 0; first < pieces.size(); first++) {
        if (used[first])
            continue;
        ring_points ring;
        size_t at = first;
        while (true) {
            used[at] = true;
            ring.insert(ring.end(), pieces[at].begin(), pieces[at].end());
            // The nearest piece that comes back north of where this one left.
            const double left_at = pieces[at].back().lat;
            size_t next = pieces.size();
            for (size_t k = 0; k < pieces.size(); k++) {
                const double back_at = pieces[k].front().lat;
                if ((!used[k] || k == first) && back_at >= left_at &&
                    (next == pieces.size() || back_at < pieces[next].front().lat))
                    next = k;
            }
            if (next == pieces.size() || next == first)
                break;
            at = next;
        }
        ring_points joined;
        for (const geo_point& q : ring)
            if (joined.empty() || q.lat != joined.back().lat || q.lon != joined.back().lon)
                joined.push_back(q);
        while (joined.size() > 1 && joined.back().lat == joined.front().lat && joined.back().lon == joined.front().lon)
            joined.pop_back();
        if (joined.size() >= 3 && signed_area(joined) != 0)
            out.push_back({joined, true});
    }
    return out;
}

// The rings turned half round (a longitude and latitude each negated,
// exactly): east of -180 becomes west of 180.
std::vector<oriented_ring> half_turned(std::vector<oriented_ring> rings)
{
    for (oriented_ring& r : rings)
        for (geo_point& p : r.points)
            p = {-p.lat, -p.lon};
    return rings;
}

// One polygon of the output: its outer ring, then its holes.
using polygon = std::vector<ring_points>;

// The area the rings bound on the plane, within -180..180: its rings
// oriented by how deep each lies among the others (even: outer,
// counterclockwise; odd: hole, clockwise), copied by the whole turns that
// reach into -180..180, and cut at both ends; each hole then goes with the
// smallest outer ring around it.
std::vector<polygon> on_the_globe(std::vector<ring_points> rings)
{
    std::vector<oriented_ring> oriented;
    for (size_t i = 0; i < rings.size(); i++) {
        // Judged by the point of the ring furthest from 180 degrees and
        // from the poles, where the outline of the globe and a ring closed
        // along a pole's latitude line run.
        geo_point probe = rings[i][0];
        double clearance = -1;
        for (const geo_point& p : rings[i]) {
            const double from_180 = 180 - std::fabs(p.lon - turn_of(p.lon));
            const double c = std::min(from_180, 90 - std::fabs(p.lat));
            if (c > clearance) {
                clearance = c;
                probe = p;
            }
        }
        int depth = 0;
        for (size_t j = 0; j < rings.size(); j++)
            if (j != i && contains(rings[j], probe))
                depth++;
        const bool outer = depth % 2 == 0;
        if ((signed_area(rings[i]) > 0) != outer)
            std::reverse(rings[i].begin(), rings[i].end());
        oriented.push_back({rings[i], outer});
    }
    std::vector<oriented_ring> copies;
    for (int k = -2; k <= 2; k++)
        for (const oriented_ring& r : oriented) {
            double lo = r.points[0].lon;
            double hi = lo;
            for (const geo_point& p : r.points) {
                lo = std::min(lo, p.lon);
                hi = std::max(hi, p.lon);
            }
            if (!(lo + 360 * k < 180 && hi + 360 * k > -180))
                continue;
            oriented_ring copy = r;
            if (k != 0)
                for (geo_point& p : copy.points)
                    p.lon += 360 * k;
            copies.push_back(copy);
        }
    const std::vector<oriented_ring> cut = half_turned(west_of(half_turned(west_of(copies, 180)), 180));
    std::vector<polygon> polygons;
    std::vector<double> areas;
    for (const oriented_ring& r : cut)
        if (r.outer) {
            polygons.push_back({r.points});
            areas.push_back(std::fabs(signed_area(r.points)));
        }
    for (const oriented_ring& r : cut) {
        if (r.outer)
            continue;
        size_t best = polygons.size();
        for (size_t k = 0; k < polygons.size(); k++)
            if (contains(polygons[k][0], r.points[0]) && (best == polygons.size() || areas[k] < areas[best]))
                best = k;
        if (best < polygons.size())
            polygons[best].push_back(r.points);
    }
    return polygons;
}

// The rings of a circle or sector brought onto one plane. The shapes are
// drawn clockwise round what they hold (map/shapes.cpp: bearings grow
// clockwise), so the ground a ring holds lies on its right:
// - a ring round a pole is opened at `seam` and closed along the pole's
//   latitude line (west round the north pole, east round the south one);
//   two rings round the same pole (a full ring's edges over it) are joined
//   into the band between them;
// - a ring beside the poles that turns counterclockwise on the plane goes
//   round the ground opposite its centre: what it holds is the rest of the
//   globe, both poles included (a circle wider than a quarter of the
//   Earth). For a shape with a far edge (`closed`) the globe's outline is
//   added, so that the ring becomes a hole in it, or a ring round a pole is
//   closed at the other pole. A band with such a ring, or an open shape, is
//   left as drawn.
std::vector<ring_points> arc_rings(std::vector<ring_points> rings, double seam, bool closed)
{
    std::vector<ring_points> plain;
    std::vector<ring_points> round;
    std::vector<int> turns;
    bool rest_of_globe = false;
    for (ring_points& r : rings) {
        const int t = unwrap(r);
        if (t == 0) {
            if (signed_area(r) > 0)
                rest_of_globe = !rest_of_globe;
            plain.push_back(r);
        } else {
            round.push_back(opened_at(r, t, seam));
            turns.push_back(t);
        }
    }
    rest_of_globe = rest_of_globe && closed;
    const auto mean_lat = [](const ring_points& r) {
        double sum = 0;
        for (const geo_point& p : r)
            sum += std::fabs(p.lat);
        return sum / static_cast<double>(r.size());
    };
    if (round.size() == 2 && turns[0] == turns[1]) {
        ring_points band = mean_lat(round[0]) < mean_lat(round[1]) ? round[0] : round[1];
        const ring_points& nearer = mean_lat(round[0]) < mean_lat(round[1]) ? round[1] : round[0];
        band.insert(band.end(), nearer.rbegin(), nearer.rend());
        plain.push_back(band);
    } else {
        for (size_t i = 0; i < round.size(); i++) {
            ring_points r = round[i];
            const double pole = (turns[i] < 0) != rest_of_globe ? 90 : -90;
            r.push_back({pole, r.back().lon});
            r.push_back({pole, r.front().lon});
            plain.push_back(r);
        }
        if (rest_of_globe && round.empty())
            plain.push_back({{-90, -180}, {-90, 180}, {90, 180}, {90, -180}});
    }
    return plain;
}

std::string ring_text(const ring_points& ring)
{
    std::string text = "[";
    for (size_t i = 0; i <= ring.size(); i++)
        text += (i == 0 ? "" : ", ") + position(ring[i % ring.size()]);
    return text + "]";
}

std::string polygon_text(const polygon& p)
{
    std::string text = "[";
    for (size_t k = 0; k < p.size(); k++)
        text += (k == 0 ? "" : ", ") + ring_text(p[k]);
    return text + "]";
}

const char* action_name(rule_look look)
{
    return look == rule_look::pass ? "pass" : look == rule_look::drop ? "drop" : "other";
}

// A value of the record as JSON: the shortest decimal that reads back as
// the same float (25, 45.6, 1e+30), written out here rather than by printf's
// %g so that every C library gives the same text. JSON has no infinity:
// a value held as infinity (too large for its field) or as not-a-number is
// written as null.
std::string number(float v)
{
    if (!std::isfinite(v))
        return "null";
    if (v == 0)
        return "0";
    char text[40];
    for (int digits = 1; digits <= 9; digits++) {
        std::snprintf(text, sizeof text, "%.*e", digits - 1, static_cast<double>(v));
        if (std::strtof(text, nullptr) == v)
            break;
    }
    // text: [-]d[.ddd]e(+|-)dd
    std::string mantissa;
    const char* c = text;
    const bool negative = *c == '-';
    if (negative)
        c++;
    for (; *c != 'e'; c++)
        if (*c != '.')
            mantissa += *c;
    const int exponent = std::atoi(c + 1);
    while (mantissa.size() > 1 && mantissa.back() == '0')
        mantissa.pop_back();
    const int n = static_cast<int>(mantissa.size());
    std::string out = negative ? "-" : "";
    if (exponent >= 0 && exponent < 21) {
        if (exponent >= n - 1)
            out += mantissa + std::string(static_cast<size_t>(exponent - (n - 1)), '0');
        else
            out += mantissa.substr(0, static_cast<size_t>(exponent) + 1) + "." +
                   mantissa.substr(static_cast<size_t>(exponent) + 1);
    } else if (exponent < 0 && exponent > -7) {
        out += "0." + std::string(static_cast<size_t>(-exponent - 1), '0') + mantissa;
    } else {
        out += mantissa.substr(0, 1) + (n > 1 ? "." + mantissa.substr(1) : "") + "e" + (exponent < 0 ? "-" : "+") +
               std::to_string(exponent < 0 ? -exponent : exponent);
    }
    return out;
}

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
             ", \"inner_miles\": " + number(get_rule_float(r, 2)) +
             ", \"outer_miles\": " + number(get_rule_float(r, 3));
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
    const double ref_lon = where != nullptr ? at.lon : 0;
    // The picture's frame on the globe: no latitude past a pole, and no
    // more than one turn of longitude. A frame near a pole may reach all
    // the way round it, where its edges no longer bound anything on the
    // ground: the frame is then the whole globe, so that an area without a
    // far edge reaches the pole and nothing is cut east or west.
    const geo_box seen = map_view_of(station, rules).seen();
    const bool all_round = seen.lon_max - seen.lon_min >= 360;
    geo_box frame{std::max(-90.0, seen.lat_min), std::min(90.0, seen.lat_max), seen.lon_min, seen.lon_max};
    if (all_round)
        frame = {-90, 90, ref_lon - 180, ref_lon + 180};
    geo_box cut = frame;
    if (all_round)
        cut.lon_min = -HUGE_VAL, cut.lon_max = HUGE_VAL;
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
        const geo_shape s = make_shape(r, where, frame, ref_lon);
        std::vector<ring_points> plane = s.rings;
        const uint8_t kind = rule_kind(r);
        if (kind == kind_circle || kind == kind_sector) {
            // A ring round a pole opens where the frame begins (an area
            // without a far edge is cut there next) or else at 180.
            plane = arc_rings(plane, s.open && !all_round ? frame.lon_min : -180, !s.open);
        } else if (kind == kind_compass && !plane.empty()) {
            // North or south of a latitude all the way round: the whole
            // band, from -180 to 180.
            double lo = plane[0][0].lon;
            double hi = lo;
            for (const geo_point& p : plane[0]) {
                lo = std::min(lo, p.lon);
                hi = std::max(hi, p.lon);
            }
            if (hi - lo >= 360)
                for (geo_point& p : plane[0])
                    p.lon = p.lon == lo ? -180 : 180;
        }
        std::vector<ring_points> kept;
        for (const ring_points& ring : plane) {
            ring_points k = s.open ? clipped(ring, cut) : ring;
            if (k.size() >= 3)
                kept.push_back(k);
        }
        const std::vector<polygon> polygons = s.drawn && !kept.empty() ? on_the_globe(kept) : std::vector<polygon>{};
        std::string geometry = "null";
        std::string note;
        if (polygons.size() == 1) {
            geometry = "{\"type\": \"Polygon\", \"coordinates\": " + polygon_text(polygons[0]) + "}";
        } else if (polygons.size() > 1) {
            geometry = "{\"type\": \"MultiPolygon\", \"coordinates\": [";
            for (size_t k = 0; k < polygons.size(); k++)
                geometry += (k == 0 ? "" : ", ") + polygon_text(polygons[k]);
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
