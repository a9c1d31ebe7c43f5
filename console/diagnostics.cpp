#include "console/diagnostics.h"

#include <cstdint>

namespace {

const char hex_digits[] = "0123456789abcdef";

const char column_header[] =
    "Dec  Hex |  0  1  2  3  4  5  6  7    8  9  a  b  c  d  e  f | 0123456789abcdef\n";

constexpr int bytes_per_line = 16;

// The line that names what is dumped; which one depends on the flags.
void write_dump_header(FILE* stream, int flags, const char* name, const void* data, int length)
{
    const char* separator = (name != nullptr && name[0] != '\0') ? ": " : "";
    const unsigned hex_length = static_cast<unsigned>(length);
    if (flags == 0) {
        if (name == nullptr)
            std::fprintf(stream, "hexdump: buffer addr 0x%p, length %d (0x%x):\n", data, length,
                         hex_length);
        else
            std::fprintf(stream, "hexdump: %s%sbuffer addr 0x%p, length %d (0x%x):\n", name,
                         separator, data, length, hex_length);
    } else if ((flags & 1) != 0) {
        if (name == nullptr)
            std::fprintf(stream, "hexdump: length %d (0x%x):\n", length, hex_length);
        else
            std::fprintf(stream, "%s%slength %d (0x%x):\n", name, separator, length, hex_length);
    } else if ((flags & 2) != 0) {
        std::fprintf(stream, "length %d (0x%x):\n", length, hex_length);
    }
}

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

void hexdump(FILE* stream, int flags, const char* name, const void* data, int length,
             int header_every)
{
    if (stream == nullptr)
        return;  // nowhere to say anything
    if (data == nullptr) {
        std::fprintf(stream, "hexdump: invalid param buf ptr\n");
        return;
    }
    if (length < 0) {
        std::fprintf(stream, "hexdump: invalid param len %d\n", length);
        return;
    }
    write_dump_header(stream, flags, name, data, length);

    const auto* bytes = static_cast<const unsigned char*>(data);
    int lines = 0;
    // 64-bit so that the step past the last line cannot overflow.
    for (int64_t at = 0; at < length; at += bytes_per_line, lines++) {
        const int offset = static_cast<int>(at);
        if (header_every != 0 && lines % header_every == 0) {
            if (lines > 0)
                std::fputc('\n', stream);
            std::fputs(column_header, stream);
        }
        const int count = length - offset < bytes_per_line ? length - offset : bytes_per_line;
        write_dump_line(stream, bytes + offset, offset, count);
    }
}
