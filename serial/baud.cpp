#include "serial/baud.h"

const baud_entry baud_table[14] = {
    {110, 0x2},      {300, 0x10},     {600, 0x20},      {1200, 0x40},   {2400, 0x100},
    {4800, 0x200},   {9600, 0x800},   {14400, 0x1000},  {19200, 0x2000}, {38400, 0x4000},
    {56000, 0x8000}, {57600, 0x40000}, {115200, 0x20000}, {0, 0},
};

const baud_entry* get_baud(FILE* out, int32_t rate)
{
    if (rate == 0) {
        std::fprintf(out, "get_baud: Error: invalid baud: %ld\n", static_cast<long>(rate));
        return nullptr;
    }
    return find_baud(rate);
}

const baud_entry* find_baud(int32_t rate)
{
    for (const baud_entry* row = baud_table; row->rate != 0; row++)
        if (static_cast<int64_t>(row->rate) == rate)
            return row;
    return nullptr;
}
