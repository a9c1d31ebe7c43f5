#include "console/hexdump.h"

#include <cassert>

#include "common/hex.h"

namespace {

const char column_header[] =
    "Dec  Hex |  0  1  2  3  4  5  6  7    8  9  a  b  c  d  e  f | 0123456789abcdef\n";

constexpr int bytes_per_line = 16;
constexpr int header_every = 10;  // lines between column headers

// One dump line: offsets, up to 16 bytes in hex with a wider gap after the
// eighth, and the printable characters. Built whole, then written at once, so
// a line is never interleaved with other output.
void write_dump_line(FILE* stream, const unsigned char* bytes, int offset, int count)
{
    // 80 characters and the NUL for offsets below 10000; room to spare for
    // the wider decimal field of larger offsets.
    char line[112];
    int pos = std::snprintf(line, sizeof line, "%4d %04x| ", offset, static_cast<unsigned>(offset));
    if (pos < 0)
        return;
    for (int i = 0; i < bytes_per_line; i++) {
        if (i == 8) {
            line[pos++] = ' ';
            line[pos++] = ' ';
        }
        if (i < count) {
            line[pos++] = hex_digits[bytes[i] >> 4];
            line[pos++] = hex_digits[bytes[i] & 0x0f];
        } else {
            line[pos++] = ' ';
            line[pos++] = ' ';
        }
        line[pos++] = ' ';
    }
    line[pos++] = '|';
    line[pos++] = ' ';
    for (int i = 0; i < count; i++)
        line[pos++] = (bytes[i] >= 0x20 && bytes[i] <= 0x7e) ? static_cast<char>(bytes[i]) : '.';
    line[pos++] = '\n';
    std::fwrite(line, 1, static_cast<size_t>(pos), stream);
}

}  // namespace

void hexdump(FILE* stream, const char* name, const uint8_t* data, size_t length)
{
    assert(stream != nullptr && name != nullptr && (data != nullptr || length == 0));
    // A reply is at most a read's buffer; the int fields below never see more.
    assert(length <= static_cast<size_t>(INT32_MAX));
    const int count = static_cast<int>(length);
    std::fprintf(stream, "%s: length %d (0x%x):\n", name, count, static_cast<unsigned>(count));
    int lines = 0;
    // 64-bit so that the step past the last line cannot overflow.
    for (int64_t at = 0; at < count; at += bytes_per_line, lines++) {
        const int offset = static_cast<int>(at);
        if (lines % header_every == 0) {
            if (lines > 0)
                std::fputc('\n', stream);
            std::fputs(column_header, stream);
        }
        const int on_line = count - offset < bytes_per_line ? count - offset : bytes_per_line;
        write_dump_line(stream, data + offset, offset, on_line);
    }
}
