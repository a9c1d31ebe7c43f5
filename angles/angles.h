// Angles written in the Colon, Dotted and DMC notations, converted to degrees.
#pragma once

#include <string>

// The failure value: the largest finite single-precision number, so a caller
// that stores the result in a float can still recognise it.
constexpr double angle_error = 3.4028234663852886e38;

enum class angle_notation { colon, dotted, dmc };

// What was wrong with an angle text; console/ words each.
enum class angle_fault {
    none,
    empty,                  // no text at all
    too_many_minus,         // `count` minus signs
    colon_count,            // Colon notation without exactly 2 colons
    colon_periods,          // Colon notation with more than one period
    colon_letters,          // Colon notation with letters
    bad_component,          // `what` of `notation` is not one number: `text`
    unrecognized,           // neither colons, periods nor letters
    dotted_periods,         // Dotted notation without exactly 2 periods
    dmc_no_identifier,      // letters but none of DdMmCc
    dmc_minus_and_direction,  // a minus and the direction letter `direction`
    dmc_two_directions,     // `direction` and `other_direction`
    dmc_repeated,           // `what` given twice; the first was `value`
    dmc_invalid_char,       // `text` (one character) is no identifier
    dmc_unnamed_number,     // `text` stands before the direction letter `direction`
    dmc_trailing_number,    // characters after the last identifier
    no_digits,              // `text` (the whole input) has no digit
    seconds_range,          // `value` outside (-60, 60)
    minutes_range,          // `value` outside (-60, 60)
    degrees_range,          // `value` outside [-360, 360]
};

struct angle_diagnostic {
    angle_fault fault = angle_fault::none;
    angle_notation notation = angle_notation::dmc;
    const char* what = "";     // "degrees", "minutes" or "seconds"
    std::string text;          // the part of the input at fault, as written
    double value = 0;
    int count = 0;
    char direction = '\0';
    char other_direction = '\0';
};

struct angle_read {
    double degrees = angle_error;  // north and east positive; angle_error on a fault
    angle_diagnostic diagnostic;   // fault none when the text was an angle
    // A DMC angle whose degrees have a fraction and that gives minutes too:
    // the two add up ("47.6d 36.4m" is 48.2067), which the notation allows
    // but an operator seldom means (47d 36.4m, or 47.6d alone).
    bool fraction_and_minutes = false;
};

// Converts `inp` (not null) to degrees.
angle_read dmctodeg(const char* inp);

// The one boundary rule of every angle, whatever its notation: the records
// keep angles in single precision, so an angle is judged as it will be
// stored. 90.0000001d and 90:00:00.0001 both store 90 and both lie within
// [-90, 90]; a value that stores above the bound is outside.
bool angle_within(double degrees, double low, double high);

// What to write instead of an angle text the parser refused, when the slip
// is a usual one, or empty: a bare decimal number wants its d ("write 47.6d
// for degrees"), a number after the last identifier its unit ("47d 36.4":
// "write 47d36.4m"), a pasted degree sign and minute and second marks their
// letters ("47\u00b036.4'N": "write 47d36.4mN"). Where the text may hold
// several values (`several_values`), angles that stand apart by blanks
// want commas between them ("separate the values with commas").
std::string angle_hint(const std::string& written, bool several_values);

// The notation help that the "angles" command prints.
extern const char* const angles_help;
