// Positions on the ground and the two great-circle calculations the map
// needs: how far apart two positions are, and where a distance along a
// bearing leads. The Earth is taken as a sphere: for rules drawn on a
// station map the difference from the ellipsoid (under 0.5 %) does not show.
#pragma once

constexpr double earth_radius_miles = 3958.8;  // mean radius
constexpr double km_per_mile = 1.609344;
constexpr double pi = 3.14159265358979323846;

// Degrees; north and east positive, as the records hold them.
struct geo_point {
    double lat;
    double lon;
};

// Great-circle distance in miles.
double distance_miles(geo_point a, geo_point b);

// The position `miles` along the great circle leaving `from` at `bearing`
// degrees (clockwise from north). The longitude is kept next to the one of
// `from` (it may pass -180 or 180) so that a shape drawn around `from` stays
// in one piece.
geo_point travel(geo_point from, double bearing, double miles);

// `lon` moved by whole turns to within half a turn of `ref` (from ref - 180
// up to, not including, ref + 180): how a longitude is drawn on a map whose
// longitudes are taken relative to `ref`.
double lon_near(double lon, double ref);
