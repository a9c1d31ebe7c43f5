// The map's projection and frame.
//
// Projection: equirectangular, with longitudes scaled by the cosine of the
// latitude at the centre of the view. A station's rules cover a few hundred
// miles at most, where this keeps distances true to within a few percent in
// every direction and keeps rectangles (the device compares latitudes and
// longitudes) as rectangles; it needs nothing but a multiplication, so the
// Linux and Windows builds compute the same pixels. Longitudes are taken
// relative to the station: the view itself does not wrap at 180 degrees,
// and its points come with each shape moved by whole turns to lie within
// half a turn of the station (lon_near), so a shape across 180 degrees is
// drawn in one piece next to a station on the other side of the line, and
// a shape whose sign was lost shows far away, where the numbers put it on
// the globe. The axis labels name every longitude between -180 and 180.
#pragma once

#include <vector>

#include "map/geo.h"

// The part of the picture the ground is drawn in, in pixels.
struct plot_area {
    double x;
    double y;
    double width;
    double height;
};

// A range of latitudes and longitudes.
struct geo_box {
    double lat_min;
    double lat_max;
    double lon_min;
    double lon_max;
};

struct pixel {
    double x;
    double y;
};

class map_view {
public:
    // The view that shows every one of `points` with a margin, filling
    // `area` at one scale in both directions. With no points it shows the
    // ground around 0, 0.
    map_view(const std::vector<geo_point>& points, plot_area area);

    pixel to_pixel(geo_point p) const;
    geo_box seen() const;  // what the plot area shows, edge to edge
    double pixels_per_mile() const;
    double centre_lat() const { return centre_.lat; }
    const plot_area& area() const { return area_; }

private:
    plot_area area_;
    geo_point centre_;
    double lon_factor_;  // the cosine of the centre latitude
    double scale_;       // pixels per degree of latitude
};
