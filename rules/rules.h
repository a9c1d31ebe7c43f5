// Packet filter rules: the 28-byte rule records the device reads, the live
// table of 50 of them with the rule count and the implicit action, the rules
// compiler and the rules display.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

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

// Compiles the rules file `rfp` into `rules`. All or nothing: 0 on success,
// else the negative code of the first faulty line, with rule_count left 0
// and the implicit action as far as the file's earlier lines set it.
// A file that cannot be opened leaves the table alone and sets
// last_file_unread.
int rules_process(FILE* out, rules_state& rules, const char* rfp);

// Prints the implicit action and the first rule_count rules.
void rules_display(FILE* out, const rules_state& rules);
