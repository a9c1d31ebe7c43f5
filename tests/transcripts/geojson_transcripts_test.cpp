// "map NAME.geojson" through the real binary: the file is read back with a
// small JSON reader and its positions checked against the ground: a circle's
// vertices at its radius from its centre, a point far west at a negative
// longitude, longitude first.
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/console_texts.h"
#include "tests/support/json_reader.h"
#include "tests/support/transcript.h"

namespace {

double radians(double d) { return d * 3.14159265358979323846 / 180; }

// Great-circle miles on the mean sphere the map uses.
double miles_between(double lat1, double lon1, double lat2, double lon2)
{
    const double h = std::pow(std::sin(radians(lat2 - lat1) / 2), 2) +
                     std::cos(radians(lat1)) * std::cos(radians(lat2)) * std::pow(std::sin(radians(lon2 - lon1) / 2), 2);
    return 2 * 3958.8 * std::asin(std::sqrt(std::min(1.0, h)));
}

// The records hold single-precision values: a corner is within 1e-5 degrees.
bool near_one_of(double v, double a, double b) { return std::fabs(v - a) < 1e-5 || std::fabs(v - b) < 1e-5; }

const json* feature_of_line(const json& collection, int line)
{
    for (const json& f : collection["features"].items)
        if (f["properties"]["line"].kind == json::type::number && f["properties"]["line"].number == line)
            return &f;
    return nullptr;
}

TEST(geojson_transcript, writes_the_station_and_every_shape_longitude_first)
{
    temp_dir dir;
    dir.write("station.cfg", "call ab1cde\nssid 7\nlat 45.5d\nlon -122.75d\n");
    dir.write("area.rules",
              "pass circle 25, 45.6d, -122.5d\n"
              "drop rectangle 45.2d, -123.2d, 45.4d, -122.9d\n"
              "drop compass NE, 45.7d, -122.3d\n"
              "pass sector 30d, 120d, 5, 40\n"
              "pass src N0CALL\n"
              "pass circle 10, 45.5d, -170d\n");
    const process_result r =
        run_tarnwicket("configure station.cfg\nrules area.rules\nmap area.geojson\nmap upper.GeoJSON\nx\n", dir.path());
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find(prompt + "Map written to area.geojson\n"), std::string::npos) << r.out;
    const std::string text = read_file_bytes(dir.file("area.geojson"));
    EXPECT_EQ(read_file_bytes(dir.file("upper.GeoJSON")), text);
    json collection;
    ASSERT_TRUE(parse_json(text, collection)) << text;
    EXPECT_EQ(collection["type"].text, "FeatureCollection");

    // The station: a Point, longitude first.
    const json& station = collection["features"].items.at(0);
    EXPECT_EQ(station["geometry"]["type"].text, "Point");
    EXPECT_EQ(station["properties"]["name"].text, "AB1CDE-7");
    const std::vector<json>& at = station["geometry"]["coordinates"].items;
    ASSERT_EQ(at.size(), 2u);
    EXPECT_DOUBLE_EQ(at[0].number, -122.75);
    EXPECT_DOUBLE_EQ(at[1].number, 45.5);

    // The circle: a closed ring of many vertices, each 25 miles from the centre.
    const json* circle = feature_of_line(collection, 1);
    ASSERT_NE(circle, nullptr);
    EXPECT_EQ((*circle)["properties"]["action"].text, "pass");
    EXPECT_EQ((*circle)["properties"]["kind"].text, "circle");
    EXPECT_DOUBLE_EQ((*circle)["properties"]["radius_miles"].number, 25);
    EXPECT_NE((*circle)["properties"]["text"].text.find("circle"), std::string::npos);
    const json& rings = (*circle)["geometry"]["coordinates"];
    ASSERT_EQ(rings.items.size(), 1u);
    const std::vector<json>& ring = rings.items[0].items;
    ASSERT_GE(ring.size(), 37u);
    EXPECT_EQ(ring.front().items[0].number, ring.back().items[0].number);
    EXPECT_EQ(ring.front().items[1].number, ring.back().items[1].number);
    double signed_area = 0;
    for (size_t i = 0; i < ring.size(); i++) {
        const double lon = ring[i].items[0].number;
        const double lat = ring[i].items[1].number;
        EXPECT_NEAR(miles_between(45.6, -122.5, lat, lon), 25, 0.01) << i;
        if (i + 1 < ring.size())
            signed_area += lon * ring[i + 1].items[1].number - ring[i + 1].items[0].number * lat;
    }
    EXPECT_GT(signed_area, 0) << "the outer ring runs counterclockwise";

