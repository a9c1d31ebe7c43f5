// Intel HEX verification: every record line of the firmware file is checked
// before the device is touched, so a bad file can never leave a device half
// programmed.
#include <cassert>
#include <cstring>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "common/file_bytes.h"
#include "common/hex.h"
#include "common/sha256.h"
#include "firmware/hex_image.h"

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// The character at `pos` of a line of `length` characters, or NUL past its
// end: a short line must not be judged by what an earlier, longer line left
// in the buffer.
char char_at(const char* line, size_t length, size_t pos)
{
    return pos < length ? line[pos] : '\0';
}

// The value of the `width`-character hexadecimal field at `text`: blanks, a
// sign and a "0x" prefix are skipped; the first other non-digit ends it.
int32_t hex_field(const char* text, int width)
{
    assert(text != nullptr && width >= 1);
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
    assert(text != nullptr);
    uint8_t sum = 0;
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
hex_diagnostic fault(hex_result result, unsigned long line_no, unsigned value = 0)
{
    hex_diagnostic d;
    d.result = result;
    d.line_no = line_no;
    d.value = value;
    return d;
}

hex_diagnostic verify_record(const char* line, size_t length, unsigned long line_no)
{
    const size_t text_length = std::strlen(line);

    const unsigned sum = hex_line_sum(line + 1);
    if (sum != 0)
        return fault(hex_result::checksum, line_no, sum);

    const char type_high = char_at(line, text_length, 7);
    const char type_low = char_at(line, text_length, 8);
    if (type_high != '0' || type_low < '0' || type_low > '5') {
        hex_diagnostic d = fault(hex_result::bad_type, line_no);
        d.text = std::string{type_high, type_low};
        return d;
    }

    const unsigned data_length = static_cast<uint16_t>(hex_field(line + 1, 2));
    if (static_cast<long>(text_length) - 11 != 2L * static_cast<long>(data_length))
        return fault(hex_result::length_mismatch, line_no, data_length);

    if (data_length > 128)
        return fault(hex_result::too_long, line_no, data_length);

    if (type_low == '0' && std::strchr("048Cc", line[6]) == nullptr)
        return fault(hex_result::offset_boundary, line_no);

    // The field reader above stops at the first non-digit and skips blanks,
    // signs and "0x", so a line with stray characters (or a NUL byte) can
    // pass every test before this one. It comes last so that every line the
    // earlier tests refuse is still refused with the same message.
    for (size_t i = 1; i < length; i++) {
        if (hex_digit_value(line[i]) < 0)
            return fault(hex_result::bad_character, line_no, static_cast<unsigned char>(line[i]));
    }
    return hex_diagnostic{};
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
hex_diagnostic verify_structure(const hex_image& image)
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
            hex_diagnostic d = fault(hex_result::type_length, rec.line_no, data_length);
            d.needed = needed;
            d.text = rec.text;
            return d;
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
                hex_diagnostic d = fault(hex_result::overlap, rec.line_no);
                d.earlier = earlier;
                d.text = rec.text;
                return d;
            }
        }
        if (is_end_record(rec) && i + 1 < records.size()) {
            hex_diagnostic d = fault(hex_result::early_end_record, rec.line_no);
            d.text = rec.text;
            return d;
        }
    }
    const hex_image_record& last = records.back();
    if (!is_end_record(last)) {
        hex_diagnostic d = fault(hex_result::no_end_record, last.line_no);
        d.text = last.text;
        return d;
    }
    return hex_diagnostic{};
}

// Reads and checks the open file.
hex_diagnostic read_records(FILE* fp, hex_image& image)
{
    unsigned long line_count = 0;
    char line[firmware_line_capacity];
    firmware_line_reader reader(fp);
    // The file's digest names exactly what was checked and sent.
    sha256 digest;
    reader.file.digest = &digest;
    if (const char* encoding = wide_encoding(reader.file)) {
        hex_diagnostic d = fault(hex_result::wide_encoding, 0);
        d.encoding = encoding;
        return d;
    }
    firmware_line got;
    while (read_firmware_line(reader, line, sizeof line, got)) {
        line_count++;
        // The fields are read as text, which ends at a NUL: the rest of the
        // line would go unchecked. No line, record or not, may hold one.
        if (got.has_nul) {
            hex_diagnostic d = fault(hex_result::nul_byte, line_count);
            d.text.assign(line, got.length);
            return d;
        }
        if (!is_record_line(line, got))
            continue;
        hex_diagnostic d = verify_record(line, got.length, line_count);
        if (d.result != hex_result::ok)
            return d;
        image.records.push_back(hex_image_record{std::string(line, got.length), line_count});
    }
    if (reader.stopped == file_byte_interrupted)
        return fault(hex_result::interrupted, line_count);
    if (line_count == 0 || image.records.empty())
        return fault(hex_result::empty, line_count);
    const sha256::digest sum = digest.finish();
    image.file_sha256 = hex_text(sum.data(), sum.size());
    return verify_structure(image);
}

}  // namespace

hex_diagnostic read_hex_image(const char* file_name, hex_image& image)
{
    image.records.clear();
    image.file_sha256.clear();
    const opened_file opened = open_operator_file(file_name);
    if (opened.file == nullptr) {
        hex_diagnostic d = fault(hex_result::cannot_open, 0);
        d.open = opened.failure;
        return d;
    }
    hex_diagnostic d = read_records(opened.file.get(), image);
    if (d.result != hex_result::ok) {
        image.records.clear();
        image.file_sha256.clear();
    }
    return d;
}
