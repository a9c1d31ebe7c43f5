/*
 * Computes great-circle distance and destination on a sphere of earth_radius_miles, converting
 * degrees to radians inside, and shifts longitudes by whole turns.
 */
#include "map/geo.h"

#include <algorithm>
#include <cmath>

namespace {

double radians(double degrees) { return degrees * pi / 180; }
double degrees(double radians) { return radians * 180 / pi; }

}  // namespace

double distance_miles(geo_point a, geo_point b)
{
    // Haversine: well conditioned for the short distances a station sees.
    const double dlat = radians(b.lat - a.lat);
    const double dlon = radians(b.lon - a.lon);
    const double h = std::sin(dlat / 2) * std::sin(dlat / 2) +
                     std::cos(radians(a.lat)) * std::cos(radians(b.lat)) * std::sin(dlon / 2) * std::sin(dlon / 2);
    // Rounding can push h just past 1 for nearly antipodal points; the min keeps asin's argument
    // in range.
    return 2 * earth_radius_miles * std::asin(std::sqrt(std::min(1.0, h)));
}

geo_point travel(geo_point from, double bearing, double miles)
{
    const double d = miles / earth_radius_miles;
    const double lat1 = radians(from.lat);
    const double b = radians(bearing);
    const double sin_lat2 = std::sin(lat1) * std::cos(d) + std::cos(lat1) * std::sin(d) * std::cos(b);
    const double lat2 = std::asin(std::max(-1.0, std::min(1.0, sin_lat2)));
    const double dlon = std::atan2(std::sin(b) * std::sin(d) * std::cos(lat1), std::cos(d) - std::sin(lat1) * sin_lat2);
    // Longitude is from.lon plus the change, never wrapped, so it stays beside from's.
    return {degrees(lat2), from.lon + degrees(dlon)};
}

double lon_near(double lon, double ref)
{
    if (!std::isfinite(lon) || !std::isfinite(ref))
        return lon;
    // For example, lon 190 with ref 0 gives floor(370/360) = 1, so the result is -170. Lon 180
    // gives -180.
    return lon - 360 * std::floor((lon - ref + 180) / 360);
}
