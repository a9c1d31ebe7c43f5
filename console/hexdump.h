// A hex dump of bytes a device sent when they were not what was expected.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

// "NAME: length N (0xN):", then 16 bytes a line (offsets, hex, printable
// characters), with the column header before every tenth line.
void hexdump(FILE* stream, const char* name, const uint8_t* data, size_t length);
