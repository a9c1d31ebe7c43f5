// The rules map: the picture rendered by a real SVG renderer and read back
// pixel by pixel, the frame, and the far-shape check.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "map/geo.h"
#include "map/map.h"
#include "rules/record.h"
#include "tests/map/png_reader.h"
#include "tests/support/process.h"

namespace {

station_state station_at(double lat, double lon)
{
    station_state st;
    reset_station_config(st);
    st.config.base_lat = static_cast<float>(lat);
    st.config.base_lon = static_cast<float>(lon);
    st.config_processed = true;
    return st;
}

// Compiles `text` as a rules file; the test fails when it does not compile.
rules_state compiled_rules(const std::string& text)
{
    temp_dir dir;
    rules_state rules;
    FILE* out = std::tmpfile();
    EXPECT_EQ(rules_process(out, rules, dir.write("map.rules", text).c_str()), 0) << text;
    std::fclose(out);
    return rules;
}

bool near(rgba c, int r, int g, int b, int tolerance = 6)
{
    return std::abs(c.r - r) <= tolerance && std::abs(c.g - g) <= tolerance && std::abs(c.b - b) <= tolerance;
}

std::string show(rgba c)
{
    return std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b);
}

// The hatching of a drop shape: some pixel of the block around `p` is
// orange (red well above blue).
bool hatched_around(const png_image& img, pixel p)
{
    for (int dy = -6; dy <= 6; dy++)
        for (int dx = -6; dx <= 6; dx++) {
            const rgba c = img.at(static_cast<int>(p.x) + dx, static_cast<int>(p.y) + dy);
            if (c.r - c.b > 80)
                return true;
        }
    return false;
}

// One rule of each geographic kind around a station, placed apart from one
// another, and a call-sign pattern with XML markup characters in it.
const char* const every_kind =
    "pass src A&<B>\n"
    "pass circle 10, 45.63d, -122.53d\n"        // 13 miles north-east of the station, off the graticule
    "drop compass S, 45.2d, -122.75d\n"         // the ground south of 45.2
    "pass rectangle 45.3d, -123.1d, 45.4d, -122.9d\n"
    "drop sector 270d, 330d, 5, 15\n";          // west to north-west

TEST(map_svg, renders_every_kind_where_its_record_puts_it)
{
    const station_state st = station_at(45.5, -122.75);
    const rules_state rules = compiled_rules(every_kind);
    temp_dir dir;
    const std::string svg = map_svg(st, rules);
    const std::string svg_path = dir.write("map.svg", svg);
    const std::string png_path = dir.file("map.png");
    EXPECT_NE(svg.find("A&amp;&lt;B&gt;"), std::string::npos);

    const process_result lint = run_process({"/usr/bin/xmllint", "--noout", svg_path}, {});
    EXPECT_EQ(lint.status, 0) << lint.err;
    EXPECT_EQ(lint.err, "");
    const process_result render = run_process({"/usr/bin/rsvg-convert", "-o", png_path, svg_path}, {});
    ASSERT_EQ(render.status, 0) << render.err;
    EXPECT_EQ(render.err, "");
    std::string error;
    const png_image img = read_png(read_file_bytes(png_path), error);
    ASSERT_EQ(error, "");

    const map_view view = map_view_of(st, rules);
    const geo_point centre{45.63, -122.53};
    // The pass fill (blue at a quarter over white) at the circle's centre and
    // 8.5 miles east of it; white 11.5 miles east. A circle drawn in degrees
    // instead of miles would be too narrow east-west at this latitude.
    const struct {
        const char* where;
        geo_point at;
        int r, g, b;
    } solid[] = {
        {"circle centre", centre, 191, 220, 236},
        {"inside the circle, east", travel(centre, 90, 8.5), 191, 220, 236},
        {"outside the circle, east", travel(centre, 90, 11.5), 255, 255, 255},
        {"inside the rectangle", {45.33, -122.95}, 191, 220, 236},
    };
    for (const auto& c : solid) {
        const pixel p = view.to_pixel(c.at);
        const rgba seen = img.at(static_cast<int>(p.x), static_cast<int>(p.y));
        EXPECT_TRUE(near(seen, c.r, c.g, c.b)) << c.where << ": " << show(seen);
    }
    EXPECT_TRUE(hatched_around(img, view.to_pixel({45.18, -122.6}))) << "compass area";
    EXPECT_TRUE(hatched_around(img, view.to_pixel(travel({45.5, -122.75}, 285, 12)))) << "sector";
    EXPECT_FALSE(hatched_around(img, view.to_pixel(travel({45.5, -122.75}, 200, 12)))) << "outside the sector";
}

