// The serial rates the utility knows: one table for the whole program.
#pragma once

#include <cstdint>

struct baud_entry {
    uint32_t rate;
    uint32_t settable_flag;  // its flag in the Windows settable-baud mask (carried with the rate; nothing tests it)
    bool monitor_rate;       // the device's monitor can be switched to it (the connect and baud commands)
};

// 13 rows in ascending rate order.
constexpr int baud_count = 13;
extern const baud_entry baud_table[baud_count];

// Why get_baud found no row.
enum class baud_fault {
    none,
    zero,     // no rate at all: console/ words it ("get_baud: Error: invalid baud: 0")
    unknown,  // not in the table: the caller says what it was looking for
};

struct baud_lookup {
    const baud_entry* row = nullptr;  // null on a fault
    baud_fault fault = baud_fault::none;
};

baud_lookup get_baud(int32_t rate);

// The row of `rate`, or nullptr.
const baud_entry* find_baud(int32_t rate);

// Whether `rate` is one the device's monitor takes.
bool is_monitor_rate(int32_t rate);
