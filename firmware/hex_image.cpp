// Intel HEX verification: every record line of the firmware file is checked
// before the device is touched, so a bad file can never leave a device half
// programmed.
#include <cstring>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "common/interrupt.h"
#include "common/operator_file.h"
#include "common/shown_text.h"
#include "firmware/hex_image.h"

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }

int hex_digit_value(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The character at `pos` of a line of `length` characters, or NUL past its
// end: a short line must not be judged by what an earlier, longer line left
// in the buffer.
char char_at(const char* line, size_t length, size_t pos)
{
    return pos < length ? line[pos] : '\0';
}

// The type characters as the message shows them: a missing one as a blank,
// a control character written out (see common/shown_text.h).
std::string shown_type(char high, char low)
{
    const char type[2] = {high == '\0' ? ' ' : high, low == '\0' ? ' ' : low};
    return shown_text(type, sizeof type);
}

// The value of the `width`-character hexadecimal field at `text`: blanks, a
// sign and a "0x" prefix are skipped; the first other non-digit ends it.
int32_t hex_field(const char* text, int width)
{
    if (text == nullptr || width < 1)
        return 0;
    // Every test below stops at the terminating NUL before `end` is reached,
    // so a field running past the end of the text reads nothing beyond it.
    const char* p = text;
    const char* const end = text + width;
    while (p < end && is_blank(*p))
        p++;
    bool negative = false;
    if (p < end && (*p == '-' || *p == '+')) {
        negative = *p == '-';
        p++;
    }
    while (p < end) {
        if (is_blank(*p))
            p++;
        else if (p[0] == '0' && p + 1 < end && (p[1] == 'x' || p[1] == 'X'))
            p += 2;
        else
            break;
    }
    // Unsigned arithmetic: a wide field wraps instead of overflowing.
    uint32_t value = 0;
    for (; p < end; p++) {
        const int digit = hex_digit_value(*p);
        if (digit < 0)
            break;
        value = value * 16u + static_cast<uint32_t>(digit);
    }
    return static_cast<int32_t>(negative ? 0u - value : value);
}

// The 8-bit sum of the two-character fields of `text` (a record after ':').
uint8_t hex_line_sum(const char* text)
{
    uint8_t sum = 0;
    if (text == nullptr)
        return sum;
    for (size_t i = 0; text[i] != '\0'; i += 2) {
        const bool last_is_odd = text[i + 1] == '\0';
        sum = static_cast<uint8_t>(sum + (hex_field(text + i, last_is_odd ? 1 : 2) & 0xFF));
        if (last_is_odd)
            break;
    }
    return sum;
}

// The line reader of the verification, with room for every record it
// accepts (267 characters at most) whole. Reads up to capacity - 1 bytes
// (NUL bytes included) up to the line's end: LF, CR LF or a lone CR, which
// is not stored. Stores the length in `length` and returns false at end of
// file, when the file cannot be read, and once the operator interrupts
// (`stopped` tells which): every wait for the file ends at an interruption,
// so a file that never ends (a FIFO, a device) never holds the program. The
// file is opened in binary mode (common/operator_file.h), so the line ends
// of every system arrive here as written; a UTF-8 byte order mark at its
// start is skipped.
//
// A longer line comes in pieces, each counted as a line. Only a line's first
// piece can be a record: the rest of an over-long line is never taken for
// one, even where it happens to start with ':' (a record line that long has
// already failed verification on its first piece).
constexpr size_t firmware_line_capacity = 512;
struct firmware_line_reader {
    explicit firmware_line_reader(FILE* fp) { file.f = fp; }
    file_bytes file;
    bool mid_line = false;  // the last piece ended before its line did
    int stopped = 0;        // file_byte_end, file_byte_failed or file_byte_interrupted once it stopped
};
struct firmware_line {
    size_t length = 0;
    bool continued = false;  // this piece is the rest of a longer line
    bool has_nul = false;    // the piece holds a NUL byte
};

// Whether a piece read is a record line to verify and send.
bool is_record_line(const char* line, const firmware_line& got)
{
    return !got.continued && line[0] == ':';
}

bool read_firmware_line(firmware_line_reader& reader, char* line, size_t capacity, firmware_line& got)
{
    size_t& length = got.length;
    length = 0;
    got.continued = reader.mid_line;
    got.has_nul = false;
    if (capacity == 0 || reader.stopped != 0)
        return false;
    // LF, CR LF and a lone CR each end a line (next_line_byte); the line
    // end is not stored.
    bool ended = false;
    while (length + 1 < capacity) {
        const int c = next_line_byte(reader.file);
        if (c < 0) {
            reader.stopped = c;
            break;
        }
        if (c == '\n') {
            ended = true;
            break;
        }
        if (c == '\0')
            got.has_nul = true;
        line[length++] = static_cast<char>(c);
    }
    line[length] = '\0';
    reader.mid_line = !ended && reader.stopped == 0;
    if (reader.stopped == file_byte_interrupted)
        return false;
    return length > 0 || ended;
}

// The tests of one record line, in their documented order. `text_length` is
// the length up to the first NUL, as the fields are read as text; `length`
// is every byte the line holds.
int verify_record(FILE* out, const char* line, size_t length, unsigned long line_no)
{
    const size_t text_length = std::strlen(line);

    const unsigned sum = hex_line_sum(line + 1);
    if (sum != 0) {
        std::fprintf(out, "\a\aError: checksum mismatch (0x%02x) for line %lu in Firmware file!\n",
                     sum, line_no);
        return -2;
    }

    const char type_high = char_at(line, text_length, 7);
    const char type_low = char_at(line, text_length, 8);
    if (type_high != '0' || type_low < '0' || type_low > '5') {
        std::fprintf(out, "\a\aError: invalid type (%s) for line %lu in Firmware file!\n",
                     shown_type(type_high, type_low).c_str(), line_no);
        return -3;
    }

    const unsigned data_length = static_cast<uint16_t>(hex_field(line + 1, 2));
    if (static_cast<long>(text_length) - 11 != 2L * static_cast<long>(data_length)) {
        std::fprintf(out, "\a\aError: invalid record length (%u) for line %lu in Firmware file!\n",
                     data_length, line_no);
        return -4;
    }

    if (data_length > 128) {
        std::fprintf(out, "\a\aError: record length > 128 (%u) for line %lu in Firmware file!\n",
                     data_length, line_no);
        return -5;
    }

    if (type_low == '0' && std::strchr("048Cc", line[6]) == nullptr) {
        std::fprintf(out,
                     "\a\aError: data record offset boundary error for line %lu in Firmware file!\n",
                     line_no);
        return -6;
    }

    // The field reader above stops at the first non-digit and skips blanks,
    // signs and "0x", so a line with stray characters (or a NUL byte) can
    // pass every test before this one. It comes last so that every line the
    // earlier tests refuse is still refused with the same message.
    for (size_t i = 1; i < length; i++) {
        if (hex_digit_value(line[i]) < 0) {
            std::fprintf(out, "\a\aError: invalid character (0x%02x) for line %lu in Firmware file!\n",
                         static_cast<unsigned>(static_cast<unsigned char>(line[i])), line_no);
            return -8;
        }
    }
    return 0;
}


bool is_end_record(const hex_image_record& rec) { return rec.text.compare(7, 2, "01") == 0; }

// The data bytes each record type carries: the loader takes the address
// records' bytes as a 16-bit value and the start addresses as a 32-bit one,
// so any other count is misread, not merely unusual. -1: any count.
int data_bytes_of_type(char type_low)
{
    switch (type_low) {
    case '1':
        return 0;
    case '2':
    case '4':
        return 2;
    case '3':
    case '5':
        return 4;
    default:
        return -1;
    }
}

// The addresses the data records fill, each range with the record that
// filled it. Two records for one address would leave the device holding
// whichever came last, the other one's bytes silently lost.
class address_map {
public:
    // The line of an earlier record that overlaps [start, end), or 0 after
    // taking the range in.
    unsigned long take(uint64_t start, uint64_t end, unsigned long line_no)
    {
        if (start == end)
            return 0;
        auto next = ranges_.lower_bound(start);
        if (next != ranges_.end() && next->first < end)
            return next->second.line_no;
        if (next != ranges_.begin()) {
            const auto before = std::prev(next);
            if (before->second.end > start)
                return before->second.line_no;
        }
        ranges_.emplace(start, filled{end, line_no});
        return 0;
    }

private:
    struct filled {
        uint64_t end;
        unsigned long line_no;
    };
    std::map<uint64_t, filled> ranges_;  // by start; no two overlap
};

// The order, sizes and addresses of records that each passed verify_record:
// every record carries the data its type needs, no two data records fill
// the same address, the end of file record comes last and nothing follows
// it. The loader restarts the device on the end of file record, so a record
// after it is never programmed, and a file without one leaves the loader
// waiting for more.
int verify_structure(FILE* out, const hex_image& image)
{
    const std::vector<hex_image_record>& records = image.records;
    address_map filled;
    uint64_t base = 0;  // from the last extended address record, as the loader keeps it
    for (size_t i = 0; i < records.size(); i++) {
        const hex_image_record& rec = records[i];
        const char* text = rec.text.c_str();
        const int needed = data_bytes_of_type(text[8]);
        const unsigned data_length = static_cast<uint16_t>(hex_field(text + 1, 2));
        if (needed >= 0 && data_length != static_cast<unsigned>(needed)) {
            std::fprintf(out,
                         "\a\aError: record type %.2s needs %d data bytes, not %u (%s) for line %lu in "
                         "Firmware file!\n",
                         text + 7, needed, data_length, text, rec.line_no);
            return -11;
        }
        const uint64_t value = static_cast<uint16_t>(hex_field(text + 9, 2) << 8 | hex_field(text + 11, 2));
        if (text[8] == '2')
            base = value << 4;
        else if (text[8] == '4')
            base = value << 16;
        if (text[8] == '0') {
            const uint64_t start = base + static_cast<uint16_t>(hex_field(text + 3, 2) << 8 | hex_field(text + 5, 2));
            const unsigned long earlier = filled.take(start, start + data_length, rec.line_no);
            if (earlier != 0) {
                std::fprintf(out,
                             "\a\aError: data record overlaps the one of line %lu (%s) for line %lu in Firmware "
                             "file!\n",
                             earlier, text, rec.line_no);
                return -12;
            }
        }
        if (is_end_record(rec) && i + 1 < records.size()) {
            std::fprintf(out,
                         "\a\aError: end of file record before the last record (%s) for line %lu in "
                         "Firmware file!\n",
                         text, rec.line_no);
            return -10;
        }
    }
    const hex_image_record& last = records.back();
    if (!is_end_record(last)) {
        std::fprintf(out,
                     "\a\aError: no end of file record, file seems cut short (last record %s) for line %lu in "
                     "Firmware file!\n",
                     last.text.c_str(), last.line_no);
        return -9;
    }
    return 0;
}

}  // namespace

