#include "rules/record.h"

#include "common/wire.h"

const char* const compass_names[compass_name_count] = {"Error", "N",  "NE", "E", "SE",
                                                       "S",     "SW", "W",  "NW"};

const char* rule_kind_name(uint8_t kind)
{
    static const char* const names[] = {"destin", "source", "circle", "compass", "rectangle", "sector"};
    if (kind < kind_destin || kind > kind_sector)
        return "?";
    return names[kind - kind_destin];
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
