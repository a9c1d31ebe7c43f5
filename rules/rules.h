// Packet filter rules: the 28-byte rule records the device reads, the live
// table of 50 of them, the rules compiler and the rules display.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "common/text.h"
#include "config/station_config.h"

constexpr size_t filter_rule_size = 28;
constexpr int rule_limit = 50;

// One rule as the device reads it: four 6-byte argument slots (floats at
// offsets 0, 6, 12 and 18, so not 4-byte aligned), kind, action and
// modifiers, and the rules-file line number (little-endian).
struct filter_rule {
    uint8_t bytes[filter_rule_size];
};

struct rules_state {
    filter_rule rule_table[rule_limit] = {};
    bool rules_processed = false;
};

// Compiles the rules file `rfp` into rules and the rule fields of cfg
// (implicit_action, rule_count). All or nothing: 0 on success, else the
// negative code of the first faulty line, with rule_count left 0.
int rules_process(FILE* out, rules_state& rules, station_config& cfg, const char* rfp);

// Prints the implicit action and the first rule_count rules.
void rules_display(FILE* out, const rules_state& rules, const station_config& cfg);

// "rules file_name" and "drules".
void rules_command(FILE* out, command_line& args, rules_state& rules, station_config& cfg);
void drules_command(FILE* out, const rules_state& rules, const station_config& cfg);