int read_hex_image(FILE* out, FILE* fp, hex_image& image)
{
    image.records.clear();
    if (fp == nullptr) {
        std::fprintf(out, "inhexverify: Error: param fp is invalid\n");
        return -1;
    }
    std::rewind(fp);
    unsigned long line_count = 0;
    char line[firmware_line_capacity];
    firmware_line_reader reader(fp);
    if (const char* encoding = wide_encoding(reader.file)) {
        std::fprintf(out, "\a\aError: Firmware file is %s: save it as ASCII or UTF-8!\n", encoding);
        return -13;
    }
    firmware_line got;
    while (read_firmware_line(reader, line, sizeof line, got)) {
        line_count++;
        // The fields are read as text, which ends at a NUL: the rest of the
        // line would go unchecked. No line, record or not, may hold one.
        if (got.has_nul) {
            std::fprintf(out, "\a\aError: NUL byte (%s) for line %lu in Firmware file!\n",
                         shown_text(line, got.length).c_str(), line_count);
            image.records.clear();
            return -14;
        }
        if (!is_record_line(line, got))
            continue;
        const int result = verify_record(out, line, got.length, line_count);
        if (result != 0) {
            image.records.clear();
            return result;
        }
        image.records.push_back(hex_image_record{std::string(line, got.length), line_count});
    }
    if (reader.stopped == file_byte_interrupted) {
        report_interrupt(out);
        image.records.clear();
        return -15;
    }
    if (line_count == 0 || image.records.empty()) {
        std::fprintf(out, "\a\aError: Firmware file is empty!\n");
        return -7;
    }
    const int result = verify_structure(out, image);
    if (result != 0) {
        image.records.clear();
        return result;
    }
    // Saturated: even an absurdly long file cannot overflow the count.
    return image.records.size() < static_cast<size_t>(INT32_MAX) ? static_cast<int>(image.records.size())
                                                                  : INT32_MAX;
}
