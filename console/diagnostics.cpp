#include "console/diagnostics.h"

#include <cstdlib>

void hexdump(FILE* stream, int, const char*, const void*, int length, int)
{
    std::fprintf(stream, "length %d\n", length);
}

void fatal_exit(int code, const char* message)
{
    std::fputs(message, stderr);
    std::fprintf(stderr, "Return code %d, system error code %d\n", code, 0);
    if (code != 0)
        std::abort();
}
