/*
 * Tests the station configuration compiler end to end. Each case writes its text to a file in a
 * temporary folder, compiles it with conf_process onto a freshly reset state, and captures what
 * print_conf_result writes for that result. The record is then encoded with encode_station_image
 * and compared byte for byte with the built-in image plus the case's patches, so a wrong value and
 * a stray write to an untouched field both show up. Further tests cover line endings, long lines,
 * file errors, the reset conf_process does before compiling, the display text, the download
 * payload and the table that names the image's fields.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "common/source_line.h"
#include "config/config.h"
#include "console/file_displays.h"
#include "console/file_messages.h"
#include "console/image_fields.h"
#include "tests/support/captured.h"
#include "tests/support/process.h"

namespace {

using bytes = std::vector<uint8_t>;

// The built-in image, written out from the record's documented layout
// rather than from the code that builds it.
bytes default_image()
{
    // The vector is zero-filled to the whole record size first, so every byte past the copied head
    // stays zero.
    bytes b(station_config_size, 0);
    const uint8_t head[] = {0x00, 0x4B, 0x00, 0x00, 0x80, 0x25, 0x00, 0x00, 0x00, 0x4B, 0x00, 0x00,
                            0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                            'N',  'O',  'T',  'S',  'E',  'T',  0x00, 0x00, 0x00, 0x00, 0x03, 0x00,
                            0x06, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x1C, 0x00,
                            0x58, 0x02, 0x23, 0x2F, 0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00,
                            0x00, 0x00, 0x00, 0x00, 0x70, 0x00, 0x00, 0x00, 0x00, 0x00};
    // Only sizeof head bytes are copied, so the head must never be longer than
    // station_config_size.
    std::memcpy(b.data(), head, sizeof head);
    return b;
}

// With the default empty rules_state, the fields the image takes from the rules come from that
// empty state, which is why comparisons against default_image can leave the rules out.
bytes image_of(const station_config& c, const rules_state& rules = rules_state{})
{
    // A std::vector built with a size is value-initialized, so any byte the encoder does not write
    // reads as zero.
    bytes b(station_config_size);
    encode_station_image(c, rules, b.data());
    return b;
}

// One expected change to the image: value's bytes replace exactly value.size() bytes of the
// built-in image, starting at offset.
struct patch {
    size_t offset;
    bytes value;
};

// Little-endian, low byte first: u16_at(32, 15) gives the bytes 15 and 0 at offsets 32 and 33.
patch u16_at(size_t offset, uint16_t v) { return {offset, {uint8_t(v), uint8_t(v >> 8)}}; }
patch u32_at(size_t offset, uint32_t v)
{
    // Same order over four bytes: u32_at(0, 115200) writes 0x00, 0xC2, 0x01, 0x00, since 115200 is
    // 0x1C200.
    return {offset, {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}};
}
patch f32_at(size_t offset, float f)
{
    // The float's bit pattern is copied out with memcpy, then written as a little-endian 32-bit
    // value, so 45.5f is checked as its exact stored bits rather than by a tolerance.
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    return u32_at(offset, bits);
}
// The text's bytes, embedded NULs included (give the length for those).
patch text_at(size_t offset, const char* text, size_t n = 0)
{
    // With no length given, the terminating NUL is included: text_at(134, "Hi there ") yields 10
    // bytes. An explicit n such as 8 for "AB1C\0\0\0" covers the literal's own trailing NUL too.
    if (n == 0)
        n = std::strlen(text) + 1;
    // The bytes come from the pointer range, so n must never exceed the text's storage including
    // its terminator.
    return {offset, bytes(text, text + n)};
}

// Everything one compile leaves behind: the code conf_process returned, the text printed for it,
// and the whole state, so a test can check record, flags and output together.
struct compiled {
    int result;
    std::string printed;
    station_state st;
};

// Compiles `content` as a file, on a record that has just been reset the way
// the program starts.
compiled compile_text(const std::string& content, const station_state* start = nullptr)
{
    // Each call gets its own temporary folder, so no case ever reads another case's file.
    temp_dir dir;
    const std::string path = dir.write("station.cfg", content);
    compiled c{};
    // A given start state is copied in unchanged, which lets the reset test show that conf_process
    // clears it by itself; otherwise the state is reset as at program start.
    if (start != nullptr) {
        c.st = *start;
    } else {
        reset_station_config(c.st);
    }
    // Compiling and printing are separate steps: conf_process returns the code and its diagnostic,
    // and print_conf_result renders them afterwards.
    const conf_result result = conf_process(c.st, path.c_str());
    c.result = result.code;
    // The output goes to a captured stream, whose text holds every warning and error line the
    // expectations compare in full.
    captured out;
    print_conf_result(out.file(), path.c_str(), result);
    c.printed = out.text();
    return c;
}

// The closing line of a successful compile with one counted statement; blank and comment lines are
// not counted, as the "processed 0" cases show.
const std::string processed_1 = "Configuration items processed 1\n";

// The built-in image written out by hand must match what a reset produces, which is what lets
// default_image serve as the base of every case below.
TEST(station_config, default_image_byte_for_byte)
{
    station_state st;
    reset_station_config(st);
    EXPECT_EQ(image_of(st.config), default_image());
    // A reset leaves no digipeater path elements counted.
    EXPECT_EQ(st.digi_path_count, 0);
}

// One table row: the file's text, the expected code, the complete expected output, the patches
// over the built-in image and the expected number of digipeater path elements.
struct conf_case {
    // Patches and count default to none and 0, the usual row for a refused line that stores
    // nothing.
    conf_case(std::string f, int r, std::string p, std::vector<patch> ch = {}, int d = 0)
        : file(std::move(f)), result(r), printed(std::move(p)), changes(std::move(ch)), digi_path_count(d)
    {
    }
    std::string file;
    int result;
    std::string printed;
    std::vector<patch> changes;  // against the built-in image
    // Checked against the state's own count, apart from the image bytes that hold the elements.
    int digi_path_count;
};

// The case's file compiles with its result and whole output, into the
// built-in image with the case's changes, and counts as processed exactly
// when it succeeded.
void expect_compiled_as(const conf_case& c)
{
    // Every row compiles from a fresh reset, so rows never leak into one another.
    const compiled r = compile_text(c.file);
    EXPECT_EQ(r.result, c.result) << c.file;
    EXPECT_EQ(r.printed, c.printed) << c.file;
    // Patches are copied in table order onto a copy of the built-in image; a later patch at the
    // same offset would replace an earlier one.
    bytes expected = default_image();
    for (const patch& p : c.changes)
        std::copy(p.value.begin(), p.value.end(), expected.begin() + static_cast<long>(p.offset));
    // Comparing the whole image means a refused line that still stored part of its value, such as
    // the latitude of "position 45d30m", must list that part among its changes.
    EXPECT_EQ(image_of(r.st.config), expected) << c.file;
    EXPECT_EQ(r.st.digi_path_count, c.digi_path_count) << c.file;
    // The record counts as processed only for code 0, so a refusal after earlier good lines still
    // leaves it unconfigured.
    EXPECT_EQ(r.st.config_processed, c.result == 0) << c.file;
}

// One table for accepted and refused lines alike: the whole output, the
// result, and the whole record afterwards, so a value stored in the wrong
// place or a refused value stored anyway shows up.
TEST(conf_process, lines_and_what_they_store)
{
    // Each error line starts with two BEL characters and the line number; the expectations
    // reproduce the output whole, nothing is matched by substring.
    const std::string bel = "\a\aError: line 1: ";
    // Warnings carry the same prefix shape and precede the closing count when the compile
    // succeeds.
    const std::string warn1 = "\a\aWarning: line 1: ";
    // Eight valid elements and a ninth; the ninth is also over eight characters, but after the cut
    // to eight elements it is only named as dropped, never refused.
    const std::string ninth_too_long = "digipath a1,a2,a3,a4,a5,a6,a7,a8,ninthisfartoolong";
    // Fifty characters of comment after the keyword; the stored text keeps the first 43, the forty
    // c's then "012".
    const std::string long_comment = "bcomment " + std::string(40, 'c') + "0123456789";
    // Worked cases: "call AB1CDE" then "call xy" overwrites all 8 bytes, so the old DE is gone; "s
    // 017" is octal 15, warned, while "ssid 0x0F" is silent; "lon -93.15." is 93 degrees 15
    // minutes west-signed, -93.25; "icon /#" puts '/' (0x2F) high and '#' (0x23) low, 0x2F23;
    // "altitude 6000 ft" is refused yet stores 6000, read before the extra word; "dupewin 010"
    // stores 10, where "beacon 010" reads octal 8.
    const conf_case cases[] = {
        // Keywords: any unambiguous prefix, any case.
        {"CALL ab1c\n", 0, processed_1, {text_at(24, "AB1C\0\0\0", 8)}},
        {"c ab1cde\n", 0, processed_1, {text_at(24, "AB1CDE")}},
        {"call AB1CDE\ncall xy\n", 0, "Configuration items processed 2\n", {text_at(24, "XY\0\0\0\0\0", 8)}},
        {"callsign x\n", -7, bel + "command callsign invalid: callsign x\n"},
        {"d 9600\n", -7, bel + "Ambiguous command: d: d 9600\n"},
        {"lo 1\n", -7, bel + "Ambiguous command: lo: lo 1\n"},
        {"call  # AB1C\n", -8, bel + "missing Call Sign argument: call  # AB1C\n"},
        {"call\n", -11, bel + "missing Call Sign argument: call\n"},
        {"call ABCDEFG\n", -11, bel + "invalid Call Sign argument: too long: call ABCDEFG\n"},
        {"callsign %s%n\n", -7, bel + "command callsign invalid: callsign %s%n\n"},
        // The call sign is letters and digits only; quoted text shows control
        // characters escaped, so a file cannot drive the operator's terminal.
        {"call \x1b[2JAB\n", -11, bel + "invalid Call Sign argument: letters and digits only: call \\x1b[2JAB\n"},
        {"call AB-1\n", -11, bel + "invalid Call Sign argument: the SSID goes apart: call AB, ssid 1: call AB-1\n"},
        {"call a*\n", -11, bel + "invalid Call Sign argument: letters and digits only: call a*\n"},
        {"\x1b]0;x\x07 1\n", -7, bel + "command \\x1b]0;x\\x07 invalid: \\x1b]0;x\\x07 1\n"},
        // SSID: prefixed numbers.
        {"ssid 0x0F\n", 0, processed_1, {u16_at(32, 15)}},
        {"s 017 # octal\n", 0, warn1 + "017 is read as octal, 15: write 15, or 17 without the leading 0\n" + processed_1,
         {u16_at(32, 15)}},
        {"ssid 16\n", -11, bel + "invalid SSID argument range [0..15]: 16: ssid 16\n"},
        {"ssid -1\n", -11, bel + "invalid SSID argument range [0..15]: -1: ssid -1\n"},
        // Position: latitude with plain separators, longitude with standard.
        {"position 45d30m,93d15mW\n", 0, processed_1, {f32_at(16, 45.5f), f32_at(20, -93.25f)}},
        {"base 45:30:00\t-93:15:00 # home\n", 0, processed_1, {f32_at(16, 45.5f), f32_at(20, -93.25f)}},
        {"position 45d30m\n", -11, bel + "missing Station Longitude argument: position 45d30m\n",
         {f32_at(16, 45.5f)}},
        {"position 45d30m ; x\n", -8, bel + "missing Station Longitude argument: position 45d30m ; x\n",
         {f32_at(16, 45.5f)}},
        {"position\n", -11, bel + "missing Station Latitude argument: position\n"},
        {"position #1d 2d\n", -8, bel + "missing Station Latitude argument: position #1d 2d\n"},
        {"lat 45.5d # north\n", 0, processed_1, {f32_at(16, 45.5f)}},
        {"lon -93.15.\n", 0, processed_1, {f32_at(20, -93.25f)}},
        {"lat 45.5\n", -11,
         "\a\aError: Dotted format: must have 2 periods: [s][D]DD.MM.[F*]\n"
         "\tor DMC format must have at least one of [DdMmCc] identifiers\n" +
             bel + "invalid Station Latitude argument: 45.5: lat 45.5\n\twrite 45.5d for degrees\n"},
        {"lon 100d/\n", 0, processed_1, {f32_at(20, 100.0f)}},
        {"lat\n", -11, bel + "missing Station Latitude argument: lat\n"},
        // Altitude: prefixed number, feet suffix.
        {"altitude 100f\n", 0, processed_1, {u32_at(12, 30)}},
        {"altitude 5280F\n", 0, processed_1, {u32_at(12, 1609)}},
        {"altitude -100f\n", 0, processed_1, {u32_at(12, static_cast<uint32_t>(-30))}},
        {"altitude 6000 ft\n", -11, bel + "unexpected argument: ft: write altitude 6000f: altitude 6000 ft\n", {u32_at(12, 6000)}},
        {"altitude 0x10\n", 0, processed_1, {u32_at(12, 16)}},
        {"altitude abc\n", -11, bel + "invalid Altitude argument: abc: altitude abc\n"},
        {"altitude\n", -11, bel + "missing Altitude argument: altitude\n"},
        // Yes/no flags: only the first character counts; "off" is no as meant.
        {"log no\nhaltonerr enable\n", 0, "Configuration items processed 2\n", {u16_at(52, 0), u16_at(54, 1)}},
        {"log off\nhaltonerr true\n", 0, "Configuration items processed 2\n", {u16_at(52, 0), u16_at(54, 1)}},
        {"log 0\nhaltonerr 1\n", 0, "Configuration items processed 2\n", {u16_at(52, 0), u16_at(54, 1)}},
        {"nsr Y\ndropmangld n\nfixvalid false\n", 0, "Configuration items processed 3\n",
         {u16_at(42, 1), u16_at(56, 0), u16_at(58, 0)}},
        {"log # yes\n", -8, bel + "missing y | n argument: log # yes\n"},
        {"nsr\n", -11, bel + "missing y | n argument: nsr\n"},
        // Rates of the baud table only.
        {"host 115200\nds 4800\ntnc 110\n", 0, "Configuration items processed 3\n",
         {u32_at(0, 115200), u32_at(4, 4800), u32_at(8, 110)}},
        {"host 0\n", -11, "get_baud: Error: invalid baud: 0\n" + bel + "invalid Baud argument: 0: host 0\n"},
        {"tnc fast\n", -11, "get_baud: Error: invalid baud: 0\n" + bel + "invalid Baud argument: 0: tnc fast\n"},
        {"host 9601\n", -11, bel + "invalid Baud argument: 9601: host 9601\n"},
        // 2^32 + 9600 must not wrap round to a valid rate.
        {"dstar 4294976896\n", -11, bel + "invalid Baud argument: 4294976896: dstar 4294976896\n"},
        {"host\n", -11, bel + "missing Baud argument: host\n"},
        // Seconds.
        {"dupewin 010\n", 0, processed_1, {u16_at(46, 10)}},
        {"dupewin 500\n", 0, processed_1, {u16_at(46, 500)}},
        {"dupewin 4\n", -11, bel + "invalid seconds argument range [5..500]: 4: dupewin 4\n"},
        {"dupewin 501\n", -11, bel + "invalid seconds argument range [5..500]: 501: dupewin 501\n"},
        {"ratelimcall 65535\n", 0, processed_1, {u16_at(62, 65535)}},
        {"ratelimcall 65536\n", -11, bel + "invalid seconds argument range [0..65535]: 65536: ratelimcall 65536\n"},
        {"ratelimcall -1\n", -11, bel + "invalid seconds argument range [0..65535]: -1: ratelimcall -1\n"},
        {"ratelimcall\n", -11, bel + "missing seconds argument: ratelimcall\n"},
        {"beacon 0\n", 0, processed_1, {u16_at(48, 0)}},
        {"beacon 10\n", 0, processed_1, {u16_at(48, 10)}},
        {"beacon 0100\n", 0, warn1 + "0100 is read as octal, 64: write 64, or 100 without the leading 0\n" + processed_1,
         {u16_at(48, 64)}},
        {"beacon 9\n", -11, bel + "invalid seconds argument range [0, 10..65535]: 9: beacon 9\n"},
        {"beacon 010\n", -11,
         bel + "invalid seconds argument range [0, 10..65535]: 8: beacon 010\n"
               "\t010 is read as octal, 8: write 10 without the leading 0\n"},
        {"beacon 65536\n", -11, bel + "invalid seconds argument range [0, 10..65535]: 65536: beacon 65536\n"},
        {"beacon ;10\n", -8, bel + "missing seconds argument: beacon ;10\n"},
        // Digipeater path.
        {"digipath wide1-1, wide2-1\n", 0, processed_1, {text_at(70, "WIDE1-1"), text_at(78, "WIDE2-1")}, 2},
        {"digipath ABCDEFGH\n", 0, processed_1, {text_at(70, "ABCDEFGH", 8)}, 1},
        {ninth_too_long + "\n", 0, warn1 + "digipeater path cut to 8 elements: ninthisfartoolong and after dropped\n" + processed_1,
         {text_at(70, "A1"), text_at(78, "A2"), text_at(86, "A3"), text_at(94, "A4"), text_at(102, "A5"),
          text_at(110, "A6"), text_at(118, "A7"), text_at(126, "A8")},
         8},
        {"digipath a b\ndigipath c\n", 0, "Configuration items processed 2\n", {text_at(70, "C")}, 1},
        {"digipath  ; note\n", 0, processed_1, {}, 0},
        {"digipath ABCDEFGHI\n", -11, bel + "Digi Path[1]: ABCDEFGHI exceeds length 8: digipath ABCDEFGHI\n"},
        {"digipath a,b,,ABCDEFGHIJ c\n", -11,
         bel + "Digi Path[3]: ABCDEFGHIJ exceeds length 8: digipath a,b,,ABCDEFGHIJ c\n",
         {text_at(70, "A"), text_at(78, "B")}},
        {"digipath wide1-1,WI\x1b" "D\n", -11,
         bel + "Digi Path[2]: WI\\x1bD has a control character: digipath wide1-1,WI\\x1bD\n",
         {text_at(70, "WIDE1-1")}},
        {"digipath\n", -11, bel + "missing Digi Path argument: digipath\n"},
        {"digipath ;x\n", -8, bel + "missing Digi Path argument: digipath ;x\n"},
        // Beacon comment: spaces and commas belong to the text.
        {"bcomment Hello, world ; note\n", 0,
         warn1 + "beacon comment ends at the comment character ';': stored as \"Hello, world \": keep # / ; out of it\n" +
             processed_1,
         {text_at(134, "Hello, world ")}},
        {"bcomment  ; note\n", 0,
         warn1 + "beacon comment ends at the comment character ';': stored as \" \": keep # / ; out of it\n" + processed_1,
         {text_at(134, " ")}},
        {long_comment + "\n", 0,
         warn1 + "beacon comment longer than 43 characters, cut to \"" + std::string(40, 'c') + "012\"\n" + processed_1,
         {text_at(134, (std::string(40, 'c') + "012").c_str())}},
        {"bcomment hi\x07 there\n", -11,
         bel + "invalid Beacon Comment argument: control character: bcomment hi\\x07 there\n"},
        {"bcomment\n", -11, bel + "missing Beacon Comment argument: bcomment\n"},
        {"bcomment ; note\n", -8, bel + "missing Beacon Comment argument: bcomment ; note\n"},
        // Icon: table character high, code low; comment characters allowed.
        {"icon /#\n", 0, processed_1, {u16_at(50, 0x2F23)}},
        {"icon \\k\n", 0, processed_1, {u16_at(50, 0x5C6B)}},
        {"icon 9;, trailing\n", 0, processed_1, {u16_at(50, 0x393B)}},
        {"icon x#\n", -8, bel + "Icon Symbol ID must be one of / \\ 0..9 a..j A..Z: icon x#\n"},
        {"icon /\n", -8, bel + "Icon Code must be in range [!..~]: icon /\n"},
        {"icon A\x7f\n", -8, bel + "Icon Code must be in range [!..~]: icon A\\x7f\n"},
        {"icon\n", -8, bel + "missing Beacon Icon argument: icon\n"},
        // Angles: the whole argument up to a comma, tab or comment, blanks
        // inside it; a position split by a comma or tab, else at the first blank.
        {"lon 103d 30m W\n", 0, processed_1, {f32_at(20, -103.5f)}},
        {"lat  S 33d 30m \t; south\n", 0, processed_1, {f32_at(16, -33.5f)}},
        {"position N 45d 30m, W 93d 15m # home\n", 0, processed_1, {f32_at(16, 45.5f), f32_at(20, -93.25f)}},
        {"base 45d30m 93d 15m W\n", 0, processed_1, {f32_at(16, 45.5f), f32_at(20, -93.25f)}},
        {"position 45d30m 93d15mW,\n", 0, processed_1, {f32_at(16, 45.5f), f32_at(20, -93.25f)}},
        {"lon 103:30:00 W\n", -11,
         "\a\aError: Colon format: has alpha characters: [s][D]DD:MM:SS[.F*]\n" + bel +
             "invalid Station Longitude argument: 103:30:00 W: lon 103:30:00 W\n"},
        {"lon 12d34W\n", -11,
         "\a\aError: DMC format: no identifier for 34 before direction char W\n" + bel +
             "invalid Station Longitude argument: 12d34W: lon 12d34W\n\twrite 12d34mW\n"},
        {"lat 1e5d\n", -11,
         "\a\aError: DMC format: no identifier for 1 before direction char e\n" + bel +
             "invalid Station Latitude argument: 1e5d: lat 1e5d\n"},
        {"lat 3m.74w\n", -11,
         "\a\aError: DMC format: no identifier for .74 before direction char w\n" + bel +
             "invalid Station Latitude argument: 3m.74w: lat 3m.74w\n\twrite 3m.74cw\n"},
        {"position 45d, 93d, 12d\n", -11, bel + "unexpected argument: 12d: position 45d, 93d, 12d\n",
         {f32_at(16, 45.0f), f32_at(20, 93.0f)}},
        // Numbers are whole tokens: nothing glued, no second value.
        {"beacon 10m\n", -11, bel + "invalid seconds argument: 10m: beacon 10m\n"},
        {"beacon 10min\n", -11, bel + "invalid seconds argument: 10min: beacon 10min\n"},
        {"ssid 12abc\n", -11, bel + "invalid SSID argument: 12abc: ssid 12abc\n"},
        {"ssid abc\n", -11, bel + "invalid SSID argument: abc: ssid abc\n"},
        {"ssid 08\n", -11, bel + "invalid SSID argument: 08: ssid 08\n"},
        {"ssid 1e1\n", -11, bel + "invalid SSID argument: 1e1: ssid 1e1\n"},
        {"ssid 0x\n", -11, bel + "invalid SSID argument: 0x: ssid 0x\n"},
        {"ssid -\n", -11, bel + "invalid SSID argument: -: ssid -\n"},
        {"dupewin 5.9\n", -11, bel + "invalid seconds argument: 5.9: dupewin 5.9\n"},
        {"ratelimcall 5s\n", -11, bel + "invalid seconds argument: 5s: ratelimcall 5s\n"},
        {"host 19200x\n", -11, bel + "invalid Baud argument: 19200x: host 19200x\n"},
        {"altitude 100fx\n", -11, bel + "invalid Altitude argument: 100fx: altitude 100fx\n"},
        {"altitude f\n", -11, bel + "invalid Altitude argument: f: altitude f\n"},
        {"altitude 1,500\n", -11, bel + "unexpected argument: 500: altitude 1,500\n", {u32_at(12, 1)}},
        {"ssid 5 7\n", -11, bel + "unexpected argument: 7: ssid 5 7\n", {u16_at(32, 5)}},
        {"host 19200 baud\n", -11, bel + "unexpected argument: baud: write host 19200: host 19200 baud\n"},
        {"log yes please\n", -11, bel + "unexpected argument: please: log yes please\n"},
        {"call ab1c x\n", -11, bel + "unexpected argument: x: call ab1c x\n", {text_at(24, "AB1C\0\0\0", 8)}},
        {"icon /# x\n", 0, processed_1, {u16_at(50, 0x2F23)}},
        {"icon AB x\n", -11, bel + "unexpected argument: x: icon AB x\n", {u16_at(50, 0x4142)}},
        {"ssid 0 ;x y\ndupewin 0x10, # hex is not taken here\n", -11,
         "\a\aError: line 2: invalid seconds argument: 0x10: dupewin 0x10, # hex is not taken here\n",
         {u16_at(32, 0)}},
        // Blank and comment lines.
        {"", 0, "Configuration items processed 0\n"},
        {"# comment\n\n  \t\n/ slash\n;semicolon\n", 0, "Configuration items processed 0\n"},
    };
    // Each row streams its file text into any failed expectation, so a failure names the line that
    // caused it.
    for (const conf_case& c : cases)
        expect_compiled_as(c);
}

// Values that name no place are refused as written; lines that compile as
// the format defines but most likely not as meant are warned about, the
// value kept; the documented forms compile without a word.
TEST(conf_process, refusals_warnings_and_documented_forms)
{
    // Same prefixes as the first table; each table keeps its own.
    const std::string bel = "\a\aError: line 1: ";
    const std::string warn1 = "\a\aWarning: line 1: ";
    // Ten elements, so A9 is the first one dropped by the cut to eight.
    const std::string path10 = "digipath A1,A2,A3,A4,A5,A6,A7,A8,A9,A10";
    // A 51-character comment: 43 x's then eight digits, cut back to the 43 x's with a warning.
    const std::string comment51 = "bcomment " + std::string(43, 'x') + "12345678";
    // Exactly 43 characters, the longest comment stored without a word.
    const std::string comment43 = "bcomment " + std::string(43, 'x');
    // The list of accepted words every yes/no warning ends with: "on" begins with 'o' and is read
    // as no, "yeah" begins with 'y' and is read as yes.
    const std::string yes_no_words = "write y, yes, n, no, 1, 0, true, false, enable or disable\n";
    // Worked cases: "beacon 0600" is octal 384 and stored so; "altitude 0100f" is octal 64 feet,
    // stored as 19 meters; "beacon 0x258" is 600 and silent; "ssid 07" reads the same in octal and
    // decimal, so no warning; 90 and -180 themselves are taken, the ranges being inclusive.
    const conf_case cases[] = {
        // Off the Earth: latitude beyond 90, longitude beyond 180.
        {"lat 247.6d\n", -11, bel + "invalid Station Latitude argument range [-90..90]: 247.6d: lat 247.6d\n"},
        {"lat -90.5d\n", -11, bel + "invalid Station Latitude argument range [-90..90]: -90.5d: lat -90.5d\n"},
        {"lon -180:00:01\n", -11,
         bel + "invalid Station Longitude argument range [-180..180]: -180:00:01: lon -180:00:01\n"},
        {"position -122.33d, 47.6d\n", -11,
         bel + "invalid Station Latitude argument range [-90..90]: -122.33d: position -122.33d, 47.6d\n"},
        {"base 47.6d 237.67d\n", -11,
         bel + "invalid Station Longitude argument range [-180..180]: 237.67d: base 47.6d 237.67d\n",
         {f32_at(16, 47.6f)}},
        {"lat 90d\nlon -180d\n", 0, "Configuration items processed 2\n", {f32_at(16, 90.0f), f32_at(20, -180.0f)}},
        // Hints with the form taken.
        {"call KF7QRT-10\n", -11,
         bel + "invalid Call Sign argument: the SSID goes apart: call KF7QRT, ssid 10: call KF7QRT-10\n"},
        {"altitude 1250 ft\n", -11, bel + "unexpected argument: ft: write altitude 1250f: altitude 1250 ft\n",
         {u32_at(12, 1250)}},
        {"alt 1250 meters\n", -11, bel + "unexpected argument: meters: write altitude 1250: alt 1250 meters\n",
         {u32_at(12, 1250)}},
        {"host 9600 baud\n", -11, bel + "unexpected argument: baud: write host 9600: host 9600 baud\n",
         {u32_at(0, 9600)}},
        {"beacon 600 s\n", -11, bel + "unexpected argument: s: write beacon 600: beacon 600 s\n", {u16_at(48, 600)}},
        // Warnings: the value is kept as the format reads it.
        {"beacon 0600\n", 0, warn1 + "0600 is read as octal, 384: write 384, or 600 without the leading 0\n" + processed_1,
         {u16_at(48, 384)}},
        {"altitude 0100f\n", 0,
         warn1 + "0100f is read as octal, 64f: write 64f, or 100f without the leading 0\n" + processed_1,
         {u32_at(12, 19)}},
        {"nsr on\n", 0, warn1 + "on is read as no: " + yes_no_words + processed_1, {u16_at(42, 0)}},
        {"log yeah\n", 0, warn1 + "yeah is read as yes: " + yes_no_words + processed_1, {u16_at(52, 1)}},
        {"bcomment Hi there ;-)\n", 0,
         warn1 + "beacon comment ends at the comment character ';': stored as \"Hi there \": keep # / ; out of it\n" +
             processed_1,
         {text_at(134, "Hi there ")}},
        {comment51 + "\n", 0,
         warn1 + "beacon comment longer than 43 characters, cut to \"" + std::string(43, 'x') + "\"\n" + processed_1,
         {text_at(134, std::string(43, 'x').c_str())}},
        {path10 + "\n", 0, warn1 + "digipeater path cut to 8 elements: A9 and after dropped\n" + processed_1,
         {text_at(70, "A1"), text_at(78, "A2"), text_at(86, "A3"), text_at(94, "A4"), text_at(102, "A5"),
          text_at(110, "A6"), text_at(118, "A7"), text_at(126, "A8")},
         8},
        // A warning stands when a later line fails.
        {"beacon 0600\nssid 99\n", -11,
         "\a\aWarning: line 1: 0600 is read as octal, 384: write 384, or 600 without the leading 0\n"
         "\a\aError: line 2: invalid SSID argument range [0..15]: 99: ssid 99\n",
         {u16_at(48, 384)}},
        // The documented forms say nothing.
        {"ssid 07\nbeacon 0\nbeacon 0x258\ndupewin 010\naltitude 0\n", 0, "Configuration items processed 5\n",
         {u16_at(32, 7), u16_at(48, 600), u16_at(46, 10)}},
        {"nsr YES\nlog Disable\nhaltonerr off\nfixvalid TRUE\ndropmangld 0\n", 0, "Configuration items processed 5\n",
         {u16_at(42, 1), u16_at(52, 0), u16_at(54, 0), u16_at(58, 1), u16_at(56, 0)}},
        {comment43 + "\n", 0, processed_1, {text_at(134, std::string(43, 'x').c_str())}},
        {"digipath A1,A2,A3,A4,A5,A6,A7,A8,\n", 0, processed_1,
         {text_at(70, "A1"), text_at(78, "A2"), text_at(86, "A3"), text_at(94, "A4"), text_at(102, "A5"),
          text_at(110, "A6"), text_at(118, "A7"), text_at(126, "A8")},
         8},
    };
    // Each row runs through the same check as the first table.
    for (const conf_case& c : cases)
        expect_compiled_as(c);
}

// Every number fills a field of its own width: one that does not fit is
// refused as written, never held at the bound the reader stopped at (which
// a 32-bit field would take and send); the bounds themselves are taken.
TEST(conf_process, numbers_that_do_not_fit_their_field_are_refused_as_written)
{
    // The altitude field holds a signed 32-bit value, and its message names those bounds.
    const std::string bel = "\a\aError: line 1: ";
    // The range message quotes the argument as written, not a value after any cut.
    const std::string altitude_range = "invalid Altitude argument range [-2147483648..2147483647]: ";
    // Worked cases: 0xFFFFFFFF fits 32 unsigned bits but exceeds 2147483647; 040000000000 is octal
    // 2^32; 0x100000003 would be 3 if cut to 32 bits, inside [0..15], so its refusal shows no cut
    // happens; -017777777777 is octal -2147483647, stored as 0x80000001; -2147483648f converts to
    // -654720640 meters, inside the field, so the feet bound is taken.
    const conf_case cases[] = {
        {"altitude 2147483648\n", -11, bel + altitude_range + "2147483648: altitude 2147483648\n"},
        {"altitude 99999999999\n", -11, bel + altitude_range + "99999999999: altitude 99999999999\n"},
        {"altitude -2147483649\n", -11, bel + altitude_range + "-2147483649: altitude -2147483649\n"},
        {"altitude 0xFFFFFFFF\n", -11, bel + altitude_range + "0xFFFFFFFF: altitude 0xFFFFFFFF\n"},
        {"altitude 040000000000\n", -11, bel + altitude_range + "040000000000: altitude 040000000000\n"},
        {"altitude -99999999999f\n", -11, bel + altitude_range + "-99999999999f: altitude -99999999999f\n"},
        {"ssid 99999999999\n", -11, bel + "invalid SSID argument range [0..15]: 99999999999: ssid 99999999999\n"},
        {"ssid 0x100000003\n", -11, bel + "invalid SSID argument range [0..15]: 0x100000003: ssid 0x100000003\n"},
        {"beacon 040000000000\n", -11,
         bel + "invalid seconds argument range [0, 10..65535]: 040000000000: beacon 040000000000\n"},
        {"dupewin -2147483649\n", -11, bel + "invalid seconds argument range [5..500]: -2147483649: dupewin -2147483649\n"},
        {"ratelimcall 4294967296\n", -11,
         bel + "invalid seconds argument range [0..65535]: 4294967296: ratelimcall 4294967296\n"},
        {"host 99999999999\n", -11, bel + "invalid Baud argument: 99999999999: host 99999999999\n"},
        // The field's own bounds, in every base.
        {"altitude 2147483647\n", 0, processed_1, {u32_at(12, 0x7FFFFFFF)}},
        {"altitude -2147483648\n", 0, processed_1, {u32_at(12, 0x80000000)}},
        {"altitude 0x7FFFFFFF\n", 0, processed_1, {u32_at(12, 0x7FFFFFFF)}},
        {"altitude -017777777777\n", 0,
         "\a\aWarning: line 1: -017777777777 is read as octal, -2147483647: write -2147483647, or -17777777777 "
         "without the leading 0\n" + processed_1,
         {u32_at(12, 0x80000001)}},
        {"altitude -2147483648f\n", 0, processed_1, {u32_at(12, static_cast<uint32_t>(-654720640))}},
        {"beacon 65535\n", 0, processed_1, {u16_at(48, 65535)}},
    };
    // Each row runs through the same check as the first table.
    for (const conf_case& c : cases)
        expect_compiled_as(c);
}

// A refusal with a usual mend says it on a line of its own after the
// refusal's own lines, which stay as they are; an angle whose degrees have
// a fraction and that gives minutes too is taken, with a warning.
TEST(conf_process, refusals_followed_by_the_form_taken)
{
    const std::string bel = "\a\aError: line 1: ";
    // Printed by the angle parser for a number with one period and no identifier letter, before
    // the refusal line.
    const std::string dotted =
        "\a\aError: Dotted format: must have 2 periods: [s][D]DD.MM.[F*]\n"
        "\tor DMC format must have at least one of [DdMmCc] identifiers\n";
    // Printed for the degree sign and quote marks, which the parser takes for neither notation.
    const std::string no_identifier = "\a\aError: DMC format must have at least one of [DdMmCc] identifiers\n"
                                      "\tor Dotted format: found illegal character: [s][D]DD.MM.[F*]\n";
    // Worked cases: "lat 47.6d 36.4m" is 47.6 + 36.4/60 = 48.206665, warned; "lat 47d 36.4m" is
    // 47.606667, silent; "lon 122.5d 30c" is 122.5 + 30/3600 = 122.508333, also silent, since only
    // minutes on fractional degrees warn here; "ssid 020" is octal 16, over 15, and the message
    // shows 16; "lat 47d 36.4" is refused with the hint "write 47d36.4m".
    const conf_case cases[] = {
        {"lat 47d 36.4\n", -11,
         "\a\aInternal Error: pointer mismatch\n" + bel + "invalid Station Latitude argument: 47d 36.4: lat 47d 36.4\n"
         "\twrite 47d36.4m\n"},
        {"lon 122d 20m 5\n", -11,
         "\a\aInternal Error: pointer mismatch\n" + bel +
             "invalid Station Longitude argument: 122d 20m 5: lon 122d 20m 5\n\twrite 122d20m5c\n"},
        {"lat 47.6\n", -11, dotted + bel + "invalid Station Latitude argument: 47.6: lat 47.6\n\twrite 47.6d for degrees\n"},
        {"position 47.6 -122.3\n", -11,
         dotted + bel + "invalid Station Latitude argument: 47.6: position 47.6 -122.3\n\twrite 47.6d for degrees\n"},
        {"lat 47\xC2\xB0" "36.4'N\n", -11,
         no_identifier + bel + "invalid Station Latitude argument: 47\xC2\xB0" "36.4'N: lat 47\xC2\xB0" "36.4'N\n"
                             "\twrite 47d36.4mN\n"},
        {"lon 122\xC2\xB0 20' 5\"W\n", -11,
         no_identifier + bel + "invalid Station Longitude argument: 122\xC2\xB0 20' 5\"W: lon 122\xC2\xB0 20' 5\"W\n"
                             "\twrite 122d20m5cW\n"},
        // No mend to offer: the refusal alone.
        {"lat 4 5d\n", -11,
         "\a\aError: DMC format: invalid degrees: 4 5\n" + bel + "invalid Station Latitude argument: 4 5d: lat 4 5d\n"},
        {"lat 47d 36.4m 5.5c 2\n", -11,
         "\a\aInternal Error: pointer mismatch\n" + bel +
             "invalid Station Latitude argument: 47d 36.4m 5.5c 2: lat 47d 36.4m 5.5c 2\n"},
        // A leading 0 made the number octal and out of range: said when as
        // decimal it would have been taken ("beacon 010" above).
        {"ssid 017777777777\n", -11,
         bel + "invalid SSID argument range [0..15]: 2147483647: ssid 017777777777\n"},
        {"ssid 012\nbeacon 0100\n", 0,
         "\a\aWarning: line 1: 012 is read as octal, 10: write 10, or 12 without the leading 0\n"
         "\a\aWarning: line 2: 0100 is read as octal, 64: write 64, or 100 without the leading 0\n"
         "Configuration items processed 2\n",
         {u16_at(32, 10), u16_at(48, 64)}},
        {"ssid 020\n", -11, bel + "invalid SSID argument range [0..15]: 16: ssid 020\n"},
        {"beacon 07\n", -11, bel + "invalid seconds argument range [0, 10..65535]: 7: beacon 07\n"},
        // Fractional degrees and minutes add up: taken, with a warning.
        {"lat 47.6d 36.4m\n", 0,
         "\a\aWarning: line 1: 47.6d 36.4m is read as 48.206665: its minutes add to degrees that have a fraction: "
         "write whole degrees with minutes, or degrees alone\n" + processed_1,
         {f32_at(16, 48.206665f)}},
        {"lat 47d 36.4m\nlon 122.5d 30c\n", 0, "Configuration items processed 2\n",
         {f32_at(16, 47.606667f), f32_at(20, 122.508333f)}},
    };
    // Each row runs through the same check as the first table.
    for (const conf_case& c : cases)
        expect_compiled_as(c);
}

// One boundary rule for every notation: the value as the record stores it,
// in single precision, against the argument's own range, which a value
// beyond the parser's bound is refused with too.
TEST(conf_process, angles_are_judged_as_stored_against_their_own_range)
{
    // Same error prefix as the other tables.
    const std::string bel = "\a\aError: line 1: ";
    // Worked cases, float spacing near 90 being about 7.6e-6: 90.0000001d and 90:00:00.0001 (90 +
    // 0.0001/3600) round to exactly 90.0f and are taken; 90.00001d rounds above 90 and 90:00:00.1
    // (90.0000278) rounds to about 90.00003, both refused; -90.00.000001 adds a millionth of a
    // minute and rounds to -90.0f.
    const conf_case cases[] = {
        {"lat 90.0000001d\n", 0, processed_1, {f32_at(16, 90.0f)}},
        {"lat 90:00:00.0001\n", 0, processed_1, {f32_at(16, 90.0f)}},
        {"lat -90.00.000001\n", 0, processed_1, {f32_at(16, -90.0f)}},
        {"lon 180:00:00.0001\n", 0, processed_1, {f32_at(20, 180.0f)}},
        {"lat 90.00001d\n", -11, bel + "invalid Station Latitude argument range [-90..90]: 90.00001d: lat 90.00001d\n"},
        {"lat 90:00:00.1\n", -11, bel + "invalid Station Latitude argument range [-90..90]: 90:00:00.1: lat 90:00:00.1\n"},
        {"lat 100000000000000000000d\n", -11,
         bel + "invalid Station Latitude argument range [-90..90]: 100000000000000000000d: lat 100000000000000000000d\n"},
        {"lon -361d\n", -11, bel + "invalid Station Longitude argument range [-180..180]: -361d: lon -361d\n"},
    };
    for (const conf_case& c : cases)
        expect_compiled_as(c);
}

TEST(conf_process, stops_at_first_faulty_line_and_numbers_every_line)
{
    const compiled r = compile_text("ssid 3\n\n# note\nssid 99\nssid 4\n");
    EXPECT_EQ(r.result, -11);
    EXPECT_EQ(r.printed, "\a\aError: line 4: invalid SSID argument range [0..15]: 99: ssid 99\n");
    EXPECT_EQ(r.st.config.ssid, 3);
}

// LF, CR LF and a lone CR each end a line, mixed in one file too.
TEST(conf_process, every_line_end_ends_a_line)
{
    // A lone CR throughout, CR LF with no final line end, and two mixes; each file's third line is
    // the same faulty beacon.
    for (const std::string text : {"call ab1c\rssid 7\rbeacon 9\r", "call ab1c\r\nssid 7\nbeacon 9",
                                   "call ab1c\nssid 7\r\nbeacon 9\r\n", "call ab1c\nssid 7\rbeacon 9\n"}) {
        const compiled r = compile_text(text);
        EXPECT_EQ(r.result, -11);
        EXPECT_EQ(r.printed, "\a\aError: line 3: invalid seconds argument range [0, 10..65535]: 9: beacon 9\n");
        // The first two lines compiled in every variant, so each line end split them correctly.
        EXPECT_EQ(r.st.config.ssid, 7);
        EXPECT_STREQ(r.st.config.call_sign, "AB1C");
    }
}

// A comment line is skipped whatever its length; any other line over 255
// characters stops the compile, and no piece of it is compiled.
TEST(conf_process, long_lines_are_comments_or_faults)
{
    const compiled comment = compile_text("#" + std::string(254, 'x') + "call evil\nssid 99\n");
    EXPECT_EQ(comment.result, -11);
    EXPECT_EQ(comment.printed, "\a\aError: line 2: invalid SSID argument range [0..15]: 99: ssid 99\n");
    EXPECT_STREQ(comment.st.config.call_sign, "NOTSET");

    const compiled statement =
        compile_text("call ab1c\r\nbcomment " + std::string(246, 'x') + "ssid 7\r\nssid 3\r\n");
    // The long line stops the compile with its own code before any part of it is compiled.
    EXPECT_EQ(statement.result, source_line_too_long);
    EXPECT_EQ(statement.printed, "\a\aError: line 2: line longer than 255 characters\n");
    EXPECT_STREQ(statement.st.config.call_sign, "AB1C");
    EXPECT_EQ(std::string(statement.st.config.beacon_comment), "");
    EXPECT_EQ(statement.st.config.ssid, 0);
    EXPECT_FALSE(statement.st.config_processed);

    // The keyword plus 246 x's is exactly 255 characters, so the line is taken and the comment
    // then cut to 43.
    const compiled longest = compile_text("bcomment " + std::string(246, 'x') + "\n");
    EXPECT_EQ(longest.result, 0);
    EXPECT_EQ(std::string(longest.st.config.beacon_comment), std::string(43, 'x'));
}

TEST(conf_process, line_numbers_do_not_wrap)
{
    // 32768 blank lines put the bad line at 32769, one past the largest signed 16-bit value, and
    // the message must carry the full number.
    const compiled r = compile_text(std::string(32768, '\n') + "bogus\n");
    EXPECT_EQ(r.result, -7);
    EXPECT_EQ(r.printed, "\a\aError: line 32769: command bogus invalid: bogus\n");
}

TEST(conf_process, resets_the_record_first)
{
    // A start state holding values that compiling "call ab1c" alone never touches: the ssid, the
    // first path element and the path count.
    station_state start;
    reset_station_config(start);
    start.config.ssid = 9;
    std::memcpy(start.config.digi_path[0], "OLD", 4);
    start.digi_path_count = 3;

    compiled r = compile_text("call ab1c\n", &start);
    ASSERT_EQ(r.result, 0);
    bytes expected = default_image();
    const patch call = text_at(24, "AB1C\0\0\0", 8);
    std::copy(call.value.begin(), call.value.end(), expected.begin() + static_cast<long>(call.offset));
    // The whole image equals the built-in one plus the call sign, so all three were cleared by
    // conf_process's own reset.
    EXPECT_EQ(image_of(r.st.config), expected);
    EXPECT_EQ(r.st.digi_path_count, 0);

    // A failed compile has reset too, and the half-compiled record no
    // longer counts as configured: download asks before sending it.
    start.config_processed = true;
    r = compile_text("ssid 99\n", &start);
    EXPECT_EQ(r.result, -11);
    EXPECT_EQ(r.st.config.ssid, 0);
    EXPECT_FALSE(r.st.config_processed);
    EXPECT_TRUE(r.st.last_compile_failed);
    // Compiling again from the failed state: success sets processed and clears the failure flag.
    r = compile_text("ssid 9\n", &r.st);
    EXPECT_TRUE(r.st.config_processed);
    EXPECT_FALSE(r.st.last_compile_failed);
}

// The image takes the rule count and the implicit action from the rules,
// whichever file was compiled last.
TEST(station_image, carries_the_rules_whatever_the_order_of_compiles)
{
    temp_dir dir;
    // A rules file with an implicit drop and two pass rules.
    const std::string rules_file = dir.write("filters.rules", "drop implicit\npass src AB\npass dst CD\n");
    rules_state rules;
    ASSERT_EQ(rules_process(rules, rules_file.c_str()).code, 0);

    // The station file is compiled after the rules and on its own, without the rules state.
    const compiled r = compile_text("ssid 3\n");
    ASSERT_EQ(r.result, 0);
    bytes expected = default_image();
    // The encoder writes the implicit action at offset 64 and the rule count, 2 here, at offset
    // 66.
    for (const patch& p : {u16_at(32, 3), u16_at(64, implicit_drop), u16_at(66, 2)})
        std::copy(p.value.begin(), p.value.end(), expected.begin() + static_cast<long>(p.offset));
    EXPECT_EQ(image_of(r.st.config, rules), expected);
}

TEST(conf_process, unopened_file_changes_nothing)
{
    station_state st;
    reset_station_config(st);
    // A changed ssid, so a reset done despite the failed open would show in the comparison.
    st.config.ssid = 9;
    const bytes before = image_of(st.config);
    temp_dir dir;
    const std::string absent = dir.file("absent.cfg");
    const conf_result result = conf_process(st, absent.c_str());
    // A file that cannot be opened gives code -2 and leaves the state as it was, unlike an opened
    // file, which is reset before compiling.
    EXPECT_EQ(result.code, -2);
    captured out;
    print_conf_result(out.file(), absent.c_str(), result);
    // The message names the path and the system's own text for the error.
    EXPECT_EQ(out.text(), "\a\aError: cannot open " + absent + ": " + std::strerror(ENOENT) + "\n");
    EXPECT_EQ(image_of(st.config), before);
    EXPECT_FALSE(st.config_processed);
}

TEST(conf_process, unreadable_file_is_not_reported_as_compiled)
{
    station_state st;
    reset_station_config(st);
    temp_dir dir;  // a folder would open for reading on Linux, then fail to read
    const conf_result result = conf_process(st, dir.path().c_str());
    EXPECT_EQ(result.code, -2);
    // The read failure is reported as cannot_open, with the system error kept in the diagnostic.
    EXPECT_EQ(result.diagnostic.fault, conf_fault::cannot_open);
    EXPECT_EQ(result.diagnostic.open.fault, open_fault::system);
    EXPECT_EQ(result.diagnostic.open.error, EISDIR);
    EXPECT_FALSE(st.config_processed);
}

TEST(conf_process, example_file_compiles)
{
    // Read from the source tree's example file.
    const std::string example = read_file_bytes(source_dir() + "/examples/station.cfg");
    // A missing or empty file fails here rather than compiling to "processed 0".
    ASSERT_FALSE(example.empty());
    const compiled r = compile_text(example);
    EXPECT_EQ(r.result, 0) << r.printed;
    // The example holds 21 statements, each counted once.
    EXPECT_EQ(r.printed, "Configuration items processed 21\n");
    // Every keyword is there: no field that a keyword sets is left at its default.
    EXPECT_STRNE(r.st.config.call_sign, "NOTSET");
    EXPECT_NE(r.st.config.base_lat, 0.0f);
    EXPECT_NE(r.st.config.base_lon, 0.0f);
    EXPECT_NE(r.st.config.altitude, 0);
    EXPECT_GT(r.st.digi_path_count, 0);
    EXPECT_NE(r.st.config.beacon_comment[0], '\0');
    // The comment must neither be empty nor start with a blank.
    EXPECT_NE(r.st.config.beacon_comment[0], ' ');
}

// Renders the display of a state and a rules state into captured text.
std::string display(const station_state& st, const rules_state& rules)
{
    captured out;
    config_display(out.file(), st, rules);
    return out.text();
}

TEST(config_display, shows_every_field)
{
    // One line per keyword, many values at the top of their range, and a beacon comment with
    // printf-style sequences to show they are printed as text.
    const compiled r = compile_text(
        "call ab1c\nssid 0xF\nlat -12:30:00\nlon 179d59m59c\naltitude -25\nhost 57600\ndstar 4800\n"
        "tnc 115200\ndupewin 500\nratelimcall 65535\nbeacon 0xFFFF\nicon \\k\n"
        "bcomment %s %n text\nnsr yes\ndigipath abcdefgh,wide2-2\nlog n\nfixvalid n\nhaltonerr y\n"
        "dropmangld n\n");
    ASSERT_EQ(r.result, 0) << r.printed;
    station_state st = r.st;
    rules_state rules;
    // Rule count and action set by hand rather than compiled, as is the pass flag below, which no
    // statement here sets.
    rules.rule_count = 7;
    rules.implicit_action = implicit_drop;
    st.config.pass_without_position = 1;
    st.config.beacon_icon |= 0x80;  // the code's top bit is not shown
    // Worked value: lon 179d59m59c is 179 + 59/60 + 59/3600, about 179.99972, shown as 179.99973
    // from the stored float.
    EXPECT_EQ(display(st, rules),
              "Configuration Version 2.2b\n"
              "Station Call\t  AB1C\tSSID 15\n"
              "Base Lat -12.500000\tLon   179.99973    Altitude -25 meters\n"
              "Host  baud\t57600\n"
              "DSTAR baud\t4800\n"
              "TNC   baud\t115200\n"
              "Dupe Window 500 sec.\tCall Rate Limit 65535 sec.\n"
              "Beacon 65535 sec.\tIcon \\k\n"
              "Beacon Comment: %s %n text\n"
              "NSR: Enabled\n"
              "Digi Path[2]: ABCDEFGH,WIDE2-2\n"
              "Log Port: No\n"
              "Fix Valid: No\tPass packets without valid position: Yes\n"
              "Halt On Error: Yes\tDrop Mangled Packet: No\n"
              "Rule count 7\tImplicit Rule Action: Drop\n");

    // An action value the display does not know is shown as '?'.
    rules.implicit_action = 'x';
    const std::string shown = display(st, rules);
    EXPECT_NE(shown.find("Implicit Rule Action: ?\n"), std::string::npos) << shown;
}

// The payload a download sends: the image as encoded, then the rule table's
// records up to the count, never past the table whatever the count holds
// (a plain 16-bit field, only ever set by the compiler).
TEST(download_payload, holds_the_image_and_the_counted_rules)
{
    // Each record gets the bytes i*5+b, so records differ and a shifted or misordered record shows
    // up.
    rules_state rules;
    for (int i = 0; i < rule_limit; i++)
        for (size_t b = 0; b < filter_rule_size; b++)
            rules.rule_table[i].bytes[b] = static_cast<uint8_t>(i * 5 + b);
    // Counts of none, some, the whole table and beyond it.
    for (const int count : {0, 3, rule_limit, rule_limit + 10}) {
        // The count is narrowed to the 16-bit field it lives in.
        rules.rule_count = static_cast<uint16_t>(count);
        const download_payload p = build_payload(default_config, rules);
        EXPECT_EQ(p.config, image_of(default_config, rules)) << count;
        // rule_limit+10 is clamped to rule_limit: the payload never reads past the table.
        const int kept = count < rule_limit ? count : rule_limit;
        bytes table;
        for (int i = 0; i < kept; i++)
            table.insert(table.end(), rules.rule_table[i].bytes, rules.rule_table[i].bytes + filter_rule_size);
        EXPECT_EQ(p.rules, table) << count;
    }
}

// dconfigure lays out and station diff compares the image through one
// table: every byte of the image belongs to exactly one of its fields.
TEST(station_image_fields, name_every_byte_once)
{
    // Counts how many fields claim each byte of the image.
    std::vector<int> owners(station_config_size, 0);
    for (const image_field& f : station_image_fields()) {
        // Checked first, so the loop below never indexes past the end of owners.
        ASSERT_LE(f.offset + f.size, station_config_size) << f.name;
        for (size_t i = f.offset; i < f.offset + f.size; i++)
            owners[i]++;
    }
    // A byte claimed twice counts 2 and one claimed by no field counts 0; both fail.
    for (size_t i = 0; i < station_config_size; i++)
        EXPECT_EQ(owners[i], 1) << "byte " << i;
}

}  // namespace
