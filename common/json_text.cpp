#include "common/json_text.h"

#include <cstdint>

#include "common/hex.h"

void put_json_string(std::string& out, const std::string& text, json_other_bytes other)
{
    out += '"';
    for (const char ch : text) {
        const unsigned char code = static_cast<unsigned char>(ch);
        if (ch == '"' || ch == '\\') {
            out += '\\';
            out += ch;
        } else if (code >= 0x20 && code < 0x7F) {
            out += ch;
        } else if (other == json_other_bytes::escaped) {
            out += "\\u00";
            put_hex_byte(out, static_cast<uint8_t>(code));
        } else {
            out += '?';
        }
    }
    out += '"';
}

std::string json_string(const std::string& text, json_other_bytes other)
{
    std::string out;
    put_json_string(out, text, other);
    return out;
}