    // The rectangle as its corners give it, the compass area cut at the
    // frame of the picture, the sector around the station (every vertex
    // between its ranges).
    const json* rectangle = feature_of_line(collection, 2);
    ASSERT_NE(rectangle, nullptr);
    EXPECT_EQ((*rectangle)["properties"]["action"].text, "drop");
    for (const json& p : (*rectangle)["geometry"]["coordinates"].items.at(0).items) {
        EXPECT_TRUE(near_one_of(p.items[0].number, -123.2, -122.9)) << p.items[0].number;
        EXPECT_TRUE(near_one_of(p.items[1].number, 45.2, 45.4)) << p.items[1].number;
    }
    const json* compass = feature_of_line(collection, 3);
    ASSERT_NE(compass, nullptr);
    EXPECT_EQ((*compass)["properties"]["direction"].text, "NE");
    for (const json& p : (*compass)["geometry"]["coordinates"].items.at(0).items) {
        EXPECT_GE(p.items[0].number, -122.3 - 1e-5);
        EXPECT_GE(p.items[1].number, 45.7 - 1e-5);
        EXPECT_LT(p.items[0].number, 0);
    }
    const json* sector = feature_of_line(collection, 4);
    ASSERT_NE(sector, nullptr);
    EXPECT_DOUBLE_EQ((*sector)["properties"]["angle1"].number, 30);
    EXPECT_DOUBLE_EQ((*sector)["properties"]["outer_miles"].number, 40);
    for (const json& p : (*sector)["geometry"]["coordinates"].items.at(0).items) {
        const double d = miles_between(45.5, -122.75, p.items[1].number, p.items[0].number);
        EXPECT_TRUE(d > 5 - 0.01 && d < 40 + 0.01) << d;
    }

    // A rule with no place is no feature; the far-west circle has negative
    // longitudes, not 190.
    EXPECT_EQ(feature_of_line(collection, 5), nullptr);
    const json* west = feature_of_line(collection, 6);
    ASSERT_NE(west, nullptr);
    for (const json& p : (*west)["geometry"]["coordinates"].items.at(0).items) {
        EXPECT_LT(p.items[0].number, -169);
        EXPECT_GT(p.items[0].number, -171);
    }
}

// A file that is no GeoJSON map is never replaced, not even one that holds
// the collection's name in a string; one the command wrote is, however long.
TEST(geojson_transcript, replaces_only_a_geojson_map)
{
    temp_dir dir;
    dir.write("station.cfg", "lat 45.5d\nlon -122.75d\n");
    dir.write("area.rules", "pass circle 25, 45.6d, -122.5d\ndrop circle 5, 45.4d, -122.5d\npass circle 9, 45.5d, -122.6d\n");
    dir.write("notes.geojson", "my notes\n");
    const std::string feature = "{\"type\": \"Feature\", \"x\": \"FeatureCollection\"}\n";
    dir.write("feature.geojson", feature);
    const process_result r = run_tarnwicket("configure station.cfg\nrules area.rules\nmap notes.geojson\n"
                                            "map feature.geojson\nmap ok.geojson\nmap ok.geojson\nx\n",
                                            dir.path());
    EXPECT_NE(r.out.find("\a\aError: cannot write notes.geojson: the file exists and is not a GeoJSON map\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("\a\aError: cannot write feature.geojson: the file exists and is not a GeoJSON map\n"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(read_file_bytes(dir.file("notes.geojson")), "my notes\n");
    EXPECT_EQ(read_file_bytes(dir.file("feature.geojson")), feature);
    const std::string written = read_file_bytes(dir.file("ok.geojson"));
    EXPECT_GT(written.size(), 4096u) << "longer than the first block of the file";
    const size_t first = r.out.find("Map written to ok.geojson\n");
    EXPECT_NE(r.out.find("Map written to ok.geojson\n", first + 1), std::string::npos) << r.out;
    json collection;
    EXPECT_TRUE(parse_json(written, collection));
    EXPECT_EQ(r.status, 0);
}

}  // namespace
