// The rules map: the picture rendered by a real SVG renderer and read back
// pixel by pixel, the frame, and the far-shape check.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "map/geo.h"
#include "map/map.h"
#include "rules/record.h"
#include "tests/map/map_inputs.h"
#include "tests/support/png_reader.h"
#include "tests/support/process.h"

namespace {

// `svg` checked by xmllint and rendered by rsvg-convert; the test fails
// when either complains.
png_image rendered(const std::string& svg)
{
    temp_dir dir;
    const std::string svg_path = dir.write("map.svg", svg);
    const std::string png_path = dir.file("map.png");
    const process_result lint = run_process({"/usr/bin/xmllint", "--noout", svg_path}, {});
    EXPECT_EQ(lint.status, 0) << lint.err;
    EXPECT_EQ(lint.err, "");
    const process_result render = run_process({"/usr/bin/rsvg-convert", "-o", png_path, svg_path}, {});
    EXPECT_EQ(render.status, 0) << render.err;
    EXPECT_EQ(render.err, "");
    std::string error;
    const png_image img = read_png(read_file_bytes(png_path), error);
    EXPECT_EQ(error, "");
    return img;
}

// The degree labels of the axes, as written: "45.5&#176;N" and the like.
struct axis_label {
    double value;
    char side;  // N, S, E, W, or ' ' for 0 and 180
    double x;
    double y;
};

std::vector<axis_label> axis_labels(const std::string& svg)
{
    std::vector<axis_label> labels;
    const std::string degree = "&#176;";
    for (size_t at = svg.find("<text x=\""); at != std::string::npos; at = svg.find("<text x=\"", at + 1)) {
        const size_t open_end = svg.find('>', at);
        const size_t close = svg.find("</text>", open_end);
        const std::string text = svg.substr(open_end + 1, close - open_end - 1);
        const size_t mark = text.find(degree);
        if (mark == std::string::npos || mark + degree.size() + 1 < text.size())
            continue;  // not a bare degree label (the projection note has one too)
        const char side = mark + degree.size() < text.size() ? text.back() : ' ';
        const double x = std::atof(svg.c_str() + at + 9);
        const double y = std::atof(svg.c_str() + svg.find("y=\"", at) + 3);
        labels.push_back({std::atof(text.c_str()), side, x, y});
    }
    return labels;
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
// another, and a call-sign rule.
const char* const every_kind =
    "pass src AB\n"
    "pass circle 10, 45.63d, -122.53d\n"        // 13 miles north-east of the station, off the graticule
    "drop compass S, 45.2d, -122.75d\n"         // the ground south of 45.2
    "pass rectangle 45.3d, -123.1d, 45.4d, -122.9d\n"
    "drop sector 270d, 330d, 5, 15\n";          // west to north-west

TEST(map_svg, renders_every_kind_where_its_record_puts_it)
{
    const station_state st = station_at(45.5, -122.75);
    rules_state rules = compiled_rules(every_kind);
    // The compiler takes letters and digits alone in a call sign; the map
    // escapes whatever a record holds all the same, XML markup included.
    std::memcpy(rules.rule_table[0].bytes, "A&<B>", 5);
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

const rgba pass_fill{191, 220, 236, 255};

bool filled_at(const png_image& img, pixel p, rgba fill)
{
    return near(img.at(static_cast<int>(p.x), static_cast<int>(p.y)), fill.r, fill.g, fill.b);
}

// A station just west of 180 and a circle 70 miles east of it, whose record
// holds a longitude just east of -180: the circle is drawn whole, 70 miles
// from the station, and the axis names longitudes within 180 W/E.
TEST(map_svg, draws_a_shape_across_180_next_to_the_station)
{
    const geo_point station{45, 179.9};
    const geo_point centre = travel(station, 90, 70);  // a longitude past 180, as drawn
    ASSERT_GT(centre.lon, 180);
    char rule[100];
    std::snprintf(rule, sizeof rule, "pass circle 10, %.6fd, %.6fd\n", centre.lat, centre.lon - 360);
    const station_state st = station_at(station.lat, station.lon);
    const rules_state rules = compiled_rules(rule);
    const std::string svg = map_svg(st, rules);
    const png_image img = rendered(svg);
    ASSERT_GT(img.width, 0);

    const map_view view = map_view_of(st, rules);
    const pixel from = view.to_pixel(station);
    const pixel to = view.to_pixel(centre);
    EXPECT_NEAR(std::hypot(to.x - from.x, to.y - from.y), 70 * view.pixels_per_mile(), 2);
    EXPECT_TRUE(filled_at(img, to, pass_fill));
    EXPECT_TRUE(filled_at(img, view.to_pixel(travel(centre, 90, 8.5)), pass_fill)) << "east side, past the line";
    EXPECT_TRUE(filled_at(img, view.to_pixel(travel(centre, 270, 8.5)), pass_fill)) << "west side";
    EXPECT_TRUE(filled_at(img, view.to_pixel(travel(centre, 270, 11.5)), {255, 255, 255, 255})) << "outside";

    int longitudes = 0;
    for (const axis_label& l : axis_labels(svg))
        if (l.side == 'E' || l.side == 'W' || (l.side == ' ' && l.value == 180)) {
            longitudes++;
            EXPECT_LE(l.value, 180) << l.value << l.side;
            EXPECT_TRUE(l.side != 'E' || l.x < from.x) << "east of 180 lies beyond the station, to the right";
        }
    EXPECT_GE(longitudes, 2);
}

// Near a pole a degree of longitude is a few miles: the latitudes still get
// lines and labels beside the plot.
TEST(map_svg, labels_latitudes_near_a_pole)
{
    const struct {
        geo_point station;
        const char* rules;
        char side;
    } cases[] = {
        {{89, 10}, "pass circle 10, 89.2d, 12d\ndrop circle 20, 88.8d, 5d\n", 'N'},
        {{-89.5, -150}, "pass circle 10, -89.6d, -140d\n", 'S'},
    };
    for (const auto& c : cases) {
        const station_state st = station_at(c.station.lat, c.station.lon);
        const rules_state rules = compiled_rules(c.rules);
        const std::string svg = map_svg(st, rules);
        const plot_area a = map_view_of(st, rules).area();
        int latitudes = 0;
        for (const axis_label& l : axis_labels(svg))
            if (l.side == c.side) {
                latitudes++;
                EXPECT_LE(l.value, 90);
                EXPECT_TRUE(l.y > a.y && l.y < a.y + a.height + 4 && l.x < a.x) << l.value << " at " << l.y;
            }
        EXPECT_GE(latitudes, 2) << c.rules;
    }
    const station_state st = station_at(89, 10);
    const rules_state rules = compiled_rules(cases[0].rules);
    const png_image img = rendered(map_svg(st, rules));
    ASSERT_GT(img.width, 0);
    const map_view view = map_view_of(st, rules);
    EXPECT_TRUE(filled_at(img, view.to_pixel({89.2, 12}), pass_fill));
    EXPECT_TRUE(hatched_around(img, view.to_pixel({88.7, 5})));
    EXPECT_FALSE(filled_at(img, view.to_pixel({89.2, 30}), pass_fill));
}

// Shapes crowded together: every label (and the station's name) gets a box
// of its own inside the plot, and the picture writes each one where its box
// was placed, with a leader line when it had to move away.
TEST(map_labels, never_overlap)
{
    std::string crowd;  // 30 circles around one centre: the same anchor for many
    for (int i = 1; i <= 30; i++)
        crowd += "pass circle " + std::to_string(i % 3 + 1) + ", 45.6d, -122.6d\n";
    const struct {
        const char* what;
        geo_point station;
        std::string rules;
    } cases[] = {
        {"the example files", {45.503471, -93.251114}, read_file_bytes(source_dir() + "/examples/filters.rules")},
        {"two rules at one place", {45.5, -122.75}, "pass circle 5, 45.6d, -122.6d\ndrop circle 5, 45.6d, -122.6d\n"},
        {"a crowd", {45.5, -122.75}, crowd},
        {"shapes at the station",
         {45.5, -122.75},
         "pass circle 1, 45.52d, -122.75d\ndrop sector 0d, 90d, 0, 2\npass rectangle 45.5d, -122.75d, 45.51d, -122.73d\n"
         "drop compass N, 45.5d, -122.75d\n"},
    };
    for (const auto& c : cases) {
        const station_state st = station_at(c.station.lat, c.station.lon);
        const rules_state rules = compiled_rules(c.rules);
        const std::vector<map_label> labels = map_labels(st, rules);
        const std::string svg = map_svg(st, rules);
        const plot_area a = map_view_of(st, rules).area();
        ASSERT_GE(labels.size(), 2u) << c.what;
        EXPECT_NE(labels[0].text, "") << "the station's name comes first";
        for (size_t i = 0; i < labels.size(); i++) {
            for (size_t j = 0; j < i; j++)
                EXPECT_FALSE(labels[i].box.overlaps(labels[j].box))
                    << c.what << ": " << labels[i].text << " over " << labels[j].text;
            if (i == 0)
                continue;  // the station's name stays beside its mark
            const map_label& l = labels[i];
            const label_box& b = l.box;
            EXPECT_TRUE(b.left >= a.x && b.right <= a.x + a.width && b.top >= a.y && b.bottom <= a.y + a.height)
                << c.what << ": " << l.text;
            char text[200];
            std::snprintf(text, sizeof text, "<text x=\"%.2f\" y=\"%.2f\">%s</text>", l.at.x, l.at.y, l.text.c_str());
            EXPECT_NE(svg.find(text), std::string::npos) << c.what << ": " << text;
            if (l.leader) {
                const pixel end = leader_end(l.anchor, b);
                std::snprintf(text, sizeof text, "<line x1=\"%.2f\" y1=\"%.2f\" x2=\"%.2f\" y2=\"%.2f\"/>", l.anchor.x,
                              l.anchor.y, end.x, end.y);
                EXPECT_NE(svg.find(text), std::string::npos) << c.what << ": " << text;
            }
        }
    }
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
