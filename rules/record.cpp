#include "rules/record.h"

#include "common/wire.h"

// Table order matters: the compiler matches abbreviations against the rows
// in this order, and the display names a kind by the first row with its code
// (so kind 50 shows as "destin", never "dst").
const rule_action rule_action_table[rule_action_count] = {
    {"drop", rule_action_drop},
    {"pass", rule_action_pass},
    {"implicit", rule_action_implicit},
};

const rule_keyword rule_keyword_table[rule_keyword_count] = {
    {"implicit", kw_implicit},   {"pass", kw_pass},         {"drop", kw_drop},
    {"destin", kind_destin},     {"dst", kind_destin},      {"source", kind_source},
    {"src", kind_source},        {"circle", kind_circle},   {"compass", kind_compass},
    {"rectangle", kind_rectangle}, {"sector", kind_sector},
};

const char* const compass_names[compass_name_count] = {"Error", "N",  "NE", "E", "SE",
                                                       "S",     "SW", "W",  "NW"};

const char* rule_kind_name(uint8_t kind)
{
    for (const rule_keyword& row : rule_keyword_table)
        if (row.code == kind)
            return row.word;
    return "?";
}

// Slots sit 6 bytes apart, so a float may lie on a 2-byte boundary; it is
// always moved byte by byte, never through a float pointer.
void put_rule_float(filter_rule& r, int slot, float value)
{
    put_f32le(r.bytes + rule_slot_size * static_cast<size_t>(slot), value);
}

float get_rule_float(const filter_rule& r, int slot)
{
    return get_f32le(r.bytes + rule_slot_size * static_cast<size_t>(slot));
}

uint16_t rule_line_number(const filter_rule& r)
{
    return get_u16le(r.bytes + rule_line_number_offset);
}

void set_rule_line_number(filter_rule& r, uint16_t line)
{
    put_u16le(r.bytes + rule_line_number_offset, line);
}
