/*
 * Bytes are written as lower-case digits from one shared table. hex_digit_value accepts either
 * case, and bytes_of_hex narrows it by rejecting upper case first.
 */
#include "common/hex.h"

const char hex_digits[] = "0123456789abcdef";

void put_hex_byte(std::string& out, uint8_t value)
{
    out += hex_digits[value >> 4];
    out += hex_digits[value & 0x0F];
}

std::string hex_text(const void* data, size_t n)
{
    const uint8_t* p = static_cast<const uint8_t*>(data);
    std::string text;
    text.reserve(2 * n);
    for (size_t i = 0; i < n; i++)
        put_hex_byte(text, p[i]);
    return text;
}

namespace {

// Upper-case digits are refused here even though hex_digit_value takes them: "AB" fails, while
// "ab" gives 0xab.
int lower_hex_digit_value(char ch) { return ch >= 'A' && ch <= 'F' ? -1 : hex_digit_value(ch); }

}  // namespace

bool bytes_of_hex(const std::string& hex, std::vector<uint8_t>& bytes)
{
    bytes.clear();
    // An odd length is refused before the loop, so hex[i + 1] is always in range.
    if (hex.size() % 2 != 0)
        return false;
    bytes.reserve(hex.size() / 2);
    for (size_t i = 0; i < hex.size(); i += 2) {
        const int high = lower_hex_digit_value(hex[i]);
        const int low = lower_hex_digit_value(hex[i + 1]);
        if (high < 0 || low < 0) {
            bytes.clear();
            return false;
        }
        // For example, "3f" gives 3 * 16 + 15 = 63.
        bytes.push_back(static_cast<uint8_t>(high * 16 + low));
    }
    return true;
}

bool is_hex_text(const std::string& text)
{
    std::vector<uint8_t> bytes;
    return bytes_of_hex(text, bytes);
}

int hex_digit_value(char ch)
{
    if (ch >= '0' && ch <= '9')
        return ch - '0';
    if (ch >= 'a' && ch <= 'f')
        return ch - 'a' + 10;
    if (ch >= 'A' && ch <= 'F')
        return ch - 'A' + 10;
    return -1;
}
