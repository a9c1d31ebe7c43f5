// Text from a file or the console as a diagnostic quotes it. A file's line or
// an operator's word goes to the operator's terminal; left raw, an escape
// sequence in it would clear or drive that terminal, and a carriage return
// would hide what came before it on the line.
#pragma once

#include <cstddef>
#include <string>

// `text` with every control character but tab (0x00 to 0x1F, and 0x7F)
// written as \xHH with two lower-case hexadecimal digits, e.g. ESC as \x1b.
// Other bytes, those above 0x7F included, are kept as they are, so a
// comment in UTF-8 is quoted as written. nullptr gives "".
std::string shown_text(const char* text);

// The same for the first `length` bytes of `text`, NUL bytes shown as \x00.
std::string shown_text(const char* text, size_t length);

inline bool is_control_character(char ch)
{
    const unsigned char c = static_cast<unsigned char>(ch);
    return c < 0x20 || c == 0x7F;
}
