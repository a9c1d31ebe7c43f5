// Intel HEX verification: every outcome of the record tests, with the exact
// message, and the field readers underneath.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <ostream>
#include <string>

#include <unistd.h>

#include "console/file_messages.h"
#include "firmware/hex_image.h"
#include "tests/support/captured.h"
#include "tests/support/process.h"

namespace {

struct verified {
    hex_result result = hex_result::ok;
    size_t records = 0;
    std::string out;  // as the firmware command words it
};

verified verify_path(const std::string& path)
{
    verified v;
    hex_image image;
    const hex_diagnostic d = read_hex_image(path.c_str(), image);
    v.result = d.result;
    v.records = image.records.size();
    captured out;
    print_hex_diagnostic(out.file(), path.c_str(), d);
    v.out = out.text();
    return v;
}

verified verify_text(const std::string& content)
{
    temp_dir dir;
    return verify_path(dir.write("fw.hex", content));
}

std::string message(const std::string& body) { return "\a\aError: " + body + " in Firmware file!\n"; }

struct verify_case {
    const char* name;
    std::string content;
    hex_result result;
    size_t records;  // on ok
    std::string out;
};

// Test listings show the case name, not the bytes of the case.
void PrintTo(const verify_case& c, std::ostream* os) { *os << c.name; }

class verify_file : public testing::TestWithParam<verify_case> {};

TEST_P(verify_file, reports_exactly)
{
    const verify_case& c = GetParam();
    const verified r = verify_text(c.content);
    EXPECT_EQ(r.result, c.result);
    EXPECT_EQ(r.records, c.records);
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
            if ((b & 0xFF) != 0)            // a NUL byte is refused on its own
                s += static_cast<char>(b & 0xFF);
    return s;
}

INSTANTIATE_TEST_SUITE_P(
    records, verify_file,
    testing::Values(
        verify_case{"empty_file", "", hex_result::empty, 0, empty},
        verify_case{"comments_and_blank_lines_only", "; image\n\n# built today\n", hex_result::empty, 0, empty},
        verify_case{"binary_garbage_has_no_record", binary_garbage(), hex_result::empty, 0, empty},
        verify_case{"end_record_only", eof_line + "\n", hex_result::ok, 1, ""},
        verify_case{"end_record_without_line_end", eof_line, hex_result::ok, 1, ""},
        verify_case{"counts_records_not_lines",
                    "; header\n:020000040800F2\n\n" + data_line + "\n" + eof_line + "\n", hex_result::ok, 3, ""},
        verify_case{"crlf_line_ends", ":020000040800F2\r\n" + data_line + "\r\n" + eof_line + "\r\n", hex_result::ok, 3, ""},
        verify_case{"lone_cr_line_ends", ":020000040800F2\r" + data_line + "\r" + eof_line + "\r", hex_result::ok, 3, ""},
        verify_case{"mixed_line_ends_count_lines", "; a\r:020000040800F2\n\r" + data_line + "\r\n:00000001FE\r", hex_result::checksum, 0,
                    message("checksum mismatch (0xff) for line 5")},
        verify_case{"ctrl_z_is_a_byte_like_any_other", ":020000040800F2\n\x1a\n" + data_line + "\n" + eof_line + "\n",
                    hex_result::ok, 3, ""},
        verify_case{"lower_case_digits",
                    ":020000040800f2\n:10010000214601360121470136007efe09d2190140\n:00000001ff\n", hex_result::ok, 3, ""},
        verify_case{"checksum_names_sum_and_line", data_line.substr(0, 42) + "1\n", hex_result::checksum, 0,
                    message("checksum mismatch (0x01) for line 1")},
        verify_case{"blank_line_counts_in_line_number", "\n:00000001FE\n", hex_result::checksum, 0,
                    message("checksum mismatch (0xff) for line 2")},
        verify_case{"truncated_last_record", ":020000040800F2\n:10010000214601360121", hex_result::checksum, 0,
                    message("checksum mismatch (0xd1) for line 2")},
        verify_case{"type_06", ":00000006FA\n", hex_result::bad_type, 0, message("invalid type (06) for line 1")},
        verify_case{"type_10", ":00000010F0\n", hex_result::bad_type, 0, message("invalid type (10) for line 1")},
        // The field reader takes "\x1b" "1" as 0, so the sum passes; the type
        // is quoted with its control character escaped.
        verify_case{"control_character_in_type", ":000000\x1b" "100\n", hex_result::bad_type, 0,
                    message("invalid type (\\x1b1) for line 1")},
        // A short line is judged on itself, not on what the longer line
        // before it left in the buffer.
        verify_case{"line_too_short_for_a_type", eof_line + "\n:\n", hex_result::bad_type, 0,
                    message("invalid type (  ) for line 2")},
        verify_case{"length_disagrees_with_line", ":10000000" + std::string(30, '0') + "F0\n", hex_result::length_mismatch, 0,
                    message("invalid record length (16) for line 1")},
        verify_case{"trailing_blank_is_a_length_error", eof_line + " \n", hex_result::length_mismatch, 0,
                    message("invalid record length (0) for line 1")},
        verify_case{"more_than_128_data_bytes", ":81000000" + std::string(258, '0') + "7F\n", hex_result::too_long, 0,
                    message("record length > 128 (129) for line 1")},
        verify_case{"128_data_bytes_pass", ":80000000" + std::string(256, '0') + "80\n" + eof_line + "\n", hex_result::ok, 2, ""},
        verify_case{"offset_c_and_C_pass", ":04000C0001020304E6\n:04001c0001020304D6\n" + eof_line + "\n", hex_result::ok, 3, ""},
        verify_case{"offset_2", ":0400020001020304F0\n", hex_result::offset_boundary, 0,
                    message("data record offset boundary error for line 1")},
        verify_case{"offset_A", eof_line + "\n:04000A0001020304E8\n", hex_result::offset_boundary, 0,
                    message("data record offset boundary error for line 2")},
        verify_case{"offset_e", ":04000E0001020304E4\n", hex_result::offset_boundary, 0,
                    message("data record offset boundary error for line 1")},
        verify_case{"offset_of_other_types_not_tested", ":02000202080BE7\n" + eof_line + "\n", hex_result::ok, 2, ""},
        // An over-long line is read in pieces; the rest of a comment line
        // is not a record even where a piece starts with ':' (it would
        // otherwise be counted and sent to the loader).
        verify_case{"tail_of_long_comment_is_no_record", std::string(511, ';') + eof_line + "\n", hex_result::empty, 0, empty},
        verify_case{"tail_of_long_comment_keeps_line_numbers",
                    std::string(511, ';') + eof_line + "\n" + ":00000006FA\n", hex_result::bad_type, 0,
                    message("invalid type (06) for line 3")},
        // Characters the field reader passes over: each of these lines sums
        // to 0 when read leniently and would otherwise go to the loader.
        verify_case{"stray_letter", ":040000001G020304F2\n", hex_result::bad_character, 0,
                    message("invalid character (0x47) for line 1")},
        verify_case{"stray_blank", ":04000000 1020304F2\n", hex_result::bad_character, 0,
                    message("invalid character (0x20) for line 1")},
        verify_case{"stray_sign", ":04000000+1020304F2\n", hex_result::bad_character, 0,
                    message("invalid character (0x2b) for line 1")},
        verify_case{"stray_hex_prefix", eof_line + "\n:04000000" "00000x00FC\n", hex_result::bad_character, 0,
                    message("invalid character (0x78) for line 2")},
        verify_case{"stray_nul_after_record", eof_line + std::string(1, '\0') + "\n", hex_result::nul_byte, 0,
                    message("NUL byte (:00000001FF\\x00) for line 1")},
        // The earlier tests keep their place: a stray character in a line
        // whose sum is wrong still reports the checksum.
        verify_case{"stray_letter_with_bad_sum", ":0400000001020G04F2\n", hex_result::checksum, 0,
                    message("checksum mismatch (0xfd) for line 1")},
        verify_case{"line_read_in_pieces_is_refused", ":" + std::string(600, '0') + "\n", hex_result::length_mismatch, 0,
                    message("invalid record length (0) for line 1")}),
    [](const testing::TestParamInfo<verify_case>& p) { return std::string(p.param.name); });

// What the bytes of the file are: a UTF-8 mark before the first record is no
// part of it (left there, it would hide that record as a non-record line);
// a wide encoding is refused before any line; a NUL byte refuses its line
// whatever the line is, since the fields read as text would end at it.
const std::string utf16_message = "\a\aError: Firmware file is UTF-16: save it as ASCII or UTF-8!\n";
const std::string utf32_message = "\a\aError: Firmware file is UTF-32: save it as ASCII or UTF-8!\n";
INSTANTIATE_TEST_SUITE_P(
    encodings, verify_file,
    testing::Values(
        verify_case{"utf8_mark_before_the_first_record", "\xEF\xBB\xBF:020000040800F2\n" + eof_line + "\n", hex_result::ok, 2, ""},
        verify_case{"utf8_mark_alone_has_no_record", "\xEF\xBB\xBF", hex_result::empty, 0, empty},
        verify_case{"utf8_mark_after_the_start_is_text", eof_line + "\n\xEF\xBB\xBF" + eof_line + "\n", hex_result::ok, 1, ""},
        verify_case{"utf16_little_endian", std::string("\xFF\xFE:\0" "0\0", 6), hex_result::wide_encoding, 0, utf16_message},
        verify_case{"utf16_big_endian", std::string("\xFE\xFF\0:", 4), hex_result::wide_encoding, 0, utf16_message},
        verify_case{"utf16_mark_alone", "\xFF\xFE", hex_result::wide_encoding, 0, utf16_message},
        verify_case{"utf32_little_endian", std::string("\xFF\xFE\0\0:\0\0\0", 8), hex_result::wide_encoding, 0, utf32_message},
        verify_case{"utf32_big_endian", std::string("\0\0\xFE\xFF\0\0\0:", 8), hex_result::wide_encoding, 0, utf32_message},
        verify_case{"nul_in_a_comment_line", "; built\x1b" + std::string(1, '\0') + "today\n" + eof_line + "\n", hex_result::nul_byte, 0,
                    message("NUL byte (; built\\x1b\\x00today) for line 1")},
        verify_case{"nul_starting_the_file_is_no_mark", std::string("\0\0\xFE", 3), hex_result::nul_byte, 0,
                    message("NUL byte (\\x00\\x00\xFE) for line 1")}),
    [](const testing::TestParamInfo<verify_case>& p) { return std::string(p.param.name); });

// The order of the records and the data each type carries, looked for once
// every line has passed on its own. Each refusal names the record's line and
// shows its text.
const std::string ext_linear = ":020000040800F2";

// A record line with its checksum: `size` data bytes counting up from `first`.
std::string record(unsigned type, unsigned offset, unsigned size, unsigned first = 0)
{
    std::string bytes = {static_cast<char>(size), static_cast<char>(offset >> 8), static_cast<char>(offset),
                         static_cast<char>(type)};
    for (unsigned i = 0; i < size; i++)
        bytes += static_cast<char>(first + i);
    unsigned sum = 0;
    std::string line = ":";
    char hex[3];
    for (char b : bytes) {
        sum += static_cast<unsigned char>(b);
        std::snprintf(hex, sizeof hex, "%02X", static_cast<unsigned char>(b));
        line += hex;
    }
    std::snprintf(hex, sizeof hex, "%02X", (0x100 - sum % 256) % 256);
    return line + hex;
}

// Data records that fill an address twice, however the address is reached.
std::string overlap(unsigned earlier, const std::string& later, unsigned later_line)
{
    return message("data record overlaps the one of line " + std::to_string(earlier) + " (" + later +
                   ") for line " + std::to_string(later_line));
}
const std::string at_0100 = record(0, 0x0100, 16);
const std::string at_0200 = record(0, 0x0200, 16);
const std::string segment_1000 = ":020000021000EC";  // 1000 x 16 = 0x10000
const std::string linear_0001 = ":020000040001F9";   // 0001 << 16 = 0x10000
INSTANTIATE_TEST_SUITE_P(
    addresses, verify_file,
    testing::Values(
        verify_case{"the_same_record_twice", at_0100 + "\n" + at_0100 + "\n" + eof_line + "\n", hex_result::overlap, 0,
                    overlap(1, at_0100, 2)},
        verify_case{"tail_of_an_earlier_record", at_0100 + "\n" + record(0, 0x010C, 8) + "\n" + eof_line + "\n",
                    hex_result::overlap, 0, overlap(1, record(0, 0x010C, 8), 2)},
        verify_case{"head_of_a_later_address", at_0200 + "\n" + at_0100 + "\n" + record(0, 0x01FC, 8) + "\n" +
                                                    eof_line + "\n",
                    hex_result::overlap, 0, overlap(1, record(0, 0x01FC, 8), 3)},
        verify_case{"segment_and_linear_address_meet",
                    segment_1000 + "\n" + at_0100 + "\n" + linear_0001 + "\n" + at_0100 + "\n" + eof_line + "\n", hex_result::overlap, 0,
                    overlap(2, at_0100, 4)},
        verify_case{"adjacent_records_and_other_segments",
                    at_0100 + "\n" + record(0, 0x0110, 16) + "\n" + record(0, 0x00F0, 16) + "\n" + ext_linear +
                        "\n" + at_0100 + "\n" + record(0, 0x0104, 0) + "\n" + eof_line + "\n",
                    hex_result::ok, 7, ""}),
    [](const testing::TestParamInfo<verify_case>& p) { return std::string(p.param.name); });

INSTANTIATE_TEST_SUITE_P(
    order_and_sizes, verify_file,
    testing::Values(
        verify_case{"every_type_with_its_data_length",
                    ":020000021000EC\n:0400000300001000E9\n" + ext_linear + "\n" + data_line +
                        "\n:0000000000\n:0400000508000000EF\n" + eof_line + "\n",
                    hex_result::ok, 7, ""},
        verify_case{"lines_after_the_end_record_are_no_records", eof_line + "\r\n; built today\n\n", hex_result::ok, 1, ""},
        verify_case{"no_end_record", ext_linear + "\n" + data_line + "\n", hex_result::no_end_record, 0,
                    message("no end of file record, file seems cut short (last record " + data_line +
                            ") for line 2")},
        verify_case{"no_end_record_names_the_last_record_not_the_last_line",
                    "; image\n" + data_line + "\n; trailer\n\n", hex_result::no_end_record, 0,
                    message("no end of file record, file seems cut short (last record " + data_line +
                            ") for line 2")},
        verify_case{"end_record_in_the_middle", ext_linear + "\n" + eof_line + "\n" + data_line + "\n" + eof_line + "\n",
                    hex_result::early_end_record, 0, message("end of file record before the last record (:00000001FF) for line 2")},
        verify_case{"two_end_records", eof_line + "\n" + eof_line + "\n", hex_result::early_end_record, 0,
                    message("end of file record before the last record (:00000001FF) for line 1")},
        verify_case{"end_record_with_data", ext_linear + "\n:01000001AA54\n", hex_result::type_length, 0,
                    message("record type 01 needs 0 data bytes, not 1 (:01000001AA54) for line 2")},
        verify_case{"segment_address_of_1_byte", ":0100000210ED\n" + eof_line + "\n", hex_result::type_length, 0,
                    message("record type 02 needs 2 data bytes, not 1 (:0100000210ED) for line 1")},
        verify_case{"start_segment_address_of_2_bytes", ":020000030800F3\n" + eof_line + "\n", hex_result::type_length, 0,
                    message("record type 03 needs 4 data bytes, not 2 (:020000030800F3) for line 1")},
        verify_case{"linear_address_of_4_bytes", ":0400000408000000F0\n" + data_line + "\n" + eof_line + "\n", hex_result::type_length, 0,
                    message("record type 04 needs 2 data bytes, not 4 (:0400000408000000F0) for line 1")},
        verify_case{"linear_address_of_no_bytes", ":00000004FC\n" + eof_line + "\n", hex_result::type_length, 0,
                    message("record type 04 needs 2 data bytes, not 0 (:00000004FC) for line 1")},
        verify_case{"start_linear_address_of_2_bytes", ":020000050800F1\n" + eof_line + "\n", hex_result::type_length, 0,
                    message("record type 05 needs 4 data bytes, not 2 (:020000050800F1) for line 1")},
        // The first faulty record in file order is named.
        verify_case{"bad_size_before_a_misplaced_end_record",
                    ":020000050800F1\n" + eof_line + "\n" + data_line + "\n", hex_result::type_length, 0,
                    message("record type 05 needs 4 data bytes, not 2 (:020000050800F1) for line 1")},
        // A line that fails on its own is reported as such, wherever the
        // end record is.
        verify_case{"line_fault_after_a_misplaced_end_record",
                    eof_line + "\n" + data_line.substr(0, 42) + "1\n", hex_result::checksum, 0,
                    message("checksum mismatch (0x01) for line 2")}),
    [](const testing::TestParamInfo<verify_case>& p) { return std::string(p.param.name); });

// What will be sent is what was checked: each record line as it stood in the
// file, without its line end, with its line number.
TEST(hex_image, keeps_each_record_as_read)
{
    temp_dir dir;
    const std::string content = "; header\r\n:020000040800f2\r\n\r\n" + data_line + "\n" + eof_line;
    hex_image image;
    EXPECT_EQ(read_hex_image(dir.write("fw.hex", content).c_str(), image).result, hex_result::ok);
    ASSERT_EQ(image.records.size(), 3u);
    const struct {
        std::string text;
        unsigned long line_no;
    } expected[] = {{":020000040800f2", 2}, {data_line, 4}, {eof_line, 5}};
    for (size_t i = 0; i < 3; i++) {
        EXPECT_EQ(image.records[i].text, expected[i].text) << i;
        EXPECT_EQ(image.records[i].line_no, expected[i].line_no) << i;
    }
}

// A refused file leaves nothing to send, even in an image that held an
// earlier file.
TEST(hex_image, refused_file_leaves_the_image_empty)
{
    temp_dir dir;
    for (const std::string& content : {data_line + "\n", data_line + "\n:00000006FA\n" + eof_line + "\n"}) {
        hex_image image;
        image.records.push_back(hex_image_record{eof_line, 1});
        EXPECT_NE(read_hex_image(dir.write("fw.hex", content).c_str(), image).result, hex_result::ok);
        EXPECT_TRUE(image.records.empty());
    }
}

// A pipe can be read only once: the image holds every record it gave.
TEST(hex_image, reads_a_pipe_in_one_pass)
{
    const std::string content = ext_linear + "\n" + data_line + "\n" + eof_line + "\n";
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    ASSERT_EQ(write(fds[1], content.data(), content.size()), static_cast<ssize_t>(content.size()));
    close(fds[1]);
    hex_image image;
    EXPECT_EQ(read_hex_image(("/dev/fd/" + std::to_string(fds[0])).c_str(), image).result, hex_result::ok);
    close(fds[0]);
    ASSERT_EQ(image.records.size(), 3u);
    EXPECT_EQ(image.records[0].text, ext_linear);
    EXPECT_EQ(image.records[1].text, data_line);
    EXPECT_EQ(image.records[2].text, eof_line);
}

TEST(verify_file, absent_file_is_not_opened)
{
    temp_dir dir;
    const std::string absent = dir.file("absent.hex");
    const verified r = verify_path(absent);
    EXPECT_EQ(r.result, hex_result::cannot_open);
    EXPECT_EQ(r.out, "\a\aError: cannot open " + absent + ": " + std::strerror(ENOENT) + "\n");
}

}  // namespace
