// Opening a file the operator named at the prompt (a configuration, a rules
// file, a firmware image) for reading.
#pragma once

#include <cstdio>

// Opens `name` for reading in binary mode, so that every build sees every
// byte of the file: a text-mode read on Windows ends the file at the first
// Ctrl-Z byte, and the readers fold LF, CR LF and a lone CR themselves.
//
// On Windows a name that is a device rather than a file on disk (NUL, CON,
// PRN, AUX, COM1 to COM9, LPT1 to LPT9, with any extension, in any folder,
// in any case) opens the device: NUL would read as an empty file that
// "compiles", CON would wait for the keyboard. Such a name is refused.
//
// A folder is refused too, with the reason "Is a directory" (strerror of
// EISDIR), rather than read as an empty file.
//
// On failure prints "\a\aError: cannot open <name>: <the system's reason>\n"
// (or, for a device, "\a\aError: cannot open <name>: not a disk file\n") on
// `out` and returns nullptr.
FILE* open_operator_file(FILE* out, const char* name);
