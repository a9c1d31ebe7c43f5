/*
 * Copies text into a new string, rewriting each control character other than tab as a \xHH escape
 * and keeping every other byte as it is.
 */
#include "common/shown_text.h"

#include <cstring>

#include "common/hex.h"

std::string shown_text(const char* text, size_t length)
{
    std::string shown;
    shown.reserve(length);
    for (size_t i = 0; i < length; i++) {
        const char ch = text[i];
        if (ch == '\t' || !is_control_character(ch)) {
            shown += ch;
            continue;
        }
        const unsigned char c = static_cast<unsigned char>(ch);
        shown += "\\x";
        put_hex_byte(shown, c);
    }
    return shown;
}

// A null pointer gives an empty string instead of reaching strlen.
std::string shown_text(const char* text) { return text == nullptr ? std::string() : shown_text(text, std::strlen(text)); }
