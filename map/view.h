// The map's projection and frame.
//
// Projection: equirectangular, with longitudes scaled by the cosine of the
// latitude at the centre of the view. A station's rules cover a few hundred
// miles at most, where this keeps distances true to within a few percent in
// every direction and keeps rectangles (the device compares latitudes and
// longitudes) as rectangles; it needs nothing but a multiplication, so the
// Linux and Windows builds compute the same pixels. Longitudes are taken as
// the records hold them: the view does not wrap at 180 degrees, so a shape
// whose sign was lost shows on the far side of the map, where the numbers
// put it.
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
