// Hexadecimal, the one codec: bytes written as lower-case digits, two a
// byte, and read back strictly (the ledger's records and digests, the bytes
// the console shows), and the value of one digit for the formats that take
// either case (Intel HEX lines, JSON's \u escapes, 0x numbers).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The sixteen digits, lower case, by value.
extern const char hex_digits[];

// The two digits of `value`, high first, appended to `out`.
void put_hex_byte(std::string& out, uint8_t value);

// `n` bytes as lower-case hexadecimal digits, two a byte.
std::string hex_text(const void* data, size_t n);

// The bytes of text hex_text writes: lower-case digits, two a byte. False
// (and `bytes` empty) for any other text: an odd length, an upper-case
// digit, a blank, anything hex_text never writes.
bool bytes_of_hex(const std::string& hex, std::vector<uint8_t>& bytes);

// Whether `text` is hex_text's writing of some bytes.
bool is_hex_text(const std::string& text);

// The value of one hexadecimal digit of either case; -1 for any other
// character.
int hex_digit_value(char ch);
