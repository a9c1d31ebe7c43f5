// Radii and sector ranges: plain decimal numbers, and their conversion to the
// single-precision value the device stores.
#pragma once

// The decimal number at the start of `text`: optional white space, optional
// sign, digits with an optional decimal point, an optional exponent. Reading
// stops at the first character that does not fit; text without a number
// reads as 0. Only this decimal form is taken: no hexadecimal, "inf" or
// "nan". A value beyond the double range reads as plus or minus infinity.
double read_decimal(const char* text);

// read_decimal with where it stopped: `end` is the first character not
// taken (after the white space when there is no number), `digits` whether a
// number was found at all.
struct decimal_read {
    double value = 0.0;
    const char* end = nullptr;
    bool digits = false;
};
decimal_read read_decimal_token(const char* text);

// The number that `text` holds whole: a number as read_decimal reads it
// and nothing after it. "10km", "1,5" and "abc" are not numbers.
bool whole_decimal(const char* text, double& value);

// The single-precision value nearest to `value`, as IEEE rounding gives it:
// magnitudes that round beyond the largest float become infinity, without
// the undefined behaviour of converting an out-of-range double.
float to_rule_float(double value);
