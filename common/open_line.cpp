#include "common/open_line.h"

#include <cerrno>

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#endif

namespace {

// The one stream whose last line is open; the program prints on one stream
// at a time, and a test that swaps it ends the line first.
FILE* open_on = nullptr;

}  // namespace

void line_left_open(FILE* out) { open_on = out; }

void line_ended(FILE* out)
{
    if (open_on == out)
        open_on = nullptr;
}

void end_open_line(FILE* out)
{
    if (open_on != out || out == nullptr)
        return;
    open_on = nullptr;
    // The message that follows may give the reason of the failure that
    // brought it: the write of the line end must not change it.
    const int saved_errno = errno;
#ifdef _WIN32
    const DWORD saved_error = GetLastError();
#endif
    std::fputc('\n', out);
#ifdef _WIN32
    SetLastError(saved_error);
#endif
    errno = saved_errno;
}