// A shape on the far side of the globe (a lost minus) stays in the frame
// with the station and the rest.
TEST(map_view, frames_a_far_shape_with_the_station)
{
    const station_state st = station_at(45.5, -122.75);
    const rules_state rules = compiled_rules("pass circle 10, 45.6d, -122.5d\n"
                                             "pass circle 10, 45.6d, 122.5d\n");
    const map_view view = map_view_of(st, rules);
    const plot_area& a = view.area();
    // Drawn where it lies on the globe from the station: 114.75 degrees west.
    for (geo_point p : {geo_point{45.5, -122.75}, geo_point{45.6, -122.5}, geo_point{45.6, lon_near(122.5, -122.75)}}) {
        const pixel px = view.to_pixel(p);
        EXPECT_TRUE(px.x > a.x && px.x < a.x + a.width && px.y > a.y && px.y < a.y + a.height)
            << p.lat << ", " << p.lon << " at " << px.x << ", " << px.y;
    }
}

TEST(far_rules, names_the_lines_of_far_shapes)
{
    struct far_case {
        geo_point station;
        const char* rules;
        std::vector<uint16_t> far_lines;
    };
    const geo_point portland{45.5, -122.75};
    const geo_point munich{48.1, 11.6};
    const far_case cases[] = {
        {portland, "pass circle 10, 45.9d, -122.75d\n", {}},  // 28 miles north
        {portland, "pass circle 10, 45.9d, 122.75d\n", {1}},  // the longitude's minus lost
        {portland, "pass circle 10, 45.9d, 122.75dW\n", {}},
        {portland, "pass circle 10, 45.9d, 122.75dE\n", {1}},
        {portland, "pass circle 10, -45.9d, -122.75d\n", {1}},  // the latitude's S lost
        // Far centre, but the station inside the radius.
        {portland, "pass circle 800, 45.5d, -105d\n", {}},
        {munich, "drop rectangle 48d, 11d, 49d, 12d\n", {}},
        {munich, "drop rectangle 11d, 48d, 12d, 49d\n", {1}},  // latitude and longitude swapped
        {munich, "drop compass N, 11.6d, 48.1d\n", {1}},
        {munich, "drop compass N, 48.1d, 11.7d\n", {}},
        {portland, "pass sector 0d, 90d, 0, 30\n", {}},
        {portland, "pass sector 0d, 90d, 600\n", {1}},  // ranges written in another unit
        {portland,
         "# a comment\n"
         "pass src AB1CD\n"
         "drop circle 5, 45.6d, -122.7d\n"
         "drop circle 5, 45.6d, 122.7d\n"
         "\n"
         "pass rectangle 45d, 123d, 46d, 122d\n",
         {4, 6}},
        // No position: no distance to measure.
        {{0, 0}, "pass circle 10, 45.9d, 122.75d\n", {}},
    };
    for (const far_case& c : cases) {
        station_state st = station_at(c.station.lat, c.station.lon);
        std::vector<uint16_t> lines;
        for (const far_rule& f : far_rules(st, compiled_rules(c.rules))) {
            lines.push_back(f.line);
            EXPECT_GT(f.miles, far_limit_miles) << c.rules;
        }
        EXPECT_EQ(lines, c.far_lines) << c.rules;
    }
}

}  // namespace
