// Packet filter rules: the 28-byte rule records the device reads, the live
// table of 50 of them with the rule count and the implicit action, the rules
// compiler and the rules display.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "angles/angles.h"
#include "common/operator_file.h"
#include "common/source_line.h"

constexpr size_t filter_rule_size = 28;
constexpr int rule_limit = 50;

// The implicit action as the station image carries it.
constexpr uint16_t implicit_pass = 0x0070;  // 'p'
constexpr uint16_t implicit_drop = 0x0064;  // 'd'

// One rule as the device reads it: four 6-byte argument slots (floats at
// offsets 0, 6, 12 and 18, so not 4-byte aligned), kind, action and
// modifiers, and the rules-file line number (little-endian).
struct filter_rule {
    uint8_t bytes[filter_rule_size];
};

// What the last rules compile left. The rule count and the implicit action
// travel in the station image, but they are the rules file's to set: a
// configuration compile leaves them alone.
struct rules_state {
    filter_rule rule_table[rule_limit] = {};
    uint16_t rule_count = 0;                   // records in use; 0 after a failed compile
    uint16_t implicit_action = implicit_pass;  // for packets no rule matches
    bool rules_processed = false;              // a rules file compiled without error
    // How the last rules command failed, if it did: at a faulty line (the
    // table is then empty), or without opening its file (the table is what
    // it was). Either way download asks before sending the table.
    bool last_compile_failed = false;
    bool last_file_unread = false;
};

// What made a rules compile fail; console/ words each.
enum class rules_fault {
    none,
    cannot_open,  // `open` says why
    unreadable,   // `source` says why (also a NUL byte, a long line, a wide file)
    line,         // "Error: <file>[<line>]: <what is wrong>:" and the line: see `on_line`
};

// What is wrong on a faulty line. `what` names the argument as the file
// format does ("Latitude1", "Destination string"); `token` is the text as
// written, `value` the number read.
enum class rules_line_fault {
    action_invalid,      // `token`
    action_ambiguous,    // `token`
    missing_arguments,   // nothing after the action
    missing_command,     // a comment after the action
    too_many_rules,      // one line more than rule_limit
    command_ambiguous,   // `token`
    command_invalid,     // `token`
    missing,             // the argument `what` is not there
    invalid_character,   // call sign `what` holds `character`: `token`
    too_long,            // call sign `what`: `token`
    ssid_invalid,        // `token`, after the '-'
    ssid_too_wide,       // `token`, a number beyond any integer
    ssid_out_of_range,   // `value`
    angle_refused,       // `what`, `range`: `token`, the parser's `hint` when it has one
    angle_out_of_range,  // `what`, `range`: `value`
    sector_angle_refused,       // the same for a sector's angles
    sector_angle_out_of_range,
    radius_invalid,        // `token`
    radius_not_positive,   // `value`
    compass_invalid,       // `token`
    inner_range_invalid,
    outer_range_invalid,   // `token`
    outer_not_above_inner,  // `value`
};

struct rules_diagnostic {
    rules_fault fault = rules_fault::none;
    int32_t line = 0;        // the line's number
    std::string line_text;   // the line as read
    // line: what is wrong on it. Each fault goes with its own code, so the
    // code tells which it is.
    rules_line_fault on_line = rules_line_fault::action_invalid;
    const char* what = "";
    const char* range = "";  // the accepted range, "[-90..90]"
    std::string token;
    std::string hint;
    char character = 0;
    double value = 0;
    // An angle the parser refused, said before the line's own message (its
    // fault none when no angle failed).
    angle_diagnostic angle;
    open_failure open;       // cannot_open
    source_failure source;   // unreadable
};

// A line that compiled as the file format defines but most likely not as
// meant: an angle whose degrees have a fraction and that gives minutes too
// (see angle_read), stored as `degrees`.
struct rules_warning {
    int32_t line = 0;
    std::string angle;  // as written
    double degrees = 0;
};

// The result of a compile: code 0 on success, else the negative code of the
// first faulty line (or -2, the file could not be opened or read).
struct rules_result {
    int code = 0;
    int implicit_lines = 0;  // the implicit lines among those compiled (on success)
    rules_diagnostic diagnostic;
    // In line order, those before a faulty line too.
    std::vector<rules_warning> warnings;
};

// Compiles the rules file `rfp` (not null) into `rules`. All or nothing: on
// failure rule_count is left 0 and the implicit action as it was. A file
// that cannot be opened leaves the table alone and sets last_file_unread.
rules_result rules_process(rules_state& rules, const char* rfp);
