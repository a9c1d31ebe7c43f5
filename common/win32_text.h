// The system's own words for a Win32 error code, for the messages the
// operator reads (Windows builds only).
#pragma once

#include <string>

// The text FormatMessage gives for `code`, without its line end; "error N"
// when the system has none, so the operator still has a code to look up.
std::string win32_error_text(unsigned long code);
