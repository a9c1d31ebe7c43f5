// A hex dump of bytes a device sent when they were not what was expected.
#pragma once

#include <cstdio>

void hexdump(FILE* stream, int flags, const char* name, const void* data, int length,
             int header_every);
