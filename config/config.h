// The configuration compiler and display.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "angles/angles.h"
#include "common/operator_file.h"
#include "common/source_line.h"
#include "config/station_config.h"
#include "rules/rules.h"
#include "serial/baud.h"

// What made a configuration line (or the file) fail; console/ words each as
// "Error: line <n>: ...: <line>".
enum class conf_fault {
    none,
    cannot_open,            // `open` says why
    unreadable,             // `source` says why (also a NUL byte, a long line, a wide file)
    missing_argument,       // no `what` argument
    invalid_argument,       // `token` is no valid `what` argument
    invalid_angle,          // `token` is no `what` angle, `angle` says why
    invalid_baud,           // `value` is no rate the table knows (`baud` says whether it was 0)
    call_too_long,          // the call sign has more than 6 characters
    call_with_ssid,         // the call sign carries an SSID ("AB1CDE-10"): `token` is the call, `value` the SSID
    call_not_alphanumeric,  // the call sign has something else than letters and digits
    out_of_range,           // `value` of the `what` argument is outside `range`; `octal` when it was read as octal
    number_too_wide,        // the number `token` lies beyond the 32-bit range, so outside the `what` argument's `range`
    angle_out_of_range,     // the `what` angle `token` is outside `range`
    digi_path_too_long,     // entry `value` (from 1), `token`, is longer than an entry
    digi_path_control,      // entry `value` (from 1), `token`, has a control character
    comment_control,        // the beacon comment has a control character
    icon_table,             // the icon's symbol table character is not one of / \ 0..9 a..j A..Z
    icon_code,              // the icon's code is not in [!..~]
    ambiguous_keyword,      // `token` begins several keywords
    unknown_keyword,        // `token` begins none
    unexpected_argument,    // `token` follows a complete line
    unit_word,              // `token`, a unit word, follows a complete line; `accepted` is the form taken
};

// What a line compiled as the file format defines but most likely not as
// meant; console/ words each as "Warning: line <n>: ...".
enum class conf_warning_kind {
    octal,          // `token` has a leading 0 and was read as octal: `accepted` writes that value, `text`
                    // the digits meant as decimal
    yes_no_word,    // `token` is none of the yes/no words; read as `value` (1 yes, 0 no)
    comment_cut,    // the beacon comment was longer than it may be: `text` was stored
    comment_ended,  // the beacon comment ended at the comment character `character`: `text` was stored
    digi_path_cut,  // the digipeater path had more elements than it may: `token` (the first dropped) and after
    fraction_and_minutes,  // the angle `token` gives a fraction of a degree and minutes too, read as `degrees`
};

struct conf_warning {
    conf_warning_kind kind = conf_warning_kind::octal;
    int32_t line = 0;
    std::string token;
    int32_t value = 0;
    std::string text;
    std::string accepted;
    char character = '\0';
    double degrees = 0;
};

struct conf_diagnostic {
    conf_fault fault = conf_fault::none;
    int32_t line = 0;        // the line's number
    std::string line_text;   // the line as read
    const char* what = "";   // the argument's name as the messages give it
    std::string token;       // the word at fault as written
    int32_t value = 0;
    const char* range = "";  // the accepted values as the message shows them, e.g. "[0..15]"
    std::string accepted;    // unit_word: the line as the keyword takes it
    angle_diagnostic angle;  // invalid_angle
    std::string hint;        // invalid_angle: the mend of a usual slip ("write 47.6d for degrees"), or empty
    // out_of_range: the digits of a number with a leading 0 that was read as
    // octal, as decimal ("10" of "010") when that value would have been taken;
    // else empty.
    std::string octal;
    baud_fault baud = baud_fault::none;  // invalid_baud
    open_failure open;       // cannot_open
    source_failure source;   // unreadable
};

// The result of a compile: 0 on success, or -2 cannot open or read, -7 bad
// keyword, -8 argument after a comment or bad icon, -11 any other missing or
// invalid argument.
struct conf_result {
    int code = 0;
    int32_t items_processed = 0;  // keywords compiled (on success)
    conf_diagnostic diagnostic;   // why it failed
    // The lines that compiled but most likely not as meant, in line order
    // (those before a faulty line too).
    std::vector<conf_warning> warnings;
};

// Compiles the configuration file named `rfp` (a name, not empty) into st,
// in place.
conf_result conf_process(station_state& st, const char* rfp);
