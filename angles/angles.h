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
};

// Converts `inp` (not null) to degrees.
angle_read dmctodeg(const char* inp);

// The notation help that the "angles" command prints.
extern const char* const angles_help;
