/*
 * These tests cover the round trip and strict reading of hex text, the value of a single hex
 * digit, and the two ways json_string treats bytes outside printable ASCII. They also cover
 * reading the four hex digits of a JSON escape code.
 */
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "common/hex.h"
#include "common/json_text.h"

namespace {

TEST(hex, every_byte_goes_there_and_back)
{
    std::vector<uint8_t> all;
    // Every byte value from 0 to 255 is included, so the round trip covers each one.
    for (int b = 0; b < 256; b++)
        all.push_back(static_cast<uint8_t>(b));
    const std::string text = hex_text(all.data(), all.size());
    // Two lowercase digits per byte, so 256 bytes give 512 characters, starting 00 and ending ff.
    EXPECT_EQ(text.substr(0, 8), "00010203");
    EXPECT_EQ(text.substr(text.size() - 4), "feff");
    std::vector<uint8_t> back;
    ASSERT_TRUE(bytes_of_hex(text, back));
    EXPECT_EQ(back, all);
}

// The reading is strict: only what hex_text writes comes back as bytes, so
// a hand-edited ledger line is seen for what it is.
TEST(hex, reads_only_what_it_writes)
{
    for (const char* text : {"0", "abc", "AB", "aB", "0g", " 00", "00 ", "0x00", "+1", "\xff\xff"}) {
        // The output starts non-empty, to show that a refused read leaves it empty rather than
        // partly filled or untouched.
        std::vector<uint8_t> bytes{1, 2};
        EXPECT_FALSE(bytes_of_hex(text, bytes)) << text;
        EXPECT_TRUE(bytes.empty()) << text;
        EXPECT_FALSE(is_hex_text(text)) << text;
    }
    // Empty text counts as hex, since it stands for zero bytes.
    EXPECT_TRUE(is_hex_text(""));
}

TEST(hex, a_digit_of_either_case_has_its_value)
{
    const std::string digits = "0123456789abcdefABCDEF";
    for (size_t i = 0; i < digits.size(); i++)
        EXPECT_EQ(hex_digit_value(digits[i]), static_cast<int>(i < 16 ? i : i - 6)) << digits[i];
    // The explicit length of 10 keeps the embedded NUL in the string, so it is tested along with
    // the other non-digits.
    for (const char ch : std::string("gG/:@`x \0\xff", 10))
        EXPECT_EQ(hex_digit_value(ch), -1) << static_cast<int>(static_cast<unsigned char>(ch));
}

TEST(json_string, escapes_or_replaces_every_byte_outside_printable_ascii)
{
    // The explicit length of 15 keeps the NUL and the z after it, which a plain C string would cut
    // off.
    const std::string text = std::string("a\"b\\c/\t\x1f\x7f\xc3\xa9 ~\0z", 15);
    EXPECT_EQ(json_string(text, json_other_bytes::escaped),
              "\"a\\\"b\\\\c/\\u0009\\u001f\\u007f\\u00c3\\u00a9 ~\\u0000z\"");
    // The replaced form puts one ? per byte: tab, 0x1f, 0x7f and the two bytes of the UTF-8 é make
    // the five in a row.
    EXPECT_EQ(json_string(text, json_other_bytes::replaced), "\"a\\\"b\\\\c/????? ~?z\"");
    std::string out = "{";
    // put_json_string appends to what out already holds; an empty string adds just the two quotes.
    put_json_string(out, "", json_other_bytes::escaped);
    EXPECT_EQ(out, "{\"\"");
}

TEST(json_string, an_escape_code_is_four_digits_of_either_case)
{
    struct code_case {
        const char* text;
        size_t at;
        bool read;
        unsigned code;
    };
    for (const code_case& c : std::initializer_list<code_case>{{"\\u00e9", 2, true, 0xe9},
                                                               {"x00E9y", 1, true, 0xe9},
                                                               {"FFFF", 0, true, 0xffff},
                                                               {"u00e", 1, false, 0},
                                                               {"u00g9", 1, false, 0},
                                                               {"u 0e9", 1, false, 0}}) {
        // at is the index of the first hex digit, so a leading backslash, u or x is passed over.
        size_t at = c.at;
        unsigned code = 0;
        EXPECT_EQ(read_json_escape_code(c.text, at, code), c.read) << c.text;
        if (c.read) {
            EXPECT_EQ(code, c.code) << c.text;
            // On success, at moves past exactly four digits. Three digits, a non-hex digit or a
            // space give no code.
            EXPECT_EQ(at, c.at + 4) << c.text;
        }
    }
}

}  // namespace
