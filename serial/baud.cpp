/*
 * Looks up serial rates in the fixed table by exact match: get_baud tells a zero rate apart from
 * one the table lacks, and is_monitor_rate reports the matched row's monitor flag.
 */
#include "serial/baud.h"

const baud_entry baud_table[baud_count] = {
    {110, 0x2, false},     {300, 0x10, false},     {600, 0x20, false},       {1200, 0x40, false},
    {2400, 0x100, false},  {4800, 0x200, true},    {9600, 0x800, true},      {14400, 0x1000, false},
    {19200, 0x2000, true}, {38400, 0x4000, true},  {56000, 0x8000, false},   {57600, 0x40000, true},
    {115200, 0x20000, false},
};

baud_lookup get_baud(int32_t rate)
{
    if (rate == 0)
        return baud_lookup{nullptr, baud_fault::zero};
    const baud_entry* row = find_baud(rate);
    return baud_lookup{row, row != nullptr ? baud_fault::none : baud_fault::unknown};
}

const baud_entry* find_baud(int32_t rate)
{
    for (const baud_entry& row : baud_table)
        if (static_cast<int64_t>(row.rate) == rate)
            return &row;
    return nullptr;
}

bool is_monitor_rate(int32_t rate)
{
    const baud_entry* row = find_baud(rate);
    return row != nullptr && row->monitor_rate;
}
