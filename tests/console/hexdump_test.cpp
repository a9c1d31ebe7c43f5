// hexdump's whole output, column for column.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "console/hexdump.h"
#include "tests/support/captured.h"

namespace {

// The header row. Every non-empty dump has it after the title line, and the 161-byte case expects
// it again, after a blank line, once ten lines have been printed.
const std::string columns =
    "Dec  Hex |  0  1  2  3  4  5  6  7    8  9  a  b  c  d  e  f | 0123456789abcdef\n";

// Runs hexdump into a captured stream under the title "Got" and returns what it wrote. The size
// comes from data.size(), so embedded zero bytes are dumped too.
std::string dump(const std::string& data)
{
    captured stream;
    hexdump(stream.file(), "Got", reinterpret_cast<const uint8_t*>(data.data()), data.size());
    return stream.text();
}

// The label becomes the test's name through the lambda that ends the instantiation, so it must be
// unique and a valid test name.
struct dump_case {
    const char* label;
    std::string data;
    std::string expected;
};

class hexdump_output : public testing::TestWithParam<dump_case> {};

TEST_P(hexdump_output, is_exact)
{
    const dump_case& c = GetParam();
    EXPECT_EQ(dump(c.data), c.expected);
}

// Returns the bytes 0 to n-1; for 161 that is ten full lines of 16 and one line holding only 0xa0.
std::string bytes_up_to(int n)
{
    std::string s;
    for (int i = 0; i < n; i++)
        s += static_cast<char>(i);
    return s;
}

// The explicit length keeps the zero byte and the two bytes after it. That is 21 letters, CR LF,
// 11 for the version, and 3, making 37.
const std::string reply("Tarnwicket digipeater\r\nVersion 2.1\0\xff\x7f", 37);

// A short last line is padded so its bar lines up with the full lines. Empty input prints only the
// title. Bytes 0x20 and 0x7e show as themselves, while 0x1f, 0x7f, 0x80 and 0xff show as dots.
INSTANTIATE_TEST_SUITE_P(
    diagnostics, hexdump_output,
    testing::Values(
        dump_case{"short_last_line_keeps_its_bar_in_column_61", reply,
                  "Got: length 37 (0x25):\n" + columns +
                      "   0 0000| 54 61 72 6e 77 69 63 6b   65 74 20 64 69 67 69 70 | Tarnwicket digip\n"
                      "  16 0010| 65 61 74 65 72 0d 0a 56   65 72 73 69 6f 6e 20 32 | eater..Version 2\n"
                      "  32 0020| 2e 31 00 ff 7f                                    | .1...\n"},
        dump_case{"nothing_received", "", "Got: length 0 (0x0):\n"},
        dump_case{"printable_boundaries", std::string("\x1f\x20\x7e\x7f\xff\x80", 6),
                  "Got: length 6 (0x6):\n" + columns +
                  "   0 0000| 1f 20 7e 7f ff 80                                 | . ~...\n"},
        dump_case{"column_header_again_after_ten_lines", bytes_up_to(161),
                  "Got: length 161 (0xa1):\n" + columns +
                      "   0 0000| 00 01 02 03 04 05 06 07   08 09 0a 0b 0c 0d 0e 0f | ................\n"
                      "  16 0010| 10 11 12 13 14 15 16 17   18 19 1a 1b 1c 1d 1e 1f | ................\n"
                      "  32 0020| 20 21 22 23 24 25 26 27   28 29 2a 2b 2c 2d 2e 2f |  !\"#$%&'()*+,-./\n"
                      "  48 0030| 30 31 32 33 34 35 36 37   38 39 3a 3b 3c 3d 3e 3f | 0123456789:;<=>?\n"
                      "  64 0040| 40 41 42 43 44 45 46 47   48 49 4a 4b 4c 4d 4e 4f | @ABCDEFGHIJKLMNO\n"
                      "  80 0050| 50 51 52 53 54 55 56 57   58 59 5a 5b 5c 5d 5e 5f | PQRSTUVWXYZ[\\]^_\n"
                      "  96 0060| 60 61 62 63 64 65 66 67   68 69 6a 6b 6c 6d 6e 6f | `abcdefghijklmno\n"
                      " 112 0070| 70 71 72 73 74 75 76 77   78 79 7a 7b 7c 7d 7e 7f | pqrstuvwxyz{|}~.\n"
                      " 128 0080| 80 81 82 83 84 85 86 87   88 89 8a 8b 8c 8d 8e 8f | ................\n"
                      " 144 0090| 90 91 92 93 94 95 96 97   98 99 9a 9b 9c 9d 9e 9f | ................\n"
                      "\n" +
                      columns + " 160 00a0| a0                                                | .\n"}),
    [](const testing::TestParamInfo<dump_case>& p) { return std::string(p.param.label); });

}  // namespace
