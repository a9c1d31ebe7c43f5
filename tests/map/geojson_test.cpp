// The GeoJSON writer on the globe's edges (the antimeridian, the poles),
// the rule's own values in the properties, and the check that decides
// whether an existing file is a map that may be replaced.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "map/geo.h"
#include "map/json_check.h"
#include "map/map.h"
#include "rules/record.h"
#include "tests/map/map_inputs.h"
#include "tests/support/json_reader.h"
#include "tests/support/process.h"

namespace {

using ring = std::vector<geo_point>;
using polygon = std::vector<ring>;

// The polygons of a feature's geometry (one for a Polygon), as read back.
std::vector<polygon> polygons_of(const json& geometry)
{
    std::vector<polygon> out;
    const auto read_polygon = [](const json& rings) {
        polygon p;
        for (const json& r : rings.items) {
            ring points;
            // Each position is written as [longitude, latitude], as RFC 7946 orders it, so item 1
            // goes into the latitude and item 0 into the longitude of the lat-first geo_point;
            // at() throws if a position holds fewer than two numbers.
            for (const json& pos : r.items)
                points.push_back({pos.items.at(1).number, pos.items.at(0).number});
            p.push_back(points);
        }
        return p;
    };
    // Any type other than Polygon or MultiPolygon leaves the list empty, and then every point a
    // case lists as inside comes back covered zero times.
    if (geometry["type"].text == "Polygon")
        out.push_back(read_polygon(geometry["coordinates"]));
    else if (geometry["type"].text == "MultiPolygon")
        for (const json& p : geometry["coordinates"].items)
            out.push_back(read_polygon(p));
    return out;
}

// Even-odd on the plane of longitude and latitude, as GeoJSON readers fill.
bool inside(const polygon& p, geo_point at)
{
    // Casts a ray from `at` toward larger longitudes and flips `in` at each ring edge it crosses;
    // holes are walked like outer rings, so a point in a hole crosses one more edge and ends
    // outside. The caller asserts every ring has at least four points before this is reached, so
    // `r.size() - 1` never starts from an empty ring.
    bool in = false;
    for (const ring& r : p)
        for (size_t i = 0, j = r.size() - 1; i < r.size(); j = i++)
            if ((r[i].lat > at.lat) != (r[j].lat > at.lat) &&
                at.lon < r[i].lon + (at.lat - r[i].lat) * (r[j].lon - r[i].lon) / (r[j].lat - r[i].lat))
                in = !in;
    return in;
}

// Twice the signed area of a closed ring by the shoelace sum, with longitude as x and latitude as
// y. Because the last point repeats the first, the pairs i, i+1 cover every edge without wrapping.
// The unit square walked 0,0 → 1,0 → 1,1 → 0,1 → 0,0 gives 0 + 1 + 1 + 0 = 2, and the sum is
// positive when the ring turns counterclockwise.
double twice_area(const ring& r)
{
    double sum = 0;
    for (size_t i = 0; i + 1 < r.size(); i++)
        sum += r[i].lon * r[i + 1].lat - r[i + 1].lon * r[i].lat;
    return sum;
}

// Shapes on the globe's edges: every position within -180..180 and
// -90..90, every ring closed and turning the way RFC 7946 asks, a shape
// across 180 cut into parts on both sides, a shape over a pole holding it,
// and ground the rule covers (or not) found inside (or outside).
TEST(map_geojson, keeps_every_shape_on_the_globe)
{
    // In each case the first rule is compiled around the station, and its feature must have the
    // expected geometry type. Every `in` point must be covered by exactly one part, and no `out`
    // point by any.
    const struct {
        const char* what;
        geo_point station;
        const char* rule;  // the first rule is the one looked at
        const char* type;
        bool both_sides;                 // parts east of 180 and west of -180
        std::vector<geo_point> in, out;  // ground inside and outside the shape
    } cases[] = {
        {"a circle across 180", {0, 179.9}, "pass circle 100, 0d, 179.9d", "MultiPolygon", true,
         {{0, 179.95}, {0, -179.5}, {0.5, 179}}, {{0, 178}, {0, -178}, {2, 179.9}}},
        {"a circle over the north pole", {89.9, 10}, "pass circle 100, 89.9d, 10d", "Polygon", false,
         {{89.999, 0}, {89.5, -170}, {89, 10}, {89, 100}}, {{88, 10}, {88.3, -170}}},
        {"a circle over the south pole", {-89.9, 10}, "pass circle 100, -89.9d, 10d", "Polygon", false,
         {{-89.999, 0}, {-89.5, -170}, {-89, 10}}, {{-88, 10}, {-88.3, -170}}},
        {"a circle beside the pole", {89, 10}, "pass circle 30, 89.2d, 12d", "Polygon", false,
         {{89.2, 12}}, {{89.9, -168}, {89.9, 12}}},
        {"a full ring with the pole in its hole", {89.9, 10}, "pass sector 0d, 0d, 20, 50", "Polygon", false,
         {{89.5, 10}, {89.5, -170}}, {{89.95, 10}, {89.999, -100}, {89, 10}}},
        {"a full ring round the pole, its hole beside it", {89.9, 10}, "pass sector 0d, 0d, 5, 30", "Polygon",
         false, {{89.999, -100}, {89.7, -170}}, {{89.9, 10}, {89, 10}}},
        {"a wedge over the pole", {89.9, 10}, "drop sector 300d, 60d, 0, 30", "Polygon", false,
         {{89.999, 100}, {89.8, -170}}, {{89.8, 10.5}, {89.62, 10}}},
        {"compass N, its frame round the pole", {89.9, 10}, "drop compass N, 89d, 0d\npass circle 100, 89.9d, 10d",
         "Polygon", false,
         {{89.5, 0}, {89.9, -179}, {89.9, 179}, {89.999, 90}}, {{88.9, 0}}},
        {"compass S, its frame round the pole", {-89.9, 10},
         "drop compass S, -89d, 0d\npass circle 100, -89.9d, 10d", "Polygon", false,
         {{-89.5, 0}, {-89.9, -179}, {-89.999, 90}}, {{-88.9, 0}}},
        {"compass N, its frame beside the pole", {89.5, 0}, "drop compass N, 89d, 0d", "Polygon", false,
         {{89.5, 0}}, {{88.9, 0}}},
        {"compass N across 180", {45, 179.9}, "drop compass N, 45.1d, 179.95d", "MultiPolygon", true,
         {{45.2, 179.99}, {45.2, -179.99}}, {{45, 179.99}}},
        {"a sector across 180", {-40, 179.9}, "pass sector 45d, 135d, 5, 40", "MultiPolygon", true,
         {{-40, -179.7}, {-40, 179.99}}, {{-40, 179.7}, {-40, -179.2}}},
        {"an open sector across 180", {-40, 179.9}, "pass sector 45d, 135d, 5", "MultiPolygon", true,
         {{-40, -179.7}, {-40, 179.99}}, {{-40, 179.7}}},
        {"a ring across 180 around its hole", {10, -179.95}, "pass sector 0d, 0d, 5, 20", "MultiPolygon", true,
         {{10, -179.7}, {10, 179.8}}, {{10, -179.95}, {10, 179.999}}},
        {"a rectangle at 180 from its corners", {10, 179.9}, "pass rectangle 10d, 179.5d, 10.5d, 179.8d",
         "Polygon", false, {{10.2, 179.6}}, {{10.2, -179.9}}},
        {"a circle holding both poles", {1, 1}, "pass circle 7000, 0d, 0d", "Polygon", false,
         {{0, 0}, {80, 0}, {-80, 0}, {89.99, 100}, {-89.99, 170}, {0, 90}}, {{0, 180}, {0, -170}, {10, 170}}},
        {"a full ring holding both poles, its hole across 180", {0.5, 179.95}, "pass sector 0d, 0d, 10, 7000",
         "Polygon", false, {{0, 179.5}, {0, -179.5}, {89.99, 100}, {0, 90}},
         {{0.5, 179.95}, {0.5, -179.99}, {0, 0}, {-0.5, -0.05}}},
        {"compass E of a point just past 180", {10, 179.9}, "drop compass E, 10d, -179.9d", "Polygon", false,
         {{10.01, -179.8}}, {{10.01, 179.95}}},
        {"an ordinary circle", {45.5, -122.75}, "pass circle 10, 45.63d, -122.53d", "Polygon", false,
         {{45.63, -122.53}, {45.7, -122.6}}, {{45.9, -122.53}, {45.5, -122.75}}},
        {"an ordinary sector without an outer range", {45.5, -122.75}, "drop sector 270d, 330d, 5", "Polygon", false,
         {{45.6, -122.95}}, {{45.5, -122.6}, {45.52, -122.76}}},
        {"a circle drawn past 180 by the station's side", {10, 179.9}, "pass circle 5, 10d, -179.5d", "Polygon",
         false, {{10, -179.5}}, {{10, 179.9}}},
    };
    for (const auto& c : cases) {
        const station_state st = station_at(c.station.lat, c.station.lon);
        json collection;
        // A newline is added so the rule ends like a line of a rules file; compiled_rules reports
        // a compile failure with EXPECT and not ASSERT, so the case still runs on.
        const std::string text = map_geojson(st, compiled_rules(std::string(c.rule) + "\n"));
        ASSERT_TRUE(parse_json(text, collection)) << c.what;
        // Features are indexed with the first rule at 1. In writes_the_records_values, five rules
        // give six features, with one feature ahead of the rules.
        const json& feature = collection["features"].items.at(1);
        EXPECT_EQ(feature["geometry"]["type"].text, c.type) << c.what;
        const std::vector<polygon> polygons = polygons_of(feature["geometry"]);
        bool east = false;
        bool west = false;
        for (const polygon& p : polygons) {
            ASSERT_FALSE(p.empty()) << c.what;
            for (size_t k = 0; k < p.size(); k++) {
                const ring& r = p[k];
                ASSERT_GE(r.size(), 4u) << c.what;
                EXPECT_TRUE(r.front().lat == r.back().lat && r.front().lon == r.back().lon) << c.what;
                // The outer ring (k == 0) must have a positive twice_area, which means
                // counterclockwise. Any later ring is a hole and must come out zero or negative.
                EXPECT_EQ(twice_area(r) > 0, k == 0) << c.what << ": outer rings counterclockwise, holes not";
                // The bounds start at the opposite extremes, so the ring's first point sets both
                // of them.
                double lo = 180;
                double hi = -180;
                for (const geo_point& q : r) {
                    EXPECT_TRUE(q.lon >= -180 && q.lon <= 180 && q.lat >= -90 && q.lat <= 90)
                        << c.what << ": " << q.lon << ", " << q.lat;
                    lo = std::min(lo, q.lon);
                    hi = std::max(hi, q.lon);
                }
                // A part counts as east when its outer ring lies wholly at positive longitudes and
                // reaches exactly 180; the west test is the mirror with -180. A circle cut at 180
                // gives one part running from about 179 to 180 and another from -180 to about
                // -179.5.
                east = east || (k == 0 && lo > 0 && hi == 180);
                west = west || (k == 0 && hi < 0 && lo == -180);
            }
        }
        // Both sides are required, so a shape that only touches 180 from one side, such as the
        // rectangle ending at 179.8, still counts as not cut.
        EXPECT_EQ(east && west, c.both_sides) << c.what;
        // The count adds up over all parts, so an `in` point lying in two overlapping parts gives
        // 2 and fails the case just as a missed point does.
        const auto covered = [&](geo_point at) {
            int n = 0;
            for (const polygon& p : polygons)
                n += inside(p, at) ? 1 : 0;
            return n;
        };
        for (const geo_point& at : c.in)
            EXPECT_EQ(covered(at), 1) << c.what << ": " << at.lat << ", " << at.lon << " not inside once";
        for (const geo_point& at : c.out)
            EXPECT_EQ(covered(at), 0) << c.what << ": " << at.lat << ", " << at.lon << " inside";
    }
}

// A cap over a pole runs along the pole's latitude line from 180 to -180.
TEST(map_geojson, closes_a_polar_cap_along_the_pole)
{
    for (double pole : {90.0, -90.0}) {
        // The station is placed at 0.999 of the pole's latitude, which is ±89.91, inside the
        // 100-mile circle around ±89.9.
        const station_state st = station_at(pole * 0.999, 10);
        json collection;
        ASSERT_TRUE(parse_json(map_geojson(st, compiled_rules(pole > 0 ? "pass circle 100, 89.9d, 10d\n"
                                                                           : "pass circle 100, -89.9d, 10d\n")),
                               collection));
        // The outer ring of the first polygon of the first rule's feature.
        const ring outer = polygons_of(collection["features"].items.at(1)["geometry"]).at(0).at(0);
        bool along = false;
        // The test looks for one edge with both ends on the pole's latitude and longitudes 360
        // apart, from 180 to -180 or back. Read on the flat longitude and latitude plane, that
        // edge closes the cap along its top or bottom, so an even-odd fill covers the ground
        // around the pole.
        for (size_t i = 0; i + 1 < outer.size(); i++)
            along = along || (outer[i].lat == pole && outer[i + 1].lat == pole &&
                              std::fabs(outer[i].lon - outer[i + 1].lon) == 360);
        EXPECT_TRUE(along) << pole;
    }
}

// The properties carry the values the record holds: no infinity written
// as 0, no large value cut to 1e9, every value read back as the same float.
TEST(map_geojson, writes_the_records_values)
{
    const station_state st = station_at(45.5, -122.75);
    // The rules sit at rule_table indexes 0 to 4 and at features 1 to 5: radii 25, 1e30 and 0.1, a
    // sector, and a fifth circle whose radius is overwritten below.
    rules_state rules = compiled_rules("pass circle 25, 45.6d, -122.5d\n"
                                       "pass circle 1e30, 45.6d, -122.5d\n"
                                       "pass circle 0.1, 45.6d, -122.5d\n"
                                       "pass sector 30.25d, 120d, 5.5, 1234567\n"
                                       "pass circle 25, 45.6d, -122.5d\n");
    // Float slot 0 of the fifth rule is set to infinity after compiling. The writer must then give
    // its radius as JSON null (checked at f[5]), since JSON has no number for infinity.
    put_rule_float(rules.rule_table[4], 0, HUGE_VALF);
    const std::string text = map_geojson(st, rules);
    json collection;
    ASSERT_TRUE(parse_json(text, collection)) << text;
    const std::vector<json>& f = collection["features"].items;
    ASSERT_EQ(f.size(), 6u);
    // The searches pin the exact text: the ": " and ", " separators, 1e30 written as "1e+30" and
    // not capped, and 0.1 written in its short form.
    EXPECT_NE(text.find("\"radius_miles\": 25,"), std::string::npos) << text;
    EXPECT_NE(text.find("\"radius_miles\": 1e+30,"), std::string::npos) << text;
    EXPECT_NE(text.find("\"radius_miles\": 0.1,"), std::string::npos) << text;
    EXPECT_NE(text.find("\"angle1\": 30.25, \"angle2\": 120, \"inner_miles\": 5.5, \"outer_miles\": 1234567,"),
              std::string::npos)
        << text;
    EXPECT_EQ(f[5]["properties"]["radius_miles"].kind, json::type::null);
    // Each value is read back as a double and cast to float, and it must equal the float the
    // record holds. Feature i shows rule_table[i - 1]. Feature 4, the sector, keeps its two angles
    // and two ranges in slots 0 to 3 in the order of `names`.
    for (int i = 1; i <= 4; i++) {
        const json& p = f[static_cast<size_t>(i)]["properties"];
        const filter_rule& r = rules.rule_table[i - 1];
        const char* names[] = {"angle1", "angle2", "inner_miles", "outer_miles"};
        if (i == 4)
            for (int k = 0; k < 4; k++)
                EXPECT_EQ(static_cast<float>(p[names[k]].number), get_rule_float(r, k)) << names[k];
        else
            EXPECT_EQ(static_cast<float>(p["radius_miles"].number), get_rule_float(r, 0)) << i;
    }
}

// The cases below expect true only for a file that is empty, blank, or a byte order mark, or for
// one strict JSON value whose top-level object has exactly one "type" member. After escapes are
// decoded, that member must be the string FeatureCollection, with the same case.
TEST(geojson_replaceable, replaces_only_an_empty_file_or_a_feature_collection)
{
    // 100000 opening brackets followed by as many closing ones are valid JSON. Expecting true for
    // them means the nesting depth alone does not make the check refuse a file.
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    const struct {
        const char* what;
        std::string text;
        bool replaced;
    } cases[] = {
        {"empty", "", true},
        {"blanks", " \r\n\t", true},
        {"a byte order mark", "\xEF\xBB\xBF\n", true},
        {"a FeatureCollection", "{\"type\": \"FeatureCollection\", \"features\": []}\n", true},
        {"the same with a byte order mark", "\xEF\xBB\xBF{\"type\":\"FeatureCollection\"}", true},
        {"its name and value spelt with escapes", "{\"\\u0074ype\": \"Feature\\u0043ollection\"}", true},
        {"every kind of value inside",
         "{\"a\": [1, -0.5, 2e10, 3E-2, true, false, null, \"\\\"\\\\\\/\\b\\f\\n\\r\\t\\u00e9 \xC3\xA9\"],"
         " \"type\": \"FeatureCollection\", \"b\": {\"type\": \"Feature\"}}",
         true},
        {"brackets nested 100000 deep", "{\"type\": \"FeatureCollection\", \"x\": " + deep + "}", true},
        {"a Feature with the word in a string", "{\"type\": \"Feature\", \"x\": \"FeatureCollection\"}", false},
        {"an array holding one", "[{\"type\": \"FeatureCollection\"}]", false},
        {"the type nested deeper", "{\"features\": [{\"type\": \"FeatureCollection\"}]}", false},
        {"the type in a member object", "{\"a\": {\"type\": \"FeatureCollection\"}}", false},
        {"two types", "{\"type\": \"FeatureCollection\", \"type\": \"Feature\"}", false},
        {"a type that is no string", "{\"type\": [\"FeatureCollection\"]}", false},
        {"another case", "{\"type\": \"featurecollection\"}", false},
        {"broken: cut short", "{\"type\": \"FeatureCollection\", \"features\": [", false},
        {"broken: a trailing comma", "{\"type\": \"FeatureCollection\",}", false},
        {"broken: text after the object", "{\"type\": \"FeatureCollection\"} my notes", false},
        {"broken: two objects", "{\"type\": \"FeatureCollection\"}{}", false},
        {"broken: a comment", "{\"type\": \"FeatureCollection\"} // map", false},
        {"broken: single quotes", "{'type': 'FeatureCollection'}", false},
        {"broken: a leading zero", "{\"type\": \"FeatureCollection\", \"n\": 01}", false},
        {"broken: a bare point", "{\"type\": \"FeatureCollection\", \"n\": 1.}", false},
        {"broken: a word", "{\"type\": \"FeatureCollection\", \"n\": NaN}", false},
        {"broken: a control character in a string", "{\"type\": \"FeatureCollection\", \"s\": \"a\x01\"}", false},
        {"broken: a bad escape", "{\"type\": \"FeatureCollection\", \"s\": \"\\x41\"}", false},
        {"broken: not UTF-8", "{\"type\": \"FeatureCollection\", \"s\": \"\xE9\"}", false},
        {"broken: an overlong UTF-8 form", "{\"type\": \"FeatureCollection\", \"s\": \"\xC0\xAF\"}", false},
        {"broken: a NUL after the object", std::string("{\"type\": \"FeatureCollection\"}\0", 30), false},
        {"unclosed brackets 100000 deep", "{\"type\": \"FeatureCollection\", \"x\": " + std::string(100000, '['),
         false},
        {"my notes", "my notes\n", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(geojson_replaceable(c.text), c.replaced) << c.what;

    // A collection longer than the check reads is the operator's.
    const std::string head = "{\"type\": \"FeatureCollection\", \"x\": \"";
    // Here the text is head.size() + 2 bytes longer than geojson_check_bytes, so the check refuses
    // it even though the JSON is valid.
    EXPECT_FALSE(geojson_replaceable(head + std::string(geojson_check_bytes, 'a') + "\"}"));
    // The lengths add up to head.size() + (geojson_check_bytes - head.size() - 2) + 2, exactly
    // geojson_check_bytes. A collection of exactly that length is still read whole and accepted.
    EXPECT_TRUE(geojson_replaceable(head + std::string(geojson_check_bytes - head.size() - 2, 'a') + "\"}"));
}

}  // namespace
