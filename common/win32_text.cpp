#include "common/win32_text.h"

#include <windows.h>

std::string win32_error_text(unsigned long code)
{
    char text[1024] = {};
    DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
                             MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), text, sizeof text, nullptr);
    // System texts end with "\r\n": the caller's own "\n" ends the line.
    while (n > 0 && (text[n - 1] == '\r' || text[n - 1] == '\n' || text[n - 1] == ' '))
        n--;
    if (n == 0)
        return "error " + std::to_string(code);
    return std::string(text, n);
}
