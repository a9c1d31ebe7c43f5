// Angles written in the Colon, Dotted and DMC notations, converted to degrees.
#pragma once

#include <cstdio>

// The failure value: the largest finite single-precision number, so a caller
// that stores the result in a float can still recognise it.
constexpr double angle_error = 3.4028234663852886e38;

// Converts `inp` to degrees (north and east positive). On any fault prints
// one diagnostic on `out` and returns angle_error.
double dmctodeg(FILE* out, const char* inp);

// The notation help that the "angles" command prints.
extern const char* const angles_help;
