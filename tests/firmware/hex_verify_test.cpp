// Intel HEX verification: every outcome of the record tests, with the exact
// message, and the field readers underneath.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <string>

#include "firmware/firmware.h"
#include "tests/support/process.h"

namespace {

struct captured {
    int result = 0;
    std::string out;
};

captured verify_text(const std::string& content)
{
    temp_dir dir;
    FILE* fp = std::fopen(dir.write("fw.hex", content).c_str(), "r");
    char* text = nullptr;
    size_t size = 0;
    FILE* out = open_memstream(&text, &size);
    captured c;
    c.result = inhexverify(out, fp);
    std::fclose(out);
    std::fclose(fp);
    c.out.assign(text, size);
    std::free(text);
    return c;
}

std::string message(const std::string& body) { return "\a\aError: " + body + " in Firmware file!\n"; }

struct verify_case {
    const char* name;
    std::string content;
    int result;
    std::string out;
};

// Test listings show the case name, not the bytes of the case.
void PrintTo(const verify_case& c, std::ostream* os) { *os << c.name; }

class verify_file : public testing::TestWithParam<verify_case> {};

TEST_P(verify_file, reports_exactly)
{
    const verify_case& c = GetParam();
    captured r = verify_text(c.content);
    EXPECT_EQ(r.result, c.result);
    EXPECT_EQ(r.out, c.out);
}

const std::string empty = "\a\aError: Firmware file is empty!\n";
const std::string data_line = ":10010000214601360121470136007EFE09D2190140";
const std::string eof_line = ":00000001FF";

std::string binary_garbage()
{
    std::string s;
    for (int round = 0; round < 3; round++)
        for (int b = 0x0B; b < 0x10B; b++)  // never a ':' right after a '\n'
            s += static_cast<char>(b & 0xFF);
    return s;
}

INSTANTIATE_TEST_SUITE_P(
    records, verify_file,
    testing::Values(
        verify_case{"empty_file", "", -7, empty},
        verify_case{"comments_and_blank_lines_only", "; image\n\n# built today\n", -7, empty},
        verify_case{"binary_garbage_has_no_record", binary_garbage(), -7, empty},
        verify_case{"end_record_only", eof_line + "\n", 1, ""},
        verify_case{"end_record_without_line_end", eof_line, 1, ""},
        verify_case{"counts_records_not_lines",
                    "; header\n:020000040800F2\n\n" + data_line + "\n" + eof_line + "\n", 3, ""},
        verify_case{"crlf_line_ends", ":020000040800F2\r\n" + data_line + "\r\n" + eof_line + "\r\n", 3, ""},
        verify_case{"lower_case_digits",
                    ":020000040800f2\n:10010000214601360121470136007efe09d2190140\n:00000001ff\n", 3, ""},
        verify_case{"checksum_names_sum_and_line", data_line.substr(0, 42) + "1\n", -2,
                    message("checksum mismatch (0x01) for line 1")},
        verify_case{"blank_line_counts_in_line_number", "\n:00000001FE\n", -2,
                    message("checksum mismatch (0xff) for line 2")},
        verify_case{"truncated_last_record", ":020000040800F2\n:10010000214601360121", -2,
                    message("checksum mismatch (0xd1) for line 2")},
        verify_case{"type_06", ":00000006FA\n", -3, message("invalid type (06) for line 1")},
        verify_case{"type_10", ":00000010F0\n", -3, message("invalid type (10) for line 1")},
        // A short line is judged on itself, not on what the longer line
        // before it left in the buffer.
        verify_case{"line_too_short_for_a_type", eof_line + "\n:\n", -3,
                    message("invalid type (  ) for line 2")},
        verify_case{"length_disagrees_with_line", ":10000000" + std::string(30, '0') + "F0\n", -4,
                    message("invalid record length (16) for line 1")},
        verify_case{"trailing_blank_is_a_length_error", eof_line + " \n", -4,
                    message("invalid record length (0) for line 1")},
        verify_case{"more_than_128_data_bytes", ":81000000" + std::string(258, '0') + "7F\n", -5,
                    message("record length > 128 (129) for line 1")},
        verify_case{"128_data_bytes_pass", ":80000000" + std::string(256, '0') + "80\n", 1, ""},
        verify_case{"offset_c_and_C_pass", ":04000C0001020304E6\n:04000c0001020304E6\n", 2, ""},
        verify_case{"offset_2", ":0400020001020304F0\n", -6,
                    message("data record offset boundary error for line 1")},
        verify_case{"offset_A", eof_line + "\n:04000A0001020304E8\n", -6,
                    message("data record offset boundary error for line 2")},
        verify_case{"offset_e", ":04000E0001020304E4\n", -6,
                    message("data record offset boundary error for line 1")},
        verify_case{"offset_of_other_types_not_tested", ":02000202080BE7\n", 1, ""},
        // Characters the field reader passes over: each of these lines sums
        // to 0 when read leniently and would otherwise go to the loader.
        verify_case{"stray_letter", ":040000001G020304F2\n", -8,
                    message("invalid character (0x47) for line 1")},
        verify_case{"stray_blank", ":04000000 1020304F2\n", -8,
                    message("invalid character (0x20) for line 1")},
        verify_case{"stray_sign", ":04000000+1020304F2\n", -8,
                    message("invalid character (0x2b) for line 1")},
        verify_case{"stray_hex_prefix", eof_line + "\n:04000000" "00000x00FC\n", -8,
                    message("invalid character (0x78) for line 2")},
        verify_case{"stray_nul_after_record", eof_line + std::string(1, '\0') + "\n", -8,
                    message("invalid character (0x00) for line 1")},
        // The earlier tests keep their place: a stray character in a line
        // whose sum is wrong still reports the checksum.
        verify_case{"stray_letter_with_bad_sum", ":0400000001020G04F2\n", -2,
                    message("checksum mismatch (0xfd) for line 1")},
        verify_case{"line_read_in_pieces_is_refused", ":" + std::string(600, '0') + "\n", -4,
                    message("invalid record length (0) for line 1")}),
    [](const testing::TestParamInfo<verify_case>& p) { return std::string(p.param.name); });

TEST(verify_file, no_file)
{
    char* text = nullptr;
    size_t size = 0;
    FILE* out = open_memstream(&text, &size);
    EXPECT_EQ(inhexverify(out, nullptr), -1);
    std::fclose(out);
    EXPECT_EQ(std::string(text, size), "inhexverify: Error: param fp is invalid\n");
    std::free(text);
}

TEST(hex_field, reads_fixed_width_fields)
{
    EXPECT_EQ(hex_field("1F", 2), 0x1F);
    EXPECT_EQ(hex_field("ff", 2), 0xFF);
    EXPECT_EQ(hex_field("12345", 2), 0x12);  // the width bounds the field
    EXPECT_EQ(hex_field("0x1F", 4), 0x1F);
    EXPECT_EQ(hex_field(" 5", 2), 5);
    EXPECT_EQ(hex_field("-1", 2), -1);
    EXPECT_EQ(hex_field("+f", 2), 15);
    EXPECT_EQ(hex_field("1G", 2), 1);  // the first non-digit ends the number
    EXPECT_EQ(hex_field("G1", 2), 0);
    EXPECT_EQ(hex_field("1", 2), 1);  // never reads past the end of the text
    EXPECT_EQ(hex_field("12", 0), 0);
    EXPECT_EQ(hex_field(nullptr, 2), 0);
    EXPECT_EQ(hex_field("FFFFFFFFFF", 10), -1);  // a wide field wraps, no overflow
}

TEST(hex_line_sum, adds_two_character_fields)
{
    EXPECT_EQ(hex_line_sum("00000001FF"), 0);
    EXPECT_EQ(hex_line_sum("10010000214601360121470136007EFE09D2190141"), 1);
    EXPECT_EQ(hex_line_sum("0102F"), 0x12);  // an odd last character is a field of its own
    EXPECT_EQ(hex_line_sum("FFFF"), 0xFE);
    EXPECT_EQ(hex_line_sum(""), 0);
}

}  // namespace
