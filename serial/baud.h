// The serial rates the utility knows, each with its flag in the Windows
// settable-baud mask (carried with the rate; nothing tests it).
#pragma once

#include <cstdint>
#include <cstdio>

struct baud_entry {
    uint32_t rate;
    uint32_t settable_flag;
};

// 13 rows in ascending rate order, ended by a row of zeros.
extern const baud_entry baud_table[14];

// The first row whose rate equals `rate`, or nullptr. A rate of 0 is
// reported on `out` ("get_baud: Error: invalid baud: 0"); an unknown rate is
// not, its caller says what it was looking for.
const baud_entry* get_baud(FILE* out, int32_t rate);

// The same row, quietly: the port reports an unknown rate as a value.
const baud_entry* find_baud(int32_t rate);
