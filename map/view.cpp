#include "map/view.h"

#include <algorithm>
#include <cmath>

namespace {

// Room around the outermost points, as a share of the span on each side.
constexpr double margin_share = 0.08;
// The least span shown (degrees of latitude, about 35 miles), so that a lone
// station or a small circle does not fill the whole picture.
constexpr double least_span = 0.5;
// Near the poles the cosine goes to 0; beyond this the view stops widening.
constexpr double least_lon_factor = 0.05;

}  // namespace

map_view::map_view(const std::vector<geo_point>& points, plot_area area) : area_(area)
{
    geo_box box{0, 0, 0, 0};
    if (!points.empty())
        box = {points[0].lat, points[0].lat, points[0].lon, points[0].lon};
    for (const geo_point& p : points) {
        box.lat_min = std::min(box.lat_min, p.lat);
        box.lat_max = std::max(box.lat_max, p.lat);
        box.lon_min = std::min(box.lon_min, p.lon);
        box.lon_max = std::max(box.lon_max, p.lon);
    }
    centre_ = {(box.lat_min + box.lat_max) / 2, (box.lon_min + box.lon_max) / 2};
    lon_factor_ = std::max(least_lon_factor, std::cos(centre_.lat * pi / 180));
    const double height = std::max(least_span, box.lat_max - box.lat_min) * (1 + 2 * margin_share);
    const double width = std::max(least_span, (box.lon_max - box.lon_min) * lon_factor_) * (1 + 2 * margin_share);
    scale_ = std::min(area_.width / width, area_.height / height);
}

pixel map_view::to_pixel(geo_point p) const
{
    return {area_.x + area_.width / 2 + (p.lon - centre_.lon) * lon_factor_ * scale_,
            area_.y + area_.height / 2 - (p.lat - centre_.lat) * scale_};
}

geo_box map_view::seen() const
{
    const double half_lat = area_.height / 2 / scale_;
    const double half_lon = area_.width / 2 / scale_ / lon_factor_;
    return {centre_.lat - half_lat, centre_.lat + half_lat, centre_.lon - half_lon, centre_.lon + half_lon};
}

double map_view::pixels_per_mile() const { return scale_ / (earth_radius_miles * pi / 180); }
